#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Bounds-checked integer reads from file bytes in either byte order.
namespace varnosta::image::tiff_bytes {

// The `size`-byte unsigned value at `position`, or nothing when it does not
// lie wholly inside the bytes.
inline std::optional<std::uint64_t> read_uint(std::span<const std::uint8_t> bytes, std::uint64_t position,
                                              unsigned size, bool little_endian) {
  if (position > bytes.size() || bytes.size() - position < size) return std::nullopt;
  const std::uint8_t* p = bytes.data() + position;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    const unsigned at = little_endian ? size - 1 - i : i;
    v = v << 8 | p[at];
  }
  return v;
}

// The size of one value of an unsigned integer field type (BYTE, SHORT,
// LONG, IFD, LONG8, IFD8), or 0 for every other type.
inline unsigned uint_type_size(std::uint16_t type) {
  switch (type) {
    case 1: return 1;
    case 3: return 2;
    case 4: case 13: return 4;
    case 16: case 18: return 8;
    default: return 0;
  }
}

// `v` as `size` bytes in the byte order.
inline void write_uint(std::uint8_t* out, std::uint64_t v, unsigned size, bool little_endian) {
  for (unsigned i = 0; i < size; ++i) {
    const unsigned shift = little_endian ? 8 * i : 8 * (size - 1 - i);
    out[i] = static_cast<std::uint8_t>(v >> shift);
  }
}

}  // namespace varnosta::image::tiff_bytes
