#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// SipHash-1-3 with a 128-bit key: the keyed hash of every table whose keys
// come from a file, so that a hostile file cannot make lookups quadratic.
namespace base {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  friend bool operator==(const SipKey&, const SipKey&) = default;
};

std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> data);

// SipHash-2-4, the same machinery with the reference rounds; lets tests
// check the implementation against the published vectors.
std::uint64_t siphash24_for_testing(const SipKey& key, std::span<const std::uint8_t> data);

// A fresh key for a new table: drawn from a per-thread generator seeded from
// the operating system and varied for every call.
SipKey random_sip_key();

// A hasher for unordered containers of byte strings. Keys are hashed as their
// length (8 bytes, little-endian) followed by their bytes.
struct SipHasher {
  SipKey key;
  std::size_t operator()(std::string_view bytes) const;
};

}  // namespace base
