#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Small helpers shared by the codecs: message text, white space, output
// buffers that grow geometrically but never past the step's cap.
namespace varnosta::codecs {

// "0x4f": a byte as 0x and two lower-case hex digits.
inline std::string hex_byte(std::uint8_t b) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "0x";
  out += digits[b >> 4];
  out += digits[b & 0x0F];
  return out;
}

// The six PDF white-space bytes.
inline bool is_codec_whitespace(std::uint8_t b) {
  return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

// Capacity to reserve up front: the estimate, never past the cap.
inline std::size_t initial_capacity(std::uint64_t estimate, std::uint64_t cap) {
  std::uint64_t n = estimate < cap ? estimate : cap;
  // Reserving is a hint; keep it modest so that a large cap alone never
  // allocates much.
  constexpr std::uint64_t most = std::uint64_t{1} << 26;
  return static_cast<std::size_t>(n < most ? n : most);
}

// Makes room for `extra` more bytes in `out`, whose size plus `extra` the
// caller has already checked against `cap`: capacity doubles, up to the cap.
inline void reserve_within_cap(std::vector<std::uint8_t>& out, std::size_t extra,
                               std::uint64_t cap) {
  std::size_t need = out.size() + extra;
  if (need <= out.capacity()) return;
  std::uint64_t grown = std::uint64_t{out.capacity()} * 2;
  if (grown < 4096) grown = 4096;
  if (grown > cap) grown = cap;
  if (grown < need) grown = need;
  out.reserve(static_cast<std::size_t>(grown));
}

}  // namespace varnosta::codecs
