/*
 * Checks how DER bytes become times, tagged elements, bit strings and error texts. The inputs are
 * built with the helpers of der_builder.hpp or written out as raw bytes where the encoding itself
 * has to be bad, then parsed into an element that is handed to the function under test. Refusals
 * are compared mostly by their full text, so a change of wording in the reader shows up here.
 */
#include "sign/der_reader.hpp"

#include "der_builder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;

TEST(ReadDerTime, ReadsUtcTimesOfBothForms) {
  struct Case {
    std::uint8_t tag;
    const char* text;
    const char* shown;  // nullptr when refused
    const char* error;
  };
  // Two-digit years turn at 50: 49 reads as 2049 and 50 as 1950. A UTCTime may leave out its
  // seconds, and the fraction of a GeneralizedTime is dropped from the shown text. February 29
  // passes in 2000 but not in 2100, which is divisible by 100 and not by 400. The two kinds of
  // refusal differ: well-formed digits with an impossible value say "out of range", while a bad
  // layout says only "time".
  const Case cases[] = {
      {0x17, "490101000000Z", "2049.01.01 00:00:00 UTC", nullptr},
      {0x17, "500101000000Z", "1950.01.01 00:00:00 UTC", nullptr},
      {0x17, "2401011200Z", "2024.01.01 12:00:00 UTC", nullptr},
      {0x18, "20240101120000.123Z", "2024.01.01 12:00:00 UTC", nullptr},
      {0x18, "20240305090700Z", "2024.03.05 09:07:00 UTC", nullptr},
      {0x18, "20240229235959Z", "2024.02.29 23:59:59 UTC", nullptr},
      {0x18, "20000229000000Z", "2000.02.29 00:00:00 UTC", nullptr},
      // Fields out of their ranges are no time at all.
      {0x17, "241301000000Z", nullptr, "time out of range"},
      {0x17, "240100000000Z", nullptr, "time out of range"},
      {0x17, "240101000061Z", nullptr, "time out of range"},
      {0x17, "240101240000Z", nullptr, "time out of range"},
      {0x17, "240101006000Z", nullptr, "time out of range"},
      {0x17, "240431000000Z", nullptr, "time out of range"},
      {0x18, "20230229000000Z", nullptr, "time out of range"},
      {0x18, "21000229000000Z", nullptr, "time out of range"},
      // Digits only, and nothing after the seconds but a fraction of a
      // GeneralizedTime.
      {0x17, "24+1+1000000Z", nullptr, "time"},
      {0x17, "240101000000.5Z", nullptr, "time"},
      {0x18, "20240101120000xyZ", nullptr, "time"},
      {0x18, "20240101120000.Z", nullptr, "time"},
      {0x18, "2024010112005Z", nullptr, "time"},
      {0x18, "20240101120000+0100", nullptr, "times must be in UTC (Z)"},
      {0x18, "20240101120000", nullptr, "times must be in UTC (Z)"},
      {0x17, "24010112Z", nullptr, "time"},
      {0x17, "24a10112000Z", nullptr, "time"},
      {0x17, "\xFF\xFEZ", nullptr, "time"},
      {0x04, "240101120000Z", nullptr, "expected a time"},
  };
  for (const Case& c : cases) {
    const Octets der = tlv(c.tag, bytes_of(c.text));
    // The element itself has to parse in every case, even with a tag that is no time, so that a
    // refusal can only come from read_der_time.
    auto element = pkcs7::read_der_exact(der, false);
    ASSERT_TRUE(element);
    auto time = sign::read_der_time(*element);
    if (c.shown != nullptr) {
      ASSERT_TRUE(time) << c.text << ": " << time.error().text();
      EXPECT_EQ(time->text(), c.shown);
    } else {
      ASSERT_FALSE(time) << c.text;
      // The table leaves out the prefix that text() puts before the message of a malformed-data
      // error.
      EXPECT_EQ(time.error().text(), std::string("malformed data: ") + c.error);
    }
  }
}

TEST(SignDerReader, ChecksTagsAndBitStrings) {
  const Octets sequence = seq({});
  auto element = sign::read_der_strict(sequence);
  ASSERT_TRUE(element);
  EXPECT_EQ(sign::expect_tag(*element, 0x02, "serial").error().text(),
            "malformed data: serial: expected tag 0x02, found 0x30");
  EXPECT_EQ(sign::read_bit_string_bytes(*element).error().message, "expected a whole-byte BIT STRING");
  // The count octet 01 declares one unused bit, so the value is not made of whole bytes.
  const Octets with_unused{0x03, 0x02, 0x01, 0x80};
  EXPECT_FALSE(sign::read_bit_string_bytes(*sign::read_der_strict(with_unused)));
  // Even an empty BIT STRING needs its count octet; with length zero there is none to read.
  const Octets empty_bits{0x03, 0x00};
  EXPECT_FALSE(sign::read_bit_string_bytes(*sign::read_der_strict(empty_bits)));
  const Octets whole = bits({0xAB});
  // One byte remains of the two contents octets, because the count octet is not part of the
  // result.
  EXPECT_EQ(sign::read_bit_string_bytes(*sign::read_der_strict(whole)).value().size(), 1u);
  // A length octet of 80 opens the indefinite form, which the two zero octets end. BER permits it
  // and DER does not.
  const Octets ber{0x30, 0x80, 0x00, 0x00};
  EXPECT_EQ(sign::read_der_strict(ber).error().text(), "malformed data: indefinite lengths are not allowed in DER");
  EXPECT_FALSE(sign::optional_explicit_inner(nullptr));
  // The outer A0 element is complete with two octets, so the strict read accepts it. Inside, 05 01
  // announces one octet of contents that is not there, and only unwrapping finds that out.
  const Octets garbage_inner{0xA0, 0x02, 0x05, 0x01};
  const pkcs7::DerElement garbage = *sign::read_der_strict(garbage_inner);
  EXPECT_FALSE(sign::optional_explicit_inner(&garbage));
}

TEST(SignError, ShowsEachKindInItsForm) {
  EXPECT_EQ(sign::SignError::malformed("truncated DER").text(), "malformed data: truncated DER");
  EXPECT_EQ(sign::SignError::not_supported("digest 1.2.3.4").text(), "not supported: digest 1.2.3.4");
  EXPECT_EQ(sign::SignError::wrong_password().text(), "the password is incorrect");
  EXPECT_EQ(sign::SignError::plain("a message").text(), "a message");
  EXPECT_EQ(sign::SignError::from_pdf(pdf::PdfError::syntax("unterminated array", 12)).text(),
            pdf::PdfError::syntax("unterminated array", 12).text());
  // The kind decides the form of the converted error. The message is carried over for Other and
  // NotSupported, while WrongPassword has a fixed text of its own.
  EXPECT_EQ(sign::SignError::from_der({pkcs7::DerErrorKind::Other, "other"}), sign::SignError::plain("other"));
  EXPECT_EQ(sign::SignError::from_der({pkcs7::DerErrorKind::WrongPassword, ""}), sign::SignError::wrong_password());
  EXPECT_EQ(sign::SignError::from_der({pkcs7::DerErrorKind::NotSupported, "x"}), sign::SignError::not_supported("x"));
}

}  // namespace
