/*
 * Checks that object identifiers survive the way between DER bytes and dotted text, and that bad
 * input is refused with the right error. Reading returns a result that can fail, while encoding
 * takes constants and ends the program on a bad one.
 */
#include "sign/oid.hpp"

#include "der_builder.hpp"
#include "pkcs7/der_element.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using sign_testing::Octets;

TEST(ReadOid, ReadsArcsAndRefusesWhatIsNotAnIdentifier) {
  struct Case {
    Octets der;
    const char* text;   // nullptr when refused
    const char* error;
  };
  // The first byte joins two arcs: 0x78 is 120, and 120 - 80 gives 2.40. Larger values continue in
  // groups of seven bits: 81 34 is 128 + 52 = 180, so 2.100. An arc may fill 64 bits but not more,
  // a padded arc (80 01) is accepted, and a last byte with its high bit set is truncated.
  const Case cases[] = {
      {{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}, "1.2.840.113549.1.7.2", nullptr},
      {{0x06, 0x03, 0x2B, 0x65, 0x70}, "1.3.101.112", nullptr},
      {{0x06, 0x01, 0x50}, "2.0", nullptr},
      {{0x06, 0x01, 0x78}, "2.40", nullptr},
      {{0x06, 0x02, 0x81, 0x34}, "2.100", nullptr},
      {{0x06, 0x00}, "", nullptr},
      {{0x06, 0x03, 0x2A, 0x80, 0x01}, "1.2.1", nullptr},
      {{0x06, 0x0B, 0x2A, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "1.2.18446744073709551615",
       nullptr},
      {{0x06, 0x02, 0x2A, 0x86}, nullptr, "truncated OID"},
      {{0x06, 0x0C, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, nullptr,
       "OID arc too large"},
      {{0x04, 0x01, 0x00}, nullptr, "expected an OID"},
  };
  for (const Case& c : cases) {
    auto element = pkcs7::read_der_exact(c.der, false);
    ASSERT_TRUE(element);
    auto oid = sign::read_oid(*element);
    if (c.text != nullptr) {
      ASSERT_TRUE(oid) << c.text << ": " << oid.error().text();
      EXPECT_EQ(*oid, c.text);
    } else {
      ASSERT_FALSE(oid) << *oid;
      EXPECT_EQ(oid.error(), sign::SignError::malformed(c.error));
    }
  }
}

TEST(EncodeOid, WritesConstantsThatReadBack) {
  EXPECT_EQ(sign::encode_oid("2.16.840.1.101.3.4.2.1"),
            (Octets{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
  // 127 is the largest arc that fits one byte; 128 needs two, 81 00.
  EXPECT_EQ(sign::encode_oid("1.2.127.128"), (Octets{0x06, 0x04, 0x2A, 0x7F, 0x81, 0x00}));
  // In 2.999.3 the first two arcs join to 80 + 999 = 1079, which already takes two bytes.
  for (const char* text : {"1.2.840.113549.1.9.16.2.47", "0.4.0.127.0.7.1.1.4.1.6", "2.999.3", "1.3.36.3.3.2.8.1.1.13"}) {
    const Octets der = sign::encode_oid(text);
    EXPECT_EQ(sign::read_oid(*pkcs7::read_der_exact(der, false)).value(), text);
  }
  EXPECT_DEATH(sign::encode_oid("1.x"), "valid OID constant");
}

TEST(CollectOids, IsAbsentWhenOneIsNotAnIdentifier) {
  const Octets list = sign_testing::seq({sign_testing::oid("1.2.3"), sign_testing::oid("2.5.29.37.0")});
  auto element = pkcs7::read_der_exact(list, false);
  auto children = pkcs7::read_der_children(*element);
  EXPECT_EQ(sign::collect_oids(*children).value(), (std::vector<std::string>{"1.2.3", "2.5.29.37.0"}));
  const Octets mixed = sign_testing::seq({sign_testing::oid("1.2.3"), sign_testing::null()});
  auto mixed_children = pkcs7::read_der_children(*pkcs7::read_der_exact(mixed, false));
  // One element of another type voids the whole list, so no partial result comes back.
  EXPECT_FALSE(sign::collect_oids(*mixed_children));
  EXPECT_FALSE(sign::optional_oid(nullptr));
}

}  // namespace
