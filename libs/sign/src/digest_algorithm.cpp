/*
 * Maps digest algorithms to object identifiers, names and output lengths, and hashes data through
 * OpenSSL. The lookups by algorithm index one constant table with the enumerator's value, and the
 * search by identifier turns a row's index back into an enumerator. Broken digests have no row and
 * are named from a list of their own. Hashing takes OpenSSL's name from the table, checks the
 * result's length against it, and ends the process on failure, so callers get no error to handle.
 */
#include "sign/digest_algorithm.hpp"

#include "openssl_handles.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace varnosta::sign {
namespace {

struct DigestRow {
  std::string_view name;
  std::string_view oid;
  std::size_t length;
  const char* fetch_name;  // OpenSSL's name of the algorithm
};

// Rows stand in the order of DigestAlgorithm's enumerators, since the value is cast to an index
// and back. A row out of place would give one algorithm another's identifier and length.
constexpr std::array<DigestRow, digest_algorithm_count> rows = {{
    {"SHA-1", "1.3.14.3.2.26", 20, "SHA1"},
    {"SHA-224", "2.16.840.1.101.3.4.2.4", 28, "SHA2-224"},
    {"SHA-256", "2.16.840.1.101.3.4.2.1", 32, "SHA2-256"},
    {"SHA-384", "2.16.840.1.101.3.4.2.2", 48, "SHA2-384"},
    {"SHA-512", "2.16.840.1.101.3.4.2.3", 64, "SHA2-512"},
    {"SHA-512/224", "2.16.840.1.101.3.4.2.5", 28, "SHA2-512/224"},
    {"SHA-512/256", "2.16.840.1.101.3.4.2.6", 32, "SHA2-512/256"},
    {"SHA3-224", "2.16.840.1.101.3.4.2.7", 28, "SHA3-224"},
    {"SHA3-256", "2.16.840.1.101.3.4.2.8", 32, "SHA3-256"},
    {"SHA3-384", "2.16.840.1.101.3.4.2.9", 48, "SHA3-384"},
    {"SHA3-512", "2.16.840.1.101.3.4.2.10", 64, "SHA3-512"},
    {"RIPEMD-160", "1.3.36.3.2.1", 20, "RIPEMD-160"},
}};

// No range check is made: the value must be a real enumerator.
const DigestRow& row(DigestAlgorithm digest) { return rows[static_cast<std::size_t>(digest)]; }

[[noreturn]] void hash_unavailable(const DigestRow& r) {
  // The hashes are part of every OpenSSL 3 default provider: a library that
  // cannot compute one leaves no safe answer to give.
  std::fprintf(stderr, "OpenSSL cannot compute %s\n", r.fetch_name);
  std::abort();
}

}  // namespace

// Identifiers are compared as dotted text, exactly. "2.16.840.1.101.3.4.2.1" matches at index 2,
// which is cast to the enumerator of value 2.
std::optional<DigestAlgorithm> digest_algorithm_from_oid(std::string_view oid) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].oid == oid) return static_cast<DigestAlgorithm>(i);
  }
  return std::nullopt;
}

std::optional<std::string_view> broken_digest_name(std::string_view oid) {
  struct Broken {
    std::string_view oid;
    std::string_view name;
  };
  // The first three identify the digests themselves, the last three their RSA signature
  // algorithms, so either form yields the same name.
  static constexpr std::array<Broken, 6> broken = {{
      {"1.2.840.113549.2.2", "MD2"},
      {"1.2.840.113549.2.4", "MD4"},
      {"1.2.840.113549.2.5", "MD5"},
      {"1.2.840.113549.1.1.2", "MD2"},
      {"1.2.840.113549.1.1.3", "MD4"},
      {"1.2.840.113549.1.1.4", "MD5"},
  }};
  for (const Broken& b : broken) {
    if (b.oid == oid) return b.name;
  }
  return std::nullopt;
}

std::string_view digest_algorithm_oid(DigestAlgorithm digest) { return row(digest).oid; }
std::string_view digest_algorithm_name(DigestAlgorithm digest) { return row(digest).name; }
std::size_t digest_output_length(DigestAlgorithm digest) { return row(digest).length; }

std::vector<std::uint8_t> compute_digest(DigestAlgorithm digest,
                                         std::span<const std::span<const std::uint8_t>> parts) {
  const DigestRow& r = row(digest);
  const openssl::Digest md(EVP_MD_fetch(nullptr, r.fetch_name, nullptr));
  const openssl::DigestContext context(EVP_MD_CTX_new());
  // A failed fetch or allocation leaves a null handle, which is tested before either is passed to
  // OpenSSL.
  if (!md || !context || EVP_DigestInit_ex(context.get(), md.get(), nullptr) != 1) hash_unavailable(r);
  for (const auto& part : parts) {
    // Parts are hashed as one run of bytes, so where they are split does not affect the digest. An
    // empty part adds nothing and may have a null pointer.
    if (!part.empty() && EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) hash_unavailable(r);
  }
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  // The buffer has room for the longest digest and is cut to the real length below, such as 32 for
  // SHA-256.
  if (EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != r.length) hash_unavailable(r);
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> compute_digest(DigestAlgorithm digest,
                                         std::initializer_list<std::span<const std::uint8_t>> parts) {
  return compute_digest(digest, std::span<const std::span<const std::uint8_t>>(parts.begin(), parts.size()));
}

}  // namespace varnosta::sign
