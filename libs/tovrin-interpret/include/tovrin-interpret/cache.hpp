#pragma once

#include "tovrin-syntax/syntax_object.hpp"

#include <base/siphash.hpp>

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

// The shared store of built values (colour spaces) under 128-bit keys, and
// the fixed hashes that make the keys.
namespace tovrin::interpret {

using CacheKey = base::SipHash128;

// SipHash-1-3, 128-bit output, all-zero key, over the length (8 bytes,
// little-endian) and then the bytes: the same in every run.
CacheKey fixed_hash_bytes(std::span<const std::uint8_t> bytes);
inline CacheKey fixed_hash_bytes(std::string_view text) {
  return fixed_hash_bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// The identity of an object: a marker, its number and generation.
CacheKey fixed_hash_record(syntax::ObjectId id);
// A filter list (the names in order) with a content digest.
CacheKey fixed_hash_record(std::span<const std::string_view> filters, const CacheKey& content);
// Words, and a record of words and earlier digests, under a fixed key.
CacheKey fixed_hash_u64(std::span<const std::uint64_t> words);
CacheKey fixed_hash_u64(std::span<const std::uint64_t> words, std::span<const CacheKey> digests);

// The key of a syntax object: a boolean by its byte, a number by the bits
// of its value as a double (1 and 1.0 are one key), a string or name by its
// bytes, an array, dictionary or stream by the raw bytes it occupies; null
// and anything else by no input at all.
CacheKey object_cache_key(const syntax::SyntaxObject& object);

class InterpObjectCache {
 public:
  // Looks the key up for a value of kind T; on a miss computes it without
  // holding the lock and stores the result (or an empty entry for none),
  // replacing what another thread stored meanwhile. An entry of another
  // kind gives none.
  template <typename T, typename Compute>
  std::optional<T> get_or_insert(const CacheKey& key, Compute&& compute) {
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) {
        if (!it->second.has_value()) return std::nullopt;
        if (const T* value = std::any_cast<T>(&*it->second)) return *value;
        return std::nullopt;
      }
    }
    std::optional<T> result = compute();
    std::lock_guard lock(mutex_);
    entries_[key] = result ? std::optional<std::any>(std::any(*result)) : std::nullopt;
    return result;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  // Keys come from file bytes through a fixed key, so the map hashes them
  // again with a key of this process.
  struct KeyHasher {
    std::size_t operator()(const CacheKey& key) const;
  };
  mutable std::mutex mutex_;
  std::unordered_map<CacheKey, std::optional<std::any>, KeyHasher> entries_;
};

template <typename T, typename Compute>
std::optional<T> cache_get_or_insert(InterpObjectCache& cache, const CacheKey& key, Compute&& compute) {
  return cache.get_or_insert<T>(key, std::forward<Compute>(compute));
}

}  // namespace tovrin::interpret
