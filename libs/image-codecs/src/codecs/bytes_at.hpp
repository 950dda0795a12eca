/*
 * Builds integers byte by byte, so the result depends neither on the processor's byte order nor on
 * the pointer's alignment. The 64-bit readers join two 32-bit reads, and u16 and u32 choose the
 * order at run time. The writers copy a value's bytes as they lie in memory.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

// Fixed-width integers at a byte position; the caller has checked that the
// bytes are there.
namespace varnosta::image::bytes_at {

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
// The leading bytes are widened before shifting: as a plain int, 0x80 shifted by 24 would reach
// the sign bit.
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p + 4)} << 32 | le32(p); }
inline std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }
inline std::uint16_t u16(const std::uint8_t* p, bool big) { return big ? be16(p) : le16(p); }
inline std::uint32_t u32(const std::uint8_t* p, bool big) { return big ? be32(p) : le32(p); }

inline float f32_from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Appends native-order samples to a byte buffer.
inline void put_u16(std::uint8_t* out, std::uint16_t v) { std::memcpy(out, &v, 2); }
inline void put_f32(std::uint8_t* out, float v) { std::memcpy(out, &v, 4); }

}  // namespace varnosta::image::bytes_at
