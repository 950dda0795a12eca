/*
 * Signs with keys made by OpenSSL and checks the results with the sign library's verification
 * functions. Outcomes come in three kinds that the tests keep apart: an error when the key can't
 * be used, false when the value does not match, and true, possibly with notices about an unusual
 * form that was accepted. Tables vary one property at a time from a good signature. For
 * brainpoolP512r1, random signatures and altered copies are also compared with OpenSSL's verdict.
 */
#include "sign/signature_value.hpp"

#include "der_builder.hpp"
#include "openssl_keys.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/x509_certificate.hpp"

#include <openssl/rand.h>

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;
using sign::DigestAlgorithm;
using sign::NoticeList;
using sign::SignatureAlgorithm;
using sign::SignatureSchemeKind;

// The digest that was really used is passed to the verifier as a separate argument, so these
// constants also serve calls with another one: the brainpool comparison passes Sha512 along with
// ecdsa.
const SignatureAlgorithm pkcs1{{SignatureSchemeKind::RsaPkcs1v15}, DigestAlgorithm::Sha256};
const SignatureAlgorithm ecdsa{{SignatureSchemeKind::Ecdsa}, DigestAlgorithm::Sha256};

Octets sha256(std::string_view text) {
  const Octets bytes(text.begin(), text.end());
  return sign::compute_digest(DigestAlgorithm::Sha256, {bytes});
}

// Works on its own copy and leaves the caller's bytes alone. Bit 0 is the lowest bit of the first
// byte, so bit 77 is bit 5 of byte 9. The byte index wraps at the end, which allows any bit number
// but needs a non-empty input.
Octets flipped(Octets bytes, std::size_t bit) {
  bytes[bit / 8 % bytes.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return bytes;
}

TEST(VerifySignatureValue, AcceptsRsaPkcs1WithItsNotices) {
  const Key key2048 = rsa_key(2048);
  const Key key1024 = rsa_key(1024);
  const Octets digest = sha256("signed");
  // The key pointer does not own its key; the Key objects above must outlive the table.
  struct Case {
    EVP_PKEY* key;
    Octets signature;
    bool valid;
    NoticeList notices;
  };
  const Octets good = sign_digest(key2048.get(), digest, "pkcs1", "sha256");
  // A leading zero leaves the number unchanged, so this 257-byte value still verifies and earns a
  // length notice.
  Octets padded{0x00};
  padded.insert(padded.end(), good.begin(), good.end());
  // Here the DigestInfo is built by hand, without the NULL parameter, and signed with no digest
  // name, so that OpenSSL pads it as given and adds no DigestInfo of its own.
  const Octets no_null = sign_digest(key2048.get(), sign::encode_digest_info(DigestAlgorithm::Sha256, digest, false), "pkcs1");
  const Case cases[] = {
      {key2048.get(), good, true, {}},
      {key1024.get(), sign_digest(key1024.get(), digest, "pkcs1", "sha256"), true, {sign::notices::short_rsa_key}},
      {key2048.get(), no_null, true, {sign::notices::digest_info_without_null}},
      {key2048.get(), padded, true, {sign::notices::rsa_length}},
      {key2048.get(), flipped(good, 77), false, {}},
      // One byte short at the end: a different number, whatever the leading byte is.
      {key2048.get(), Octets(good.begin(), good.end() - 1), false, {sign::notices::rsa_length}},
  };
  for (const Case& c : cases) {
    NoticeList notices;
    auto result = sign::verify_signature_value(public_key(c.key), pkcs1, DigestAlgorithm::Sha256, digest, c.signature,
                                               notices);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, c.valid);
    // Notices are compared for invalid rows too: the shortened value is refused and still reports
    // its length.
    EXPECT_EQ(notices, c.notices);
  }
  NoticeList notices;
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key2048.get()), pkcs1, DigestAlgorithm::Sha256,
                                             flipped(digest, 3), good, notices));
  // A key of another kind than the scheme needs gives false, not an error.
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key2048.get()), ecdsa, DigestAlgorithm::Sha256, digest, good,
                                             notices));
}

TEST(VerifyRsaSignature, ChecksTheKeyFirst) {
  // An even modulus, ending in 0xC4, which the reader must refuse. The odd variant below lets the
  // exponent rows get past the modulus check.
  const Octets n(128, 0xC4);
  const Octets odd_n = [&] {
    Octets m = n;
    m.back() = 0xC7;
    return m;
  }();
  struct Case {
    Octets modulus;
    Octets exponent;
    const char* error;
  };
  // The first row is one byte over 2048 bytes. An exponent equal to the modulus is reported as a
  // fault of the modulus. Among the exponents, 0x010000 is 65536 and even, 1 is too small, and
  // 0x0400000001 is odd but above 2^34.
  const Case cases[] = {
      {Octets(2049, 0xFF), {0x03}, "RSA key: modulus too large"},
      {odd_n, odd_n, "RSA key: invalid modulus"},
      {n, {0x03}, "RSA key: invalid modulus"},
      {{}, {0x03}, "RSA key: invalid modulus"},
      {odd_n, {0x01, 0x00, 0x00}, "RSA key: invalid exponent"},
      {odd_n, {}, "RSA key: invalid exponent"},
      {odd_n, {0x01}, "RSA key: public exponent too small"},
      {odd_n, {0x04, 0x00, 0x00, 0x00, 0x01}, "RSA key: public exponent too large"},
  };
  for (const Case& c : cases) {
    NoticeList notices;
    auto em = sign::verify_rsa_signature(c.modulus, c.exponent, Octets(128, 1), notices);
    ASSERT_FALSE(em) << c.error;
    EXPECT_EQ(em.error(), sign::SignError::malformed(c.error));
  }
  NoticeList notices;
  // A signature must be smaller than the modulus. One equal to it is no key error: the outer
  // result holds a value, and that value is empty. A signature of zero, below, ends the same way.
  auto at_modulus = sign::verify_rsa_signature(odd_n, Octets{0x01, 0x00, 0x01}, odd_n, notices);
  ASSERT_TRUE(at_modulus);
  EXPECT_FALSE(*at_modulus);
  auto zero = sign::verify_rsa_signature(odd_n, Octets{0x01, 0x00, 0x01}, Octets(128, 0), notices);
  ASSERT_TRUE(zero);
  EXPECT_FALSE(*zero);
}

TEST(VerifySignatureValue, AcceptsPssWithItsParameters) {
  const Key key = rsa_key(2048);
  // With 2049 bits the encoded message has 2048 bits, or 256 bytes, while the signature has 257.
  // This covers the case where the two lengths differ.
  const Key odd = rsa_key(2049);
  const Octets digest = sha256("signed");
  const SignatureAlgorithm pss32{{SignatureSchemeKind::RsaPss, 32, DigestAlgorithm::Sha256}, DigestAlgorithm::Sha256};
  const SignatureAlgorithm pss_default{{SignatureSchemeKind::RsaPss}, DigestAlgorithm::Sha1};
  const Octets value = sign_digest(key.get(), digest, "pss", "sha256", 32);
  NoticeList notices;
  EXPECT_TRUE(*sign::verify_signature_value(public_key(key.get()), pss32, DigestAlgorithm::Sha256, digest, value, notices));
  // The defaults expect a SHA-1 digest and a 20-byte salt, so neither the 32-byte digest nor the
  // value fits. The result is false and not an error, as for the digest cut to 31 bytes below.
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), pss_default, DigestAlgorithm::Sha1, digest, value, notices));
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), pss32, DigestAlgorithm::Sha256, flipped(digest, 9), value,
                                             notices));
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), pss32, DigestAlgorithm::Sha256,
                                             Octets(digest.begin(), digest.end() - 1), value, notices));
  const Octets odd_value = sign_digest(odd.get(), digest, "pss", "sha256", 32);
  EXPECT_TRUE(*sign::verify_signature_value(public_key(odd.get()), pss32, DigestAlgorithm::Sha256, digest, odd_value, notices));
  // One list went through the calls above, so this shows that neither the accepted nor the refused
  // ones added a notice.
  EXPECT_TRUE(notices.empty());
}

TEST(ReadEcdsaSignature, AcceptsTheFormsSignersWrite) {
  const Key key = ec_key("P-256");
  const Octets digest = sha256("signed");
  const Octets der = sign_digest(key.get(), digest);
  NoticeList none;
  // Yields r and s side by side, 32 bytes each with leading zeros where needed, so the raw form is
  // 64 bytes and splits in the middle.
  const Octets rs = *sign::read_ecdsa_signature(der, 32, none);
  const Octets r(rs.begin(), rs.begin() + 32);
  const Octets s(rs.begin() + 32, rs.end());
  struct Case {
    const char* name;
    Octets value;
    bool valid;
    NoticeList notices;
  };
  // Zero bytes after the DER value are tolerated with a notice, but a 0x01 there is not. Extra
  // zeros before r and s don't change the numbers, whereas a 0x01 before r makes 33 significant
  // bytes, too many for P-256. The flipped bit, 8 * size - 3, is bit 5 of the last byte, so it
  // changes s and leaves the DER structure readable.
  const Case cases[] = {
      {"der", der, true, {}},
      {"zero_padding", cat({der, {0x00, 0x00}}), true, {sign::notices::ecdsa_not_canonical}},
      {"padded_integer", seq({integer(cat({{0x00, 0x00}, r})), integer(cat({{0x00, 0x00}, s}))}), true,
       {sign::notices::ecdsa_not_canonical}},
      {"raw", rs, true, {sign::notices::ecdsa_raw}},
      {"trailing_one", cat({der, {0x01}}), false, {}},
      {"too_long", seq({integer(cat({{0x01}, r})), integer(s)}), false, {}},
      {"flipped", flipped(der, 8 * der.size() - 3), false, {}},
  };
  for (const Case& c : cases) {
    NoticeList notices;
    auto result = sign::verify_signature_value(public_key(key.get()), ecdsa, DigestAlgorithm::Sha256, digest, c.value, notices);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    EXPECT_EQ(*result, c.valid) << c.name;
    // For refused rows only the verdict counts; their notices are left open.
    if (c.valid) {
      EXPECT_EQ(notices, c.notices) << c.name;
    }
  }
  // r or s out of 1 ... n - 1.
  NoticeList notices;
  // The raw form allows r = 0 to be put beside an unchanged s; the next call does the reverse with
  // an s above n.
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), ecdsa, DigestAlgorithm::Sha256, digest,
                                             cat({Octets(32, 0), s}), notices));
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), ecdsa, DigestAlgorithm::Sha256, digest,
                                             cat({r, Octets(32, 0xFF)}), notices));
  EXPECT_FALSE(*sign::verify_signature_value(public_key(key.get()), pkcs1, DigestAlgorithm::Sha256, digest, der, notices));
}

TEST(VerifySignatureValue, RefusesKeysItCannotUse) {
  const Key key = ec_key("P-256");
  sign::PublicKey p256 = public_key(key.get());
  // A copy, because the loop below replaces p256.point while the variants are still derived from
  // the good point.
  const Octets point(p256.point.bytes().begin(), p256.point.bytes().end());
  NoticeList notices;
  const Octets digest = sha256("signed");
  const Octets value = sign_digest(key.get(), digest);
  struct Case {
    Octets point;
    const char* name;
  };
  // Byte 0 is the form byte, x fills bytes 1 to 32 and y bytes 33 to 64, so byte 40 alters y alone
  // and the point leaves the curve.
  Octets off_curve = point;
  off_curve[40] ^= 1;
  const Case refused[] = {{{0x00}, "identity"}, {cat({{0x06}, Octets(point.begin() + 1, point.end())}), "hybrid"},
                          {off_curve, "off_curve"}, {Octets(point.begin(), point.begin() + 20), "short"}};
  for (const Case& c : refused) {
    p256.point = pdf::SharedBytes::from_bytes(c.point);
    auto result = sign::verify_signature_value(p256, ecdsa, DigestAlgorithm::Sha256, digest, value, notices);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), sign::SignError::malformed("P-256 key")) << c.name;
  }
  // The compressed form of the same point verifies.
  Octets compressed(point.begin(), point.begin() + 33);
  // The form byte carries the parity of y: 0x02 when its last bit is 0, 0x03 when it is 1. The 32
  // bytes of x follow.
  compressed[0] = static_cast<std::uint8_t>(0x02 | (point.back() & 1));
  p256.point = pdf::SharedBytes::from_bytes(compressed);
  EXPECT_TRUE(*sign::verify_signature_value(p256, ecdsa, DigestAlgorithm::Sha256, digest, value, notices));

  const Key ed = ed25519_key();
  auto ed_result = sign::verify_signature_value(public_key(ed.get()), ecdsa, DigestAlgorithm::Sha256, digest, value, notices);
  EXPECT_EQ(ed_result.error(), sign::SignError::not_supported("Ed25519 signs the message, not a digest"));
  // With no known kind set, the key's description becomes the text of the error.
  sign::PublicKey other;
  other.description = "elliptic curve 1.3.132.0.10";
  EXPECT_EQ(sign::verify_signature_value(other, ecdsa, DigestAlgorithm::Sha256, digest, value, notices).error(),
            sign::SignError::not_supported("elliptic curve 1.3.132.0.10"));
  // The Key is a temporary that ends with this statement, so the PublicKey used below must not
  // depend on it.
  const sign::PublicKey p384 = public_key(ec_key("P-384").get());
  EXPECT_FALSE(*sign::verify_signature_value(p384, pkcs1, DigestAlgorithm::Sha256, digest, value, notices));
}

TEST(VerifyEd25519Signature, TakesThePointsOfTheCurveOnly) {
  const Key key = ed25519_key();
  const Octets message = bytes_of("the signed attributes");
  const Octets value = sign_message_ed25519(key.get(), message);
  sign::PublicKey ed = public_key(key.get());
  EXPECT_TRUE(*sign::verify_ed25519_signature(ed, message, value));
  EXPECT_FALSE(*sign::verify_ed25519_signature(ed, flipped(message, 2), value));
  EXPECT_FALSE(*sign::verify_ed25519_signature(ed, message, Octets(value.begin(), value.end() - 1)));
  // y = 2 has no x on the curve; y = p (not reduced) is refused too.
  Octets not_a_point(32, 0);
  // Ed25519 stores y with its lowest byte first, so setting byte 0 gives y = 2. For the same
  // reason p = 2^255 - 19 starts with 0xED and ends with 0x7F.
  not_a_point[0] = 2;
  Octets unreduced(32, 0xFF);
  unreduced[0] = 0xED;
  unreduced[31] = 0x7F;
  for (const Octets& bad : {not_a_point, unreduced, Octets(31, 1)}) {
    ed.point = pdf::SharedBytes::from_bytes(bad);
    EXPECT_EQ(sign::verify_ed25519_signature(ed, message, value).error(), sign::SignError::malformed("Ed25519 key"));
  }
  // y = 1 with x = 0 is the identity, a point; its sign bit set is not.
  Octets one(32, 0);
  one[0] = 1;
  ed.point = pdf::SharedBytes::from_bytes(one);
  // Tests that the key was accepted and not what the verdict is, hence no dereference here.
  EXPECT_TRUE(sign::verify_ed25519_signature(ed, message, value));
  // The top bit of the last byte is the sign of x, and x = 0 has no negative.
  one[31] = 0x80;
  ed.point = pdf::SharedBytes::from_bytes(one);
  EXPECT_FALSE(sign::verify_ed25519_signature(ed, message, value));
  EXPECT_FALSE(*sign::verify_ed25519_signature(public_key(ec_key("P-256").get()), message, value));
}

TEST(Mgf1, IsTheHashesOfSeedAndCounter) {
  const Octets seed = bytes_of("seed");
  // SHA-1 gives 20 bytes, so a 30-byte mask is the whole hash for counter 0 and the first 10 bytes
  // of the one for counter 1. The counter follows the seed as four bytes, highest first.
  const Octets mask = sign::mgf1(DigestAlgorithm::Sha1, seed, 30);
  ASSERT_EQ(mask.size(), 30u);
  const Octets zero{0, 0, 0, 0};
  const Octets one{0, 0, 0, 1};
  const Octets first = sign::compute_digest(DigestAlgorithm::Sha1, {seed, zero});
  const Octets second = sign::compute_digest(DigestAlgorithm::Sha1, {seed, one});
  EXPECT_EQ(Octets(mask.begin(), mask.begin() + 20), first);
  EXPECT_EQ(Octets(mask.begin() + 20, mask.end()), Octets(second.begin(), second.begin() + 10));
  // Leading zeros are dropped to reach the width: four bytes become three here. The next input has
  // no zero to drop, so it can't fit in two bytes.
  EXPECT_EQ(sign::fit_unsigned(Octets{0, 0, 1, 2}, 3), (Octets{0, 1, 2}));
  EXPECT_FALSE(sign::fit_unsigned(Octets{1, 2, 3}, 2));
}

// brainpoolP512r1 is our own arithmetic: it must agree with OpenSSL's on
// signatures and their one-bit flips.
void agree_on_brainpool512(int count) {
  const Key key = ec_key("brainpoolP512r1");
  const sign::PublicKey public_point = public_key(key.get());
  // Makes sure that the comparison runs on this curve's own code path. A failed ASSERT leaves this
  // helper only, which ends the calling test too, as the call is its whole body.
  ASSERT_EQ(public_point.kind, sign::PublicKeyKind::EcBrainpoolP512r1);
  for (int i = 0; i < count; ++i) {
    // Every third digest is 32 bytes, shorter than the 64-byte order of the curve, to cover that
    // conversion as well.
    Octets digest(i % 3 == 0 ? 32 : 64);
    RAND_bytes(digest.data(), static_cast<int>(digest.size()));
    const Octets value = sign_digest(key.get(), digest);
    // Even rounds alter the signature and odd rounds the digest, so a disagreement points to one
    // of them.
    const bool flip_value = i % 2 == 0;
    const Octets other_digest = flip_value ? digest : flipped(digest, static_cast<std::size_t>(i) * 7);
    // Picks one of the last 64 bits of the value. These lie in s, so the DER structure stays
    // intact and the arithmetic has to find the change.
    const Octets other_value = flip_value ? flipped(value, 8 * value.size() - 1 - static_cast<std::size_t>(i % 64)) : value;
    for (const auto& [d, v] : {std::pair{digest, value}, std::pair{other_digest, other_value}}) {
      NoticeList notices;
      auto ours = sign::verify_signature_value(public_point, ecdsa, DigestAlgorithm::Sha512, d, v, notices);
      const bool theirs = openssl_verifies(key.get(), d, v);
      // OpenSSL answers only yes or no here, so an error on our side counts as not verified.
      ASSERT_EQ(ours.value_or(false), theirs) << "signature " << i;
    }
  }
}

TEST(Brainpool512, AgreesWithOpenSsl) { agree_on_brainpool512(200); }
// Same check with 10000 keys' worth of signatures from a single key; each round compares two
// verdicts, so this makes 20000 comparisons against 400 above.
TEST(HeavyBrainpool512, AgreesWithOpenSslAtScale) { agree_on_brainpool512(10000); }

TEST(Brainpool512, RefusesOtherPointForms) {
  const Key key = ec_key("brainpoolP512r1");
  const Octets digest = sign::compute_digest(DigestAlgorithm::Sha512, {bytes_of("signed")});
  const Octets value = sign_digest(key.get(), digest);
  const sign::PublicKey good = public_key(key.get());
  const Octets point(good.point.bytes().begin(), good.point.bytes().end());
  NoticeList notices;
  const Octets raw = *sign::read_ecdsa_signature(value, 64, notices);
  EXPECT_TRUE(*sign::verify_brainpool512(point, digest, value, notices));
  // A fresh list, so that the comparison below sees the notices of this one call.
  NoticeList raw_notices;
  EXPECT_TRUE(*sign::verify_brainpool512(point, digest, raw, raw_notices));
  EXPECT_EQ(raw_notices, NoticeList{sign::notices::ecdsa_raw});
  // Form byte and the 64 bytes of x. Unlike P-256, this curve's verifier refuses compressed
  // points.
  Octets compressed(point.begin(), point.begin() + 65);
  compressed[0] = 0x02;
  // y begins at byte 65, so byte 100 changes y and leaves x as it was.
  Octets off_curve = point;
  off_curve[100] ^= 1;
  for (const Octets& bad : {compressed, off_curve}) {
    EXPECT_EQ(sign::verify_brainpool512(bad, digest, value, notices).error(),
              sign::SignError::malformed("brainpoolP512r1 key or signature"));
  }
  // An unreadable value is not valid before the key is looked at.
  EXPECT_FALSE(*sign::verify_brainpool512(compressed, digest, Octets{1, 2, 3}, notices));
  // s = n is not valid.
  const Octets n = {0xAA, 0xDD, 0x9D, 0xB8, 0xDB, 0xE9, 0xC4, 0x8B, 0x3F, 0xD4, 0xE6, 0xAE, 0x33, 0xC9, 0xFC, 0x07,
                    0xCB, 0x30, 0x8D, 0xB3, 0xB3, 0xC9, 0xD2, 0x0E, 0xD6, 0x63, 0x9C, 0xCA, 0x70, 0x33, 0x08, 0x70,
                    0x55, 0x3E, 0x5C, 0x41, 0x4C, 0xA9, 0x26, 0x19, 0x41, 0x86, 0x61, 0x19, 0x7F, 0xAC, 0x10, 0x47,
                    0x1D, 0xB1, 0xD3, 0x81, 0x08, 0x5D, 0xDA, 0xDD, 0xB5, 0x87, 0x96, 0x82, 0x9C, 0xA9, 0x00, 0x69};
  // Keeps the good r, the first 64 raw bytes, and puts n in place of s, so the range check on s is
  // what decides.
  EXPECT_FALSE(*sign::verify_brainpool512(point, digest, cat({Octets(raw.begin(), raw.begin() + 64), n}), notices));
  // A digest longer than 64 bytes counts by its first 64.
  EXPECT_TRUE(*sign::verify_brainpool512(point, cat({digest, Octets(8, 0x5A)}), value, notices));
}

}  // namespace
