/*
 * Builds signing-certificate values from nested helper calls and reads each with
 * read_first_ess_cert_id. One table drives all cases, stating whether the read succeeds and which
 * optional parts must then be present. Most cases demand shortest lengths; a pair with the same
 * bytes shows what that flag changes.
 */
#include "pkcs7/ess.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace varnosta::pkcs7;
using Octets = std::vector<std::uint8_t>;

// Writes at most one octet after 81, so the contents may not exceed 255 octets. With long_form
// set, 32 octets get the length 81 20 in place of 20.
Octets tlv(std::uint8_t tag, const Octets& contents, bool long_form = false) {
  Octets out{tag};
  if (long_form || contents.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(contents.size()));
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Octets cat(std::initializer_list<Octets> parts) {
  Octets out;
  for (const Octets& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Octets hash(32, 0xAB);
// The whole element with tag and length, so it can be compared with the encoding of the element
// read.
const Octets sha384_oid{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
// An issuer SEQUENCE holding one A4 element, followed by the serial INTEGER 7.
const Octets issuer_serial =
    tlv(0x30, cat({tlv(0x30, tlv(0xA4, tlv(0x30, {}))), tlv(0x02, {0x07})}));

// SigningCertificate(V2) ::= SEQUENCE { certs SEQUENCE OF ESSCertID(v2), ... }
Octets value_of(const Octets& id) { return tlv(0x30, tlv(0x30, tlv(0x30, id))); }

TEST(EssCertId, ReadsTheFirstIdentifier) {
  struct Case {
    const char* what;
    Octets value;
    bool v2;
    bool shortest;
    bool reads;
    bool algorithm = false;
    bool serial = false;
  };
  const Octets plain = tlv(0x04, hash);
  // The spans in a result point into c.value, which lives as long as the list being looped over.
  // The broken issuer serial is a SEQUENCE with one element where two are needed.
  for (const Case& c : {
           Case{"a hash alone", value_of(plain), true, true, true},
           Case{"an algorithm and issuer serial",
                value_of(cat({tlv(0x30, sha384_oid), plain, issuer_serial})), true, true, true,
                true, true},
           // A v1 identifier has no algorithm: a SEQUENCE first is no hash.
           Case{"a v1 with an algorithm", value_of(cat({tlv(0x30, sha384_oid), plain})), false,
                true, false},
           Case{"no hash", value_of(tlv(0x30, sha384_oid)), true, true, false},
           Case{"an empty algorithm", value_of(cat({tlv(0x30, {}), plain})), true, true, false},
           Case{"a broken issuer serial", value_of(cat({plain, tlv(0x30, tlv(0x02, {0x07}))})),
                true, true, false},
           Case{"no identifier", tlv(0x30, tlv(0x30, {})), true, true, false},
           Case{"trailing bytes", cat({value_of(plain), {0x00}}), true, true, false},
           // The hash's length in long form where the short one fits: read
           // by the signature check, refused where DER is demanded.
           Case{"a long-form length, lenient", value_of(tlv(0x04, hash, true)), true, false, true},
           Case{"a long-form length, DER", value_of(tlv(0x04, hash, true)), true, true, false},
       }) {
    SCOPED_TRACE(c.what);
    const auto id = read_first_ess_cert_id(c.value, c.v2, c.shortest);
    ASSERT_EQ(id.has_value(), c.reads) << (id ? "" : id.error().message);
    // A refused value has nothing more to compare; the assertion above has already confirmed that
    // the refusal was expected.
    if (!id) continue;
    EXPECT_EQ(Octets(id->hash.begin(), id->hash.end()), hash);
    EXPECT_EQ(id->hash_algorithm.has_value(), c.algorithm);
    if (id->hash_algorithm)
      EXPECT_EQ(Octets(id->hash_algorithm->encoding.begin(), id->hash_algorithm->encoding.end()),
                sha384_oid);
    ASSERT_EQ(id->issuer_serial.has_value(), c.serial);
    if (id->issuer_serial) EXPECT_EQ(id->issuer_serial->serial.contents[0], 0x07);
  }
}

}  // namespace
