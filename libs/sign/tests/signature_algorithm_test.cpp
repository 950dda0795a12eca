/*
 * Encodes small algorithm identifiers as DER in memory, decodes them through one helper, and
 * compares the whole decoded value, or the whole error, with the row of a table. Comparing whole
 * values means that a wrong scheme, salt length or digest fails the row. The digest test then
 * hashes a short message whole and in parts over the digest enum, and checks some results against
 * fixed answers. The tests share no state, so their order does not matter.
 */
#include "sign/signature_algorithm.hpp"

#include "der_builder.hpp"
#include "sign/der_reader.hpp"
#include "sign/digest_algorithm.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;
using sign::DigestAlgorithm;
using Kind = sign::SignatureSchemeKind;

// The input must be well-formed DER, because the result of the strict parse is dereferenced
// without a check. An error returned from here therefore comes from the algorithm reader and not
// from the DER layer.
std::expected<sign::SignatureAlgorithm, sign::SignError> read(const Octets& der) {
  return sign::read_signature_algorithm(*sign::read_der_strict(der));
}

TEST(ReadSignatureAlgorithm, ReadsSchemesDigestsAndPssParameters) {
  const Octets sha256_hash = seq({oid("2.16.840.1.101.3.4.2.1")});
  const Octets mgf1_sha256 = seq({oid("1.2.840.113549.1.1.8"), sha256_hash});
  // Members that a row leaves out of expected take their defaults and are still compared, so a
  // PKCS #1 row also fails if the reader fills in PSS parameters.
  struct Case {
    const char* name;
    Octets der;
    sign::SignatureAlgorithm expected;
  };
  // Absent PSS parameters and a NULL in their place must read alike: a 20-byte salt and SHA-1 in
  // both digest places. Row pss_32 gives all four fields explicitly instead. The ec_key, ed25519
  // and rsa_key rows carry an OID that names no hash, so their digest stays nullopt and must come
  // from elsewhere.
  const Case cases[] = {
      {"rsa_null",
       seq({oid("1.2.840.113549.1.1.11"), null()}),
       {{Kind::RsaPkcs1v15}, DigestAlgorithm::Sha256}},
      {"rsa_bare",
       seq({oid("1.2.840.113549.1.1.11")}),
       {{Kind::RsaPkcs1v15}, DigestAlgorithm::Sha256}},
      {"pss_bare",
       seq({oid("1.2.840.113549.1.1.10")}),
       {{Kind::RsaPss, 20, DigestAlgorithm::Sha1}, DigestAlgorithm::Sha1}},
      {"pss_null",
       seq({oid("1.2.840.113549.1.1.10"), null()}),
       {{Kind::RsaPss, 20, DigestAlgorithm::Sha1}, DigestAlgorithm::Sha1}},
      {"pss_32",
       seq({oid("1.2.840.113549.1.1.10"),
            seq({explicit_tag(0, {sha256_hash}), explicit_tag(1, {mgf1_sha256}),
                 explicit_tag(2, {integer({32})}), explicit_tag(3, {integer({1})})})}),
       {{Kind::RsaPss, 32, DigestAlgorithm::Sha256}, DigestAlgorithm::Sha256}},
      {"ecdsa_sha384", seq({oid("1.2.840.10045.4.3.3")}), {{Kind::Ecdsa}, DigestAlgorithm::Sha384}},
      {"ec_key", seq({oid("1.2.840.10045.2.1")}), {{Kind::Ecdsa}, std::nullopt}},
      {"ed25519", seq({oid("1.3.101.112")}), {{Kind::Ed25519}, std::nullopt}},
      {"rsa_key", seq({oid("1.2.840.113549.1.1.1"), null()}), {{Kind::RsaPkcs1v15}, std::nullopt}},
      {"plain_ripemd",
       seq({oid("0.4.0.127.0.7.1.1.4.1.6")}),
       {{Kind::Ecdsa}, DigestAlgorithm::Ripemd160}},
      {"rsa_sha3",
       seq({oid("2.16.840.1.101.3.4.3.14")}),
       {{Kind::RsaPkcs1v15}, DigestAlgorithm::Sha3_256}},
  };
  for (const Case& c : cases) {
    auto algorithm = read(c.der);
    // Stops at the first failing row, since the next line dereferences the result.
    ASSERT_TRUE(algorithm) << c.name << ": " << algorithm.error().text();
    EXPECT_EQ(*algorithm, c.expected) << c.name;
  }
}

TEST(ReadSignatureAlgorithm, RefusesWhatItCannotServe) {
  const Octets pss = oid("1.2.840.113549.1.1.10");
  struct Case {
    Octets der;
    sign::SignError error;
  };
  // Missing structure is malformed, while a readable but unknown OID is not supported, and the
  // error text carries that OID. PSS fields left out of a row take their defaults, so each PSS row
  // reaches the one check it is about. The salt content 0xFF is -1 in two's complement and fails
  // as an integer; 0x00 0xBC is 188, a valid integer, and so gets as far as the trailer check.
  const Case cases[] = {
      {seq({}), sign::SignError::malformed("empty algorithm")},
      {seq({oid("1.2.840.10040.4.3")}),
       sign::SignError::not_supported("signature algorithm 1.2.840.10040.4.3")},
      {seq({pss, seq({explicit_tag(1, {seq({oid("1.2.3.4")})})})}),
       sign::SignError::not_supported("PSS mask generation function other than MGF1")},
      {seq({pss, seq({explicit_tag(1, {seq({})})})}),
       sign::SignError::not_supported("PSS mask generation function other than MGF1")},
      {seq({pss, seq({explicit_tag(1, {seq({oid("1.2.840.113549.1.1.8")})})})}),
       sign::SignError::malformed("MGF1 hash")},
      {seq({pss, seq({explicit_tag(0, {seq({})})})}), sign::SignError::malformed("PSS hash")},
      {seq({pss, seq({explicit_tag(0, {seq({oid("1.2.3.4")})})})}),
       sign::SignError::not_supported("digest 1.2.3.4")},
      // MD5, alone or in md5WithRSAEncryption, is no hash to check with.
      {seq({pss, seq({explicit_tag(0, {seq({oid("1.2.840.113549.2.5")})})})}),
       sign::SignError{sign::SignErrorKind::BrokenDigest, "MD5", {}}},
      {seq({oid("1.2.840.113549.1.1.4")}), sign::SignError{sign::SignErrorKind::BrokenDigest, "MD5", {}}},
      {seq({pss, seq({explicit_tag(2, {integer({0xFF})})})}),
       sign::SignError::malformed("expected a small non-negative INTEGER")},
      {seq({null()}), sign::SignError::malformed("expected an OID")},
      // The trailer field must be 1; 0xBC is the byte it stands for, not its value.
      {seq({pss, seq({explicit_tag(3, {integer({2})})})}),
       sign::SignError::malformed("PSS trailer field other than 1")},
      {seq({pss, seq({explicit_tag(3, {integer({0x00, 0xBC})})})}),
       sign::SignError::malformed("PSS trailer field other than 1")},
  };
  for (const Case& c : cases) {
    auto algorithm = read(c.der);
    // error() may be called only when no value is held, hence ASSERT and not EXPECT.
    ASSERT_FALSE(algorithm);
    EXPECT_EQ(algorithm.error(), c.error);
  }
}

TEST(ComputeDigest, HashesPartsAsOneMessage) {
  const Octets a = bytes_of("a");
  const Octets bc = bytes_of("bc");
  const Octets abc = bytes_of("abc");
  // The cast needs the enum values to run from 0 to digest_algorithm_count - 1 without gaps.
  for (std::size_t i = 0; i < sign::digest_algorithm_count; ++i) {
    const auto digest = static_cast<DigestAlgorithm>(i);
    const Octets whole = sign::compute_digest(digest, {abc});
    EXPECT_EQ(sign::compute_digest(digest, {a, bc}), whole) << sign::digest_algorithm_name(digest);
    EXPECT_EQ(whole.size(), sign::digest_output_length(digest));
    // Going to the OID and back must return the same digest, so two digests can't share an OID.
    EXPECT_EQ(sign::digest_algorithm_from_oid(sign::digest_algorithm_oid(digest)), digest);
  }
  // Known answers: SHA-512/256 has its own initial values, SHA3 is not Keccak.
  auto hex = [](const Octets& bytes) {
    // Writes the high nibble first in lower case, as the literals below do: 0x5A becomes "5a". The
    // comma keeps both appends inside the loop body.
    std::string out;
    for (std::uint8_t b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
  };
  EXPECT_EQ(hex(sign::compute_digest(DigestAlgorithm::Sha512_256, {abc})),
            "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23");
  EXPECT_EQ(hex(sign::compute_digest(DigestAlgorithm::Sha3_256, {abc})),
            "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(hex(sign::compute_digest(DigestAlgorithm::Ripemd160, {abc})), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  EXPECT_EQ(sign::digest_algorithm_from_oid("2.16.840.1.101.3.4.2.8"), DigestAlgorithm::Sha3_256);
  // This OID is SHAKE128, whose output length is not fixed, so it maps to no digest.
  EXPECT_FALSE(sign::digest_algorithm_from_oid("2.16.840.1.101.3.4.2.11"));
  EXPECT_EQ(sign::digest_code(std::nullopt), 12);
  EXPECT_EQ(sign::digest_algorithm_name(DigestAlgorithm::Sha512_224), "SHA-512/224");
}

}  // namespace
