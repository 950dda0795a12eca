#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnosta::sign {

// The hash algorithms of signature validation, numbered in this order
// wherever one is stored.
enum class DigestAlgorithm : std::uint8_t {
  Sha1,
  Sha224,
  Sha256,
  Sha384,
  Sha512,
  Sha512_224,
  Sha512_256,
  Sha3_224,
  Sha3_256,
  Sha3_384,
  Sha3_512,
  Ripemd160,
};

inline constexpr std::size_t digest_algorithm_count = 12;
// The code an absent digest algorithm is stored as.
inline constexpr std::uint8_t no_digest_code = 12;

constexpr std::uint8_t digest_code(std::optional<DigestAlgorithm> digest) {
  return digest ? static_cast<std::uint8_t>(*digest) : no_digest_code;
}

// The algorithm whose identifier is exactly this dotted text, or none.
std::optional<DigestAlgorithm> digest_algorithm_from_oid(std::string_view oid);
// "MD5" for a hash, or an RSA signature over one, whose collisions are made
// at will (MD2, MD4, MD5): nothing signed with it tells which document was
// signed. None for any other identifier.
std::optional<std::string_view> broken_digest_name(std::string_view oid);
// "2.16.840.1.101.3.4.2.1"
std::string_view digest_algorithm_oid(DigestAlgorithm digest);
// "SHA-256", the name reports show.
std::string_view digest_algorithm_name(DigestAlgorithm digest);
// The output length in bytes.
std::size_t digest_output_length(DigestAlgorithm digest);

// The hash of the parts, fed in order into one running hash.
std::vector<std::uint8_t> compute_digest(DigestAlgorithm digest,
                                         std::span<const std::span<const std::uint8_t>> parts);
std::vector<std::uint8_t> compute_digest(DigestAlgorithm digest,
                                         std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace varnosta::sign
