#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/notice_list.hpp"
#include "sign/sign_error.hpp"
#include "sign/signature_algorithm.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

// Whether a signature value verifies under a public key for a digest of the
// signed data: RSA (PKCS #1 v1.5 and PSS), ECDSA on six curves and pure
// Ed25519. Known deviations of signers are accepted and noted.
namespace varnosta::sign {

struct PublicKey;

// Valid (true), not valid (false), or an error for a key that cannot be
// used or a request that cannot be served.
using Verification = std::expected<bool, SignError>;

namespace notices {
inline constexpr std::string_view rsa_length =
    "The RSA signature value does not have the length of the key's modulus (leading zero bytes dropped or "
    "added); it was read anyway.";
inline constexpr std::string_view digest_info_without_null =
    "The RSA signature's DigestInfo has no NULL parameter (older signers write it so); it was read anyway.";
inline constexpr std::string_view ecdsa_not_canonical =
    "The ECDSA signature is not in canonical DER (trailing bytes, padding or a missing sign byte); it was "
    "read anyway.";
inline constexpr std::string_view ecdsa_raw =
    "The ECDSA signature is the raw r and s values instead of a DER sequence; it was read anyway.";
inline constexpr std::string_view short_rsa_key =
    "This signature uses an RSA key shorter than 2048 bits, which is no longer considered strong enough for "
    "signatures. It still validates, but it should not be relied on.";
inline constexpr std::string_view breakable_rsa_key =
    "This signature uses an RSA key shorter than 1024 bits, which can be broken, so the signature "
    "proves nothing "
    "about who signed.";
}  // namespace notices

// An RSA modulus this short is factored in hours on rented machines: a
// signature under it, or a certificate, list or answer it signs, proves nothing.
inline constexpr std::size_t breakable_rsa_bits = 1024;

// Whether the key is RSA with a modulus shorter than `breakable_rsa_bits`.
bool breakable_rsa_key(const PublicKey& key);

// Field sizes of the curves in bytes.
inline constexpr std::size_t p256_field_size = 32;
inline constexpr std::size_t p384_field_size = 48;
inline constexpr std::size_t p521_field_size = 66;
inline constexpr std::size_t brainpool_p256_field_size = 32;
inline constexpr std::size_t brainpool_p384_field_size = 48;
inline constexpr std::size_t brainpool_p512_field_size = 64;

// The signature value over `digest`, made with `digest_algorithm` (which
// names the DigestInfo and the PSS hash; ECDSA takes the digest as it is).
Verification verify_signature_value(const PublicKey& key, const SignatureAlgorithm& algorithm,
                                    DigestAlgorithm digest_algorithm, pkcs7::Bytes digest,
                                    pkcs7::Bytes signature, NoticeList& notices);

// Pure Ed25519 over the message itself.
Verification verify_ed25519_signature(const PublicKey& key, pkcs7::Bytes message, pkcs7::Bytes signature);

// RSAVP1 with the key checks: the encoded message (as many bytes as the
// modulus has significant bytes), or none when the value is out of range.
std::expected<std::optional<std::vector<std::uint8_t>>, SignError> verify_rsa_signature(
    pkcs7::Bytes modulus, pkcs7::Bytes exponent, pkcs7::Bytes signature, NoticeList& notices);

// The DER DigestInfo, with or without the NULL parameter.
std::vector<std::uint8_t> encode_digest_info(DigestAlgorithm digest_algorithm, pkcs7::Bytes digest,
                                             bool with_null);

// The MGF1 mask of `length` bytes over the seed.
std::vector<std::uint8_t> mgf1(DigestAlgorithm digest_algorithm, pkcs7::Bytes seed, std::size_t length);

// r followed by s, each exactly `field_size` bytes, from a DER sequence or
// from the raw values; none when the value is neither.
std::optional<std::vector<std::uint8_t>> read_ecdsa_signature(pkcs7::Bytes value, std::size_t field_size,
                                                              NoticeList& notices);

// Unsigned big-endian bytes at exactly `width` bytes; none when more
// significant bytes remain.
std::optional<std::vector<std::uint8_t>> fit_unsigned(pkcs7::Bytes bytes, std::size_t width);

// ECDSA on brainpoolP512r1, by the curve arithmetic of this library.
Verification verify_brainpool512(pkcs7::Bytes point, pkcs7::Bytes digest, pkcs7::Bytes signature,
                                 NoticeList& notices);

}  // namespace varnosta::sign
