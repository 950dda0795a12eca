/*
 * Opens the revision a signature covers and hashes its byte range, keeping both results in a
 * ValidationCache for later calls. The keys carry a fingerprint of the file's prefix, so results
 * of files with different content stay apart. Each part of the cache has its own lock, held for
 * the lookup and for the store but not for the work between, so two threads may do the same work
 * and the later result replaces the earlier.
 */
#include "sign/validation_cache.hpp"

#include "pdf/open_document.hpp"
#include "pdf/revision_queries.hpp"

#include <algorithm>

namespace varnosta::sign {

PrefixFingerprint prefix_fingerprint(std::span<const std::uint8_t> file, std::uint64_t length) {
  const std::uint64_t n = std::min<std::uint64_t>(length, file.size());
  std::array<std::uint8_t, 8> encoded{};
  // Big-endian, so a length of 258 becomes 0 0 0 0 0 0 1 2. The length goes in as given, not
  // clamped, so two lengths past the end differ although they hash the same bytes.
  for (int i = 0; i < 8; ++i) encoded[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
  const std::vector<std::uint8_t> digest =
      compute_digest(DigestAlgorithm::Sha256, {file.first(static_cast<std::size_t>(n)), encoded});
  PrefixFingerprint out{};
  std::copy_n(digest.begin(), std::min(digest.size(), out.size()), out.begin());
  return out;
}

const PrefixFingerprint& PrefixFingerprints::of(std::uint64_t length) {
  auto found = known_.find(length);
  // Each length is hashed once per object. No lock guards known_, so two threads must not share
  // one object.
  if (found == known_.end()) found = known_.emplace(length, prefix_fingerprint(file_, length)).first;
  return found->second;
}

std::optional<pdf::CosDocument> open_signed_revision(ValidationCache& cache, const pdf::CosDocument& current,
                                                     std::span<const std::uint8_t> file, std::uint64_t length,
                                                     PrefixFingerprints& fingerprints) {
  const std::uint64_t n = std::min<std::uint64_t>(length, file.size());
  const SignedRevisionKey key{n, fingerprints.of(n)};
  ValidationCache::RevisionPart& part = cache.signed_revisions;
  {
    const std::lock_guard lock(part.lock);
    if (const auto found = part.entries.find(key); found != part.entries.end()) return found->second;
    ++part.opened;
  }
  // The document stays in the cache after the call, so it gets its own copy of the bytes.
  auto prefix = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
  pdf::SecurityCredentials credentials;
  if (current.security() != nullptr) {
    credentials.reuse_file_id = pdf::first_file_identifier(current);
    credentials.reuse_handler = current.security();
  }
  auto opened = pdf::open_document(std::move(prefix), std::move(credentials), current.decode_limit());
  // A failure is not stored: the next call for this revision tries again.
  if (!opened) return std::nullopt;
  {
    const std::lock_guard lock(part.lock);
    if (part.entries.size() > signed_revision_cache_limit) part.entries.clear();
    part.entries.insert_or_assign(key, *opened);
  }
  return std::move(*opened);
}

std::vector<std::uint8_t> byte_range_digest(ValidationCache& cache, DigestAlgorithm digest,
                                            std::span<const std::uint8_t> file, std::uint64_t first_length,
                                            std::uint64_t second_start, std::uint64_t end,
                                            PrefixFingerprints& fingerprints) {
  const ByteRangeDigestKey key{first_length, second_start, end, digest, fingerprints.of(end)};
  ValidationCache::DigestPart& part = cache.byte_range_digests;
  {
    const std::lock_guard lock(part.lock);
    if (const auto found = part.entries.find(key); found != part.entries.end()) return found->second;
  }
  // The caller must have checked the range: first_length and end within the file, second_start no
  // larger than end.
  const auto first = file.first(static_cast<std::size_t>(first_length));
  const auto second = file.subspan(static_cast<std::size_t>(second_start),
                                   static_cast<std::size_t>(end - second_start));
  std::vector<std::uint8_t> value = compute_digest(digest, {first, second});
  {
    const std::lock_guard lock(part.lock);
    if (part.entries.size() > byte_range_digest_cache_limit) part.entries.clear();
    part.entries.insert_or_assign(key, value);
  }
  return value;
}

}  // namespace varnosta::sign
