#pragma once

#include "base/siphash.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovrin::syntax {

// The key of every hash table of this layer whose keys come from a file,
// drawn once per process.
const base::SipKey& process_sip_key();

inline std::size_t hash_bytes(std::string_view bytes) {
  return static_cast<std::size_t>(base::siphash13(
      process_sip_key(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

inline std::size_t hash_u64(std::uint64_t value) {
  std::uint8_t buf[8];
  std::memcpy(buf, &value, 8);
  return static_cast<std::size_t>(base::siphash13(process_sip_key(), buf));
}

// A transparent hasher of byte strings for unordered containers.
struct KeyedStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return hash_bytes(s); }
};

}  // namespace tovrin::syntax
