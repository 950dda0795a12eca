#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/x509_certificate.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::sign {

// The certificates a session trusts, shared read-only by all its
// validations. A certificate is trusted when its whole DER encoding equals
// an entry's.
using TrustList = std::shared_ptr<const std::vector<X509Certificate>>;

// Whether some certificate of the list has exactly this DER encoding.
bool certificate_in_list(std::span<const X509Certificate> list, std::span<const std::uint8_t> der);

// The document-timestamp dictionaries of a document's source, sorted by number.
struct TimestampCandidates {
  std::weak_ptr<const pdf::ByteBuffer> source;
  std::vector<pdf::CosObjectId> ids;
};

// The key of a file prefix: the SHA-256 of every byte of the prefix
// followed by its length as 8 big-endian bytes. Every byte counts, so two
// prefixes share a key only when they are equal.
using PrefixFingerprint = std::array<std::uint8_t, 32>;

struct ByteRangeDigestKey {
  std::uint64_t first_length = 0;   // b of [a b c d]
  std::uint64_t second_start = 0;   // c
  std::uint64_t end = 0;            // c + d
  DigestAlgorithm digest = DigestAlgorithm::Sha256;
  PrefixFingerprint fingerprint{};
  friend auto operator<=>(const ByteRangeDigestKey&, const ByteRangeDigestKey&) = default;
};

struct SignedRevisionKey {
  std::uint64_t length = 0;
  PrefixFingerprint fingerprint{};
  friend auto operator<=>(const SignedRevisionKey&, const SignedRevisionKey&) = default;
};

// What the validations of one document keep between calls: three parts,
// each used only under its own lock, held for a lookup or an insert and
// never while a document is opened or a digest computed. A C++ mutex does
// not poison: an exception escaping under a lock can only be
// std::bad_alloc, which ends the process.
struct ValidationCache {
  struct TimestampPart {
    std::mutex lock;
    std::optional<TimestampCandidates> entry;
  };
  struct DigestPart {
    std::mutex lock;
    std::map<ByteRangeDigestKey, std::vector<std::uint8_t>> entries;
  };
  struct RevisionPart {
    std::mutex lock;
    std::map<SignedRevisionKey, pdf::CosDocument> entries;
    // How many prefixes were opened as documents (cache misses), for tests.
    std::uint64_t opened = 0;
  };

  TimestampPart timestamp_candidates;
  DigestPart byte_range_digests;
  RevisionPart signed_revisions;
};

// Entries a cache holds at most before an insertion empties it.
inline constexpr std::size_t signed_revision_cache_limit = 8;
inline constexpr std::size_t byte_range_digest_cache_limit = 64;

PrefixFingerprint prefix_fingerprint(std::span<const std::uint8_t> file, std::uint64_t length);

// The fingerprints of one validation call, each prefix hashed once however
// many lookups need it.
class PrefixFingerprints {
 public:
  explicit PrefixFingerprints(std::span<const std::uint8_t> file) : file_(file) {}
  const PrefixFingerprint& of(std::uint64_t length);

 private:
  std::span<const std::uint8_t> file_;
  std::map<std::uint64_t, PrefixFingerprint> known_;
};

// The first `length` bytes of the file (at most its length) opened as a
// document, with the current document's decode limit and, when it was
// opened encrypted, its decryption state and first file identifier; a
// copy of an earlier result for the same prefix. None when the prefix does
// not open, which is never cached.
std::optional<pdf::CosDocument> open_signed_revision(ValidationCache& cache, const pdf::CosDocument& current,
                                                     std::span<const std::uint8_t> file, std::uint64_t length,
                                                     PrefixFingerprints& fingerprints);

// The digest of the bytes from 0 for `first_length` bytes followed by the
// bytes from `second_start` up to `end` (the caller checks the bounds).
std::vector<std::uint8_t> byte_range_digest(ValidationCache& cache, DigestAlgorithm digest,
                                            std::span<const std::uint8_t> file, std::uint64_t first_length,
                                            std::uint64_t second_start, std::uint64_t end,
                                            PrefixFingerprints& fingerprints);

}  // namespace varnosta::sign
