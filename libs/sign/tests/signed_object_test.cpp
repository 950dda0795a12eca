#include "sign/signed_object.hpp"

#include "der_builder.hpp"
#include "openssl_keys.hpp"
#include "sign/der_reader.hpp"
#include "sign/x509_certificate.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;

TEST(TimeWithin, IncludesBothBounds) {
  const sign::DerTime lower{2024, 1, 1, 0, 0, 0};
  const sign::DerTime upper{2024, 12, 31, 23, 59, 59};
  EXPECT_TRUE(sign::time_within(lower, upper, lower));
  EXPECT_TRUE(sign::time_within(lower, upper, upper));
  EXPECT_FALSE(sign::time_within(lower, upper, {2024, 12, 31, 23, 59, 60}));
  EXPECT_FALSE(sign::time_within(lower, upper, {2023, 12, 31, 23, 59, 59}));
  EXPECT_TRUE(sign::time_within(lower, std::nullopt, {2090, 1, 1, 0, 0, 0}));
}

TEST(ReadOptionalExplicitTime, GivesTheReadersError) {
  EXPECT_EQ(sign::read_optional_explicit_time(nullptr).value(), std::nullopt);
  const Octets good = explicit_tag(0, {tlv(0x18, bytes_of("20240305090700Z"))});
  const pkcs7::DerElement good_element = *sign::read_der_strict(good);
  EXPECT_EQ(sign::read_optional_explicit_time(&good_element).value()->text(), "2024.03.05 09:07:00 UTC");
  const Octets local = explicit_tag(0, {tlv(0x18, bytes_of("20240305090700"))});
  const pkcs7::DerElement local_element = *sign::read_der_strict(local);
  EXPECT_EQ(sign::read_optional_explicit_time(&local_element).error().text(), "malformed data: times must be in UTC (Z)");
  EXPECT_EQ(sign::revocation_error("no response").text(), "malformed data: revocation: no response");
  EXPECT_EQ(sign::revocation_error_owned("bad").message, "revocation: bad");
}

TEST(VerifySignedObject, AnswersNoForWhatItCannotCheck) {
  const Key key = rsa_key(2048);
  const sign::PublicKey rsa = public_key(key.get());
  const Octets tbs = seq({integer({1})});
  const Octets digest = sign::compute_digest(sign::DigestAlgorithm::Sha256, {tbs});
  const Octets value = sign_digest(key.get(), digest, "pkcs1", "sha256");
  const Octets sha256_rsa = seq({oid("1.2.840.113549.1.1.11"), null()});
  sign::DigestCache cache;
  EXPECT_TRUE(sign::verify_signed_object({tbs, sha256_rsa, value}, rsa, cache));
  sign::DigestCache fresh;
  // rsaEncryption names no hash; an unknown algorithm does not read.
  EXPECT_FALSE(sign::verify_signed_object({tbs, seq({oid("1.2.840.113549.1.1.1"), null()}), value}, rsa, fresh));
  EXPECT_FALSE(sign::verify_signed_object({tbs, seq({oid("1.2.840.10040.4.3")}), value}, rsa, fresh));
  sign::PublicKey unsupported;
  unsupported.description = "public key algorithm 1.2.840.10040.4.1";
  EXPECT_FALSE(sign::verify_signed_object({tbs, sha256_rsa, value}, unsupported, fresh));
  // Ed25519 signs the to-be-signed bytes themselves.
  const Key ed = ed25519_key();
  const Octets ed_value = sign_message_ed25519(ed.get(), tbs);
  sign::DigestCache none;
  EXPECT_TRUE(sign::verify_signed_object({tbs, seq({oid("1.3.101.112")}), ed_value}, public_key(ed.get()), none));
  EXPECT_FALSE(none);
}

}  // namespace
