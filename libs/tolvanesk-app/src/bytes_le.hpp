/*
 * Writes and reads fixed-width integers lowest byte first, whatever the host's byte order, so
 * 0x01020304 becomes 04 03 02 01. The u functions append, while the put functions overwrite bytes
 * that must already exist, as they check no bounds.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Little-endian numbers of the asset pack.
namespace tolvanesk::app::le {

inline void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_u32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void put_u64(std::span<std::uint8_t> out, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> in, std::size_t at) {
  // Testing at first keeps the unsigned subtraction from wrapping; exactly 4 bytes left is enough,
  // 3 gives nothing.
  if (at > in.size() || in.size() - at < 4) return std::nullopt;
  std::uint32_t v = 0;
  // Widening before the shift keeps the byte from being shifted as a signed int.
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}

inline std::optional<std::uint64_t> read_u64(std::span<const std::uint8_t> in, std::size_t at) {
  if (at > in.size() || in.size() - at < 8) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace tolvanesk::app::le
