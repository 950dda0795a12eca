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

// A fingerprint of a file prefix (32 bytes).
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
  };

  TimestampPart timestamp_candidates;
  DigestPart byte_range_digests;
  RevisionPart signed_revisions;
};

}  // namespace varnosta::sign
