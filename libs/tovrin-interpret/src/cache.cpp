/*
 * Builds 128-bit cache keys by hashing objects, object ids, filter lists and word lists with
 * SipHash-1-3. The keys of these hashes are constants, so equal input gives the same digest in
 * every run. Variable-length parts are preceded by their size. The hash table's own hasher then
 * reduces a digest to a bucket value under a key drawn once per process.
 */
#include "tovrin-interpret/cache.hpp"

#include <bit>
#include <cstring>

namespace tovrin::interpret {

namespace {

constexpr base::SipKey zero_key{};
// Markers that keep the kinds of records apart.
constexpr std::uint64_t identity_marker = 0x6964656e74697479ULL;  // "identity"
constexpr std::uint64_t filters_marker = 0x66696c7465727321ULL;   // "filters!"

void write_bytes(base::Siphash13Writer& w, std::span<const std::uint8_t> bytes) {
  // The length keeps neighbouring fields apart: "ab", "c" and "a", "bc" would otherwise feed the
  // same bytes.
  w.write_u64(bytes.size());
  w.write(bytes);
}

}  // namespace

CacheKey fixed_hash_bytes(std::span<const std::uint8_t> bytes) {
  base::Siphash13Writer w(zero_key);
  write_bytes(w, bytes);
  return w.finish();
}

CacheKey fixed_hash_record(syntax::ObjectId id) {
  base::Siphash13Writer w(zero_key);
  w.write_u64(identity_marker);
  // Going through 32 unsigned bits avoids sign extension, so -1 enters as 0xFFFFFFFF.
  w.write_u64(static_cast<std::uint32_t>(id.number));
  w.write_u64(static_cast<std::uint32_t>(id.generation));
  return w.finish();
}

// Filter order counts, so the same names in another order give another key.
CacheKey fixed_hash_record(std::span<const std::string_view> filters, const CacheKey& content) {
  base::Siphash13Writer w(zero_key);
  w.write_u64(filters_marker);
  w.write_u64(filters.size());
  for (std::string_view f : filters) {
    write_bytes(w, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(f.data()), f.size()));
  }
  w.write_u64(content.lo);
  w.write_u64(content.hi);
  return w.finish();
}

// Still writes a digest count of zero, so both overloads agree when there are no digests.
CacheKey fixed_hash_u64(std::span<const std::uint64_t> words) { return fixed_hash_u64(words, {}); }

CacheKey fixed_hash_u64(std::span<const std::uint64_t> words, std::span<const CacheKey> digests) {
  // A fixed, non-zero key: these digests never meet the object keys.
  base::Siphash13Writer w(base::SipKey{0x736f66746d61736bULL, 0x6b65792d77697468ULL});
  w.write_u64(words.size());
  for (std::uint64_t v : words) w.write_u64(v);
  w.write_u64(digests.size());
  for (const CacheKey& d : digests) {
    w.write_u64(d.lo);
    w.write_u64(d.hi);
  }
  return w.finish();
}

CacheKey object_cache_key(const syntax::SyntaxObject& object) {
  using syntax::SyntaxKind;
  switch (object.kind()) {
    case SyntaxKind::Boolean: {
      const std::uint8_t b = *object.as_bool() ? 1 : 0;
      return fixed_hash_bytes(std::span<const std::uint8_t>(&b, 1));
    }
    case SyntaxKind::Number: {
      // Hashing the double's bits makes 1 and 1.0 share a key, while 0.0 and -0.0 differ.
      const auto bits = std::bit_cast<std::uint64_t>(object.as_number()->as_double());
      std::uint8_t bytes[8];
      // Bytes are laid out lowest first by shifting, so the key does not depend on the host's byte
      // order.
      for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
      return fixed_hash_bytes(std::span<const std::uint8_t>(bytes, 8));
    }
    case SyntaxKind::String: return fixed_hash_bytes(object.as_string()->bytes.bytes());
    case SyntaxKind::Name: return fixed_hash_bytes(object.as_name()->bytes.bytes());
    case SyntaxKind::Array: return fixed_hash_bytes(object.as_array()->body);
    case SyntaxKind::Dict: return fixed_hash_bytes(object.as_dict()->bytes());
    case SyntaxKind::Stream: return fixed_hash_bytes(object.as_stream()->dict.bytes());
    default: break;
  }
  // Kinds without a case share one key, the digest of no input at all.
  base::Siphash13Writer w(zero_key);
  return w.finish();
}

std::size_t InterpObjectCache::KeyHasher::operator()(const CacheKey& key) const {
  // Initialised once and shared by every table, so lookups agree within a process. Bucket values
  // differ between runs and must not be stored.
  static const base::SipKey process_key = base::random_sip_key();
  std::uint8_t bytes[16];
  for (int k = 0; k < 8; ++k) {
    bytes[k] = static_cast<std::uint8_t>(key.lo >> (8 * k));
    bytes[8 + k] = static_cast<std::uint8_t>(key.hi >> (8 * k));
  }
  return static_cast<std::size_t>(base::siphash13(process_key, bytes));
}

}  // namespace tovrin::interpret
