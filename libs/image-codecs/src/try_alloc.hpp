#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varnosta::image {

// A buffer reserved without letting a failed allocation end the process.
inline bool try_reserve(std::vector<std::uint8_t>& v, std::size_t n) {
  try {
    v.reserve(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

inline std::optional<std::vector<std::uint8_t>> try_zeroed(std::size_t n) {
  std::vector<std::uint8_t> v;
  if (!try_reserve(v, n)) return std::nullopt;
  v.resize(n);
  return v;
}

}  // namespace varnosta::image
