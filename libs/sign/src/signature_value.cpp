/*
 * Checks a signature value against a public key for RSA, ECDSA and Ed25519. verify_signature_value
 * takes a finished digest and picks the verifier by key kind and scheme, while
 * verify_ed25519_signature takes the message itself. A result is true, false for a signature that
 * does not hold, or an error for a key that is malformed or not supported. For RSA, a shared step
 * recovers the padded block and the PKCS #1 or PSS check examines it; for ECDSA, the value is
 * first brought to a fixed-width r and s. Tolerated departures from the expected encoding are
 * recorded as notices and do not change the result.
 */
#include "sign/signature_value.hpp"

#include "openssl_handles.hpp"
#include "pkcs7/der_encoder.hpp"
#include "sign/der_reader.hpp"
#include "sign/oid.hpp"
#include "sign/x509_certificate.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>

namespace varnosta::sign {
namespace {

using pkcs7::Bytes;

// Counted in significant bits, so a modulus of exactly 8192 bits still passes.
constexpr int max_modulus_bits = 8192;

std::unexpected<SignError> malformed(std::string message) {
  return std::unexpected(SignError::malformed(std::move(message)));
}

// Returns a view into the same memory; input that is empty or all zeros gives an empty view, which
// bit_length and the RSA checks take as the number zero.
Bytes without_leading_zeros(Bytes bytes) {
  std::size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  return bytes.subspan(first);
}

// The bit length of unsigned big-endian bytes.
std::size_t bit_length(Bytes bytes) {
  const Bytes significant = without_leading_zeros(bytes);
  if (significant.empty()) return 0;
  std::size_t bits = 8 * significant.size();
  // The first significant byte is not zero, so the loop ends. For 01 00 01 it starts at 24 bits
  // and shifts 01 seven times, giving 17.
  for (std::uint8_t top = significant[0]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
  return bits;
}

// Whether unsigned big-endian a < b.
bool less_than(Bytes a, Bytes b) {
  a = without_leading_zeros(a);
  b = without_leading_zeros(b);
  // Once leading zeros are gone, the longer number is the larger, and bytes need comparing only at
  // equal length: 00 FF is less than 01 00 because one byte is shorter than two.
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Builds the whole block that a correct signature must contain and compares it byte for byte,
// instead of parsing the recovered one. No padding byte or trailing data can then differ
// unnoticed.
Verification verify_pkcs1(const PublicKey& key, DigestAlgorithm digest_algorithm, Bytes digest, Bytes signature,
                          NoticeList& notices) {
  auto em = verify_rsa_signature(key.modulus.bytes(), key.exponent.bytes(), signature, notices);
  if (!em) return std::unexpected(std::move(em.error()));
  if (!*em) return false;
  const std::vector<std::uint8_t>& encoded = **em;
  const std::size_t k = encoded.size();
  // The digest algorithm's parameters may be an explicit NULL or be left out. Both forms are
  // accepted, the second with a notice.
  for (const bool with_null : {true, false}) {
    const std::vector<std::uint8_t> t = encode_digest_info(digest_algorithm, digest, with_null);
    // The 11 bytes are 00 01, at least eight FF and the 00 before the DigestInfo. A modulus too
    // short for one form may still hold the other, hence no return here.
    if (k < t.size() + 11) continue;
    std::vector<std::uint8_t> expected{0x00, 0x01};
    // The three bytes left out are 00, 01 and the closing 00. With a 256-byte modulus and a
    // 51-byte SHA-256 DigestInfo this gives 202 bytes of FF.
    expected.insert(expected.end(), k - t.size() - 3, 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), t.begin(), t.end());
    if (expected == encoded) {
      if (!with_null) notices.push_back(notices::digest_info_without_null);
      return true;
    }
  }
  return false;
}

// Undoes the PSS encoding: it splits the recovered block into masked data and hash, unmasks the
// data to get the salt, then recomputes the hash from digest and salt and compares.
Verification verify_pss(const PublicKey& key, const SignatureScheme& scheme, DigestAlgorithm digest_algorithm,
                        Bytes digest, Bytes signature, NoticeList& notices) {
  auto em = verify_rsa_signature(key.modulus.bytes(), key.exponent.bytes(), signature, notices);
  if (!em) return std::unexpected(std::move(em.error()));
  if (!*em) return false;
  const std::vector<std::uint8_t>& encoded = **em;
  const std::size_t k = encoded.size();
  const std::size_t mod_bits = bit_length(key.modulus.bytes());
  if (mod_bits < 2) return false;
  // The encoded message is one bit shorter than the modulus. A 2048-bit modulus gives 2047 bits in
  // 256 bytes; a 2049-bit one gives 2048 bits, also 256 bytes, although the recovered block has
  // 257. The extra leading byte must then be zero.
  const std::size_t em_bits = mod_bits - 1;
  const std::size_t em_len = (em_bits + 7) / 8;
  const std::size_t h_len = digest_output_length(digest_algorithm);
  if (digest.size() != h_len) return false;
  if (k < em_len) return false;
  for (std::size_t i = 0; i < k - em_len; ++i) {
    if (encoded[i] != 0) return false;
  }
  const Bytes e = Bytes(encoded).subspan(k - em_len);
  // Keeps the unsigned subtraction below from wrapping round.
  if (h_len >= em_len) return false;
  const std::size_t db_len = em_len - h_len - 1;
  if (db_len == 0 || e.back() != 0xBC) return false;
  // The layout is the masked data block, the hash, and a final BC byte.
  const Bytes masked_db = e.first(db_len);
  const Bytes h = e.subspan(db_len, h_len);
  const std::size_t clear_bits = 8 * em_len - em_bits;
  // Selects the bits above em_bits, which must be zero in the masked block. With 2047 bits in 256
  // bytes one bit is clear and the mask is 80; with none clear the cast leaves 00.
  const auto top_mask = static_cast<std::uint8_t>(0xFF << (8 - clear_bits));
  if (clear_bits > 0 && (masked_db[0] & top_mask) != 0) return false;
  std::vector<std::uint8_t> db = mgf1(scheme.mgf1_digest, h, db_len);
  for (std::size_t i = 0; i < db_len; ++i) db[i] ^= masked_db[i];
  // The mask covers whole bytes, so the bits that lie outside the encoded message are cleared
  // again after the XOR.
  if (clear_bits > 0) db[0] &= static_cast<std::uint8_t>(~top_mask);
  // The unmasked block is a run of zeros, a single 01 and then the salt.
  std::size_t at = 0;
  while (at < db.size() && db[at] == 0) ++at;
  if (at == db.size() || db[at] != 0x01) return false;
  const Bytes salt = Bytes(db).subspan(at + 1);
  // The salt must have the length that the scheme declares; another length fails even if the hash
  // would agree.
  if (salt.size() != scheme.salt_length) return false;
  static constexpr std::uint8_t zeros[8] = {};
  const std::vector<std::uint8_t> h2 = compute_digest(digest_algorithm, {Bytes(zeros), digest, salt});
  return std::ranges::equal(h2, h);
}

// What verify_ecdsa needs to know of a curve: the group name builds the key, the nid finds the
// order, the field size gives the width of r and s, and the last text goes into the error for a
// key that does not decode.
struct CurveFacts {
  const char* group_name;
  int nid;
  std::size_t field_size;
  const char* key_error;
};

// Gives null for a kind without a case. verify_signature_value dereferences the result, so a curve
// that reaches its last line needs an entry here.
const CurveFacts* curve_facts(PublicKeyKind kind) {
  static constexpr CurveFacts p256{"prime256v1", NID_X9_62_prime256v1, p256_field_size, "P-256 key"};
  static constexpr CurveFacts p384{"secp384r1", NID_secp384r1, p384_field_size, "P-384 key"};
  static constexpr CurveFacts p521{"secp521r1", NID_secp521r1, p521_field_size, "P-521 key"};
  static constexpr CurveFacts bp256{"brainpoolP256r1", NID_brainpoolP256r1, brainpool_p256_field_size,
                                    "brainpoolP256r1 key"};
  static constexpr CurveFacts bp384{"brainpoolP384r1", NID_brainpoolP384r1, brainpool_p384_field_size,
                                    "brainpoolP384r1 key"};
  switch (kind) {
    case PublicKeyKind::EcP256: return &p256;
    case PublicKeyKind::EcP384: return &p384;
    case PublicKeyKind::EcP521: return &p521;
    case PublicKeyKind::EcBrainpoolP256r1: return &bp256;
    case PublicKeyKind::EcBrainpoolP384r1: return &bp384;
    default: return nullptr;
  }
}

// The key as an OpenSSL key on its curve; none when the point does not
// decode to a point of the curve other than the identity.
openssl::Key ec_key(const CurveFacts& curve, Bytes point) {
  // The identity (a single 00) and the hybrid forms 06 and 07 are refused
  // here; 02, 03 and 04 are left to OpenSSL's decoding.
  if (point.empty() || !(point[0] == 0x02 || point[0] == 0x03 || point[0] == 0x04)) return nullptr;
  // The OpenSSL constructors take non-const pointers although the import only reads them, hence
  // the casts. The parameters refer to the caller's point, which must stay alive until
  // EVP_PKEY_fromdata returns.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve.group_name), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                        point.size()),
      OSSL_PARAM_construct_end()};
  const openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
  openssl::Key key(made);
  const openssl::KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // The quick check leaves out the multiplication by the group order. These curves have cofactor
  // 1, so any point on the curve other than the identity already has the right order.
  if (!check || EVP_PKEY_public_check_quick(check.get()) != 1) return nullptr;
  return key;
}

Verification verify_ecdsa(const PublicKey& key, const CurveFacts& curve, Bytes digest, Bytes signature,
                          NoticeList& notices) {
  const openssl::Key pkey = ec_key(curve, key.point.bytes());
  if (!pkey) return malformed(curve.key_error);
  // From here the signature is exactly two field widths long, r then s: 64 bytes for P-256.
  const std::optional<std::vector<std::uint8_t>> rs = read_ecdsa_signature(signature, curve.field_size, notices);
  if (!rs) return false;
  const Bytes pair(*rs);
  openssl::Bignum r = openssl::bignum_from(pair.first(curve.field_size));
  openssl::Bignum s = openssl::bignum_from(pair.subspan(curve.field_size));
  const openssl::Group group(EC_GROUP_new_by_curve_name(curve.nid));
  if (!r || !s || !group) return false;
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  // Both numbers must lie between 1 and the order minus 1. Fitting the field width does not ensure
  // this, since zero and values from the order upwards can fit too.
  if (BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), order) >= 0 || BN_cmp(s.get(), order) >= 0) {
    return false;
  }
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (sig == nullptr) return false;
  // ECDSA_SIG_set0 takes ownership of both numbers, so they are released from their handles and
  // freed together with sig.
  ECDSA_SIG_set0(sig, r.release(), s.release());
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the output itself, so the bytes are copied and the
  // buffer goes back through OPENSSL_free. Encoding afresh gives the verifier strict DER even when
  // the signature came raw or loosely encoded.
  const int der_length = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (der_length <= 0) return false;
  const std::vector<std::uint8_t> encoded(der, der + der_length);
  OPENSSL_free(der);
  const openssl::KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1) return false;
  // OpenSSL returns 0 for a mismatch and may return a negative value for an error; both count as
  // false.
  return EVP_PKEY_verify(context.get(), encoded.data(), encoded.size(), digest.data(), digest.size()) == 1;
}

// Whether 32 bytes are the encoding of a point of edwards25519 (RFC 8032
// section 5.1.3). OpenSSL takes any 32 bytes as a key.
bool is_ed25519_point(Bytes key) {
  if (key.size() != 32) return false;
  std::uint8_t y_bytes[32];
  // The key holds y in little-endian order and the big number is read as big-endian, so the bytes
  // are reversed. The top bit is not part of y but the sign of x, and is taken off first.
  for (std::size_t i = 0; i < 32; ++i) y_bytes[i] = key[31 - i];
  const bool x_0 = (y_bytes[0] & 0x80) != 0;
  y_bytes[0] &= 0x7F;
  const openssl::BnContext ctx(BN_CTX_new());
  openssl::Bignum p = openssl::new_bignum();
  openssl::Bignum y = openssl::bignum_from(y_bytes);
  openssl::Bignum d = openssl::new_bignum();
  openssl::Bignum t = openssl::new_bignum();
  openssl::Bignum u = openssl::new_bignum();
  openssl::Bignum v = openssl::new_bignum();
  openssl::Bignum w = openssl::new_bignum();
  openssl::Bignum x = openssl::new_bignum();
  openssl::Bignum e = openssl::new_bignum();
  if (!ctx || !p || !y || !d || !t || !u || !v || !w || !x || !e) return false;
  // p = 2^255 - 19, d = -121665 / 121666.
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  // Only the reduced form of y is accepted: a value of p or more would be a second encoding of a
  // smaller y.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  BN_set_word(t.get(), 121666);
  if (BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get()) == nullptr) return false;
  BN_set_word(t.get(), 121665);
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
  // The product so far is 121665 / 121666, and subtracting it from p gives its negative.
  BN_sub(d.get(), p.get(), d.get());
  // u = y^2 - 1, v = d y^2 + 1, w = u / v.
  BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get());
  BN_one(w.get());
  BN_mod_sub(u.get(), t.get(), w.get(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), w.get(), p.get(), ctx.get());
  if (BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) == nullptr) return false;
  BN_mod_mul(w.get(), u.get(), t.get(), p.get(), ctx.get());
  // x = w^((p + 3) / 8); x^2 must be w or -w (then x times sqrt(-1)).
  BN_copy(e.get(), p.get());
  BN_add_word(e.get(), 3);
  BN_rshift(e.get(), e.get(), 3);
  // The exponent is the whole number 2^252 - 2. Squaring x gives w times w^((p - 1) / 4), and that
  // factor is 1 or -1 when w is a nonzero square, which is why only the two outcomes below are
  // accepted.
  BN_mod_exp(x.get(), w.get(), e.get(), p.get(), ctx.get());
  BN_mod_sqr(t.get(), x.get(), p.get(), ctx.get());
  if (BN_cmp(t.get(), w.get()) != 0) {
    BN_mod_add(t.get(), t.get(), w.get(), p.get(), ctx.get());
    if (!BN_is_zero(t.get())) return false;
    // x has a square root of -1 applied; its value does not matter here,
    // only that a root exists and whether it is zero.
  }
  // Zero has no negative, so a set sign bit is refused there. This happens for y = 1 with the bit
  // set: 01, thirty zero bytes, then 80.
  if (BN_is_zero(x.get()) && x_0) return false;
  return true;
}

}  // namespace

// Counts significant bits, so zero bytes in front of the modulus do not make a short key look
// longer.
bool breakable_rsa_key(const PublicKey& key) {
  return key.kind == PublicKeyKind::Rsa && bit_length(key.modulus.bytes()) < breakable_rsa_bits;
}

Verification verify_signature_value(const PublicKey& key, const SignatureAlgorithm& algorithm,
                                    DigestAlgorithm digest_algorithm, Bytes digest, Bytes signature,
                                    NoticeList& notices) {
  const SignatureSchemeKind scheme = algorithm.scheme.kind;
  switch (key.kind) {
    case PublicKeyKind::Ed25519:
      return std::unexpected(SignError::not_supported("Ed25519 signs the message, not a digest"));
    case PublicKeyKind::Unsupported: return std::unexpected(SignError::not_supported(key.description));
    case PublicKeyKind::Rsa: {
      // Stays false for an RSA key with a scheme that is neither of the two below; that is a
      // mismatch, not an error.
      Verification result = false;
      if (scheme == SignatureSchemeKind::RsaPkcs1v15) {
        result = verify_pkcs1(key, digest_algorithm, digest, signature, notices);
      } else if (scheme == SignatureSchemeKind::RsaPss) {
        result = verify_pss(key, algorithm.scheme, digest_algorithm, digest, signature, notices);
      }
      // A breakable key gets its own sentence where the signature is judged.
      if (result && *result && !breakable_rsa_key(key) && bit_length(key.modulus.bytes()) < 2048) {
        notices.push_back(notices::short_rsa_key);
      }
      return result;
    }
    case PublicKeyKind::EcBrainpoolP512r1:
      if (scheme != SignatureSchemeKind::Ecdsa) return false;
      // This curve has its own verifier and no entry in curve_facts, so it must be handled before
      // the default path.
      return verify_brainpool512(key.point.bytes(), digest, signature, notices);
    default: break;
  }
  if (scheme != SignatureSchemeKind::Ecdsa) return false;
  return verify_ecdsa(key, *curve_facts(key.kind), digest, signature, notices);
}

Verification verify_ed25519_signature(const PublicKey& key, Bytes message, Bytes signature) {
  if (key.kind == PublicKeyKind::Unsupported) return std::unexpected(SignError::not_supported(key.description));
  if (key.kind != PublicKeyKind::Ed25519) return false;
  const Bytes point = key.point.bytes();
  // Must come before the key is handed to OpenSSL, which would accept these bytes without decoding
  // the point.
  if (!is_ed25519_point(point)) return malformed("Ed25519 key");
  if (signature.size() != 64) return false;
  const openssl::Key pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, point.data(), point.size()));
  if (!pkey) return malformed("Ed25519 key");
  const openssl::DigestContext context(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; the whole message therefore goes into
  // the one-shot call below.
  if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, pkey.get(), nullptr) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// Recovers the padded block, the signature raised to the exponent modulo n, and leaves judging it
// to the caller. An error means the key is unusable; an empty optional means the signature is out
// of range or the arithmetic failed, which callers report as false.
std::expected<std::optional<std::vector<std::uint8_t>>, SignError> verify_rsa_signature(Bytes modulus,
                                                                                         Bytes exponent,
                                                                                         Bytes signature,
                                                                                         NoticeList& notices) {
  const Bytes n = without_leading_zeros(modulus);
  const Bytes e = without_leading_zeros(exponent);
  const std::size_t k = n.size();
  if (bit_length(n) > max_modulus_bits) return malformed("RSA key: modulus too large");
  if (!less_than(e, n)) return malformed("RSA key: invalid modulus");
  if (n.empty() || (n.back() & 1) == 0) return malformed("RSA key: invalid modulus");
  if (e.empty() || (e.back() & 1) == 0) return malformed("RSA key: invalid exponent");
  if (e.size() == 1 && e[0] < 2) return malformed("RSA key: public exponent too small");
  // Admits exponents up to 33 significant bits: 65537 has 17 and passes, as does 2^32 + 1.
  if (bit_length(e) > 33) return malformed("RSA key: public exponent too large");
  // A wrong length is only noted, since the comparison below goes by value. A signature with extra
  // zero bytes in front can still verify.
  if (signature.size() != k) notices.push_back(notices::rsa_length);
  const Bytes s_bytes = without_leading_zeros(signature);
  if (s_bytes.empty() || !less_than(s_bytes, n)) return std::optional<std::vector<std::uint8_t>>();
  const openssl::BnContext ctx(BN_CTX_new());
  openssl::Bignum s = openssl::bignum_from(s_bytes);
  openssl::Bignum bn_n = openssl::bignum_from(n);
  openssl::Bignum bn_e = openssl::bignum_from(e);
  openssl::Bignum m = openssl::new_bignum();
  if (!ctx || !s || !bn_n || !bn_e || !m || BN_mod_exp(m.get(), s.get(), bn_e.get(), bn_n.get(), ctx.get()) != 1) {
    return std::optional<std::vector<std::uint8_t>>();
  }
  // The width k matters: callers expect the leading 00 of the padding, which a big number does not
  // keep, and take the block's size as the modulus length.
  return std::optional<std::vector<std::uint8_t>>(openssl::bignum_bytes(m.get(), k));
}

std::vector<std::uint8_t> encode_digest_info(DigestAlgorithm digest_algorithm, Bytes digest, bool with_null) {
  std::vector<std::uint8_t> algorithm = encode_oid(digest_algorithm_oid(digest_algorithm));
  // 05 00 is the DER encoding of NULL.
  if (with_null) {
    algorithm.push_back(0x05);
    algorithm.push_back(0x00);
  }
  const std::vector<std::uint8_t> items[] = {pkcs7::encode_der_element(0x30, algorithm),
                                             pkcs7::encode_der_element(0x04, digest)};
  return pkcs7::encode_der_sequence(items);
}

std::vector<std::uint8_t> mgf1(DigestAlgorithm digest_algorithm, Bytes seed, std::size_t length) {
  std::vector<std::uint8_t> mask;
  // Room for one digest more than asked for, because whole blocks are appended and the surplus is
  // cut off at the end. For 223 bytes with SHA-256, seven blocks give 224 and one byte is dropped.
  mask.reserve(length + digest_output_length(digest_algorithm));
  for (std::uint32_t counter = 0; mask.size() < length; ++counter) {
    const std::uint8_t c[4] = {static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
                               static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    const std::vector<std::uint8_t> block = compute_digest(digest_algorithm, {seed, Bytes(c)});
    mask.insert(mask.end(), block.begin(), block.end());
  }
  mask.resize(length);
  return mask;
}

// Tries DER first and falls back to the raw form, r and s side by side. Either way the result is r
// then s, each padded to field_size.
std::optional<std::vector<std::uint8_t>> read_ecdsa_signature(Bytes value, std::size_t field_size,
                                                              NoticeList& notices) {
  auto read = pkcs7::read_der_element(value, false, 0);
  if (read && read->element.tag == 0x30 &&
      std::ranges::all_of(read->rest, [](std::uint8_t b) { return b == 0; })) {
    auto children = pkcs7::read_der_children(read->element);
    if (children && children->size() == 2 && (*children)[0].tag == 0x02 && (*children)[1].tag == 0x02) {
      bool canonical = read->rest.empty();
      for (const pkcs7::DerElement& integer : *children) {
        const Bytes c = integer.contents;
        // An integer is not canonical when it is empty, negative as DER reads it, or has a
        // needless leading zero: 00 7F is flagged, 00 80 is not. All of them are still read as
        // unsigned.
        if (c.empty() || c[0] >= 0x80 || (c.size() > 1 && c[0] == 0 && c[1] < 0x80)) canonical = false;
      }
      if (!canonical) notices.push_back(notices::ecdsa_not_canonical);
      auto r = fit_unsigned((*children)[0].contents, field_size);
      auto s = fit_unsigned((*children)[1].contents, field_size);
      // Two well-formed integers of which one is too wide end the attempt here; the raw form is
      // not tried.
      if (!r || !s) return std::nullopt;
      r->insert(r->end(), s->begin(), s->end());
      return r;
    }
  }
  // Only the exact length counts as raw. A raw value whose first byte happens to be 30 also
  // arrives here once it fails to read as DER.
  if (value.size() == 2 * field_size) {
    notices.push_back(notices::ecdsa_raw);
    return std::vector<std::uint8_t>(value.begin(), value.end());
  }
  return std::nullopt;
}

// Sets an unsigned number to a fixed width: with width 4, 00 01 02 becomes 00 00 01 02. Leading
// zeros never make it too wide; only significant bytes count.
std::optional<std::vector<std::uint8_t>> fit_unsigned(Bytes bytes, std::size_t width) {
  const Bytes significant = without_leading_zeros(bytes);
  if (significant.size() > width) return std::nullopt;
  std::vector<std::uint8_t> out(width - significant.size(), 0);
  out.insert(out.end(), significant.begin(), significant.end());
  return out;
}

}  // namespace varnosta::sign
