/*
 * Serialises JBIG2 segment headers and shared data fields, with multi-byte values big-endian. A
 * segment's data is built in full first, since append_jbig2_segment writes its length ahead of it.
 * All the writers append, so the order of calls is the order of the fields in the stream.
 */
#include "jbig2_segments.hpp"

namespace varnosta::codecs::jbig2 {

void append_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void append_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

Bytes jbig2_page_information(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  // Four 32-bit fields, one flag byte and one 16-bit field make 19 bytes.
  out.reserve(19);
  append_u32(out, width);
  append_u32(out, height);
  append_u32(out, 0);  // X resolution unknown
  append_u32(out, 0);  // Y resolution unknown
  out.push_back(0x01);  // eventually lossless, default pixel 0, combination OR
  append_u16(out, 0);   // not striped
  return out;
}

void append_jbig2_segment(Bytes& out, std::uint32_t number, std::uint8_t type,
                          std::span<const ReferredSegment> referred, bool retain,
                          std::span<const std::uint8_t> data) {
  append_u32(out, number);
  out.push_back(type & 0x3F);  // page association in one byte, no deferred non-retain
  const std::size_t count = referred.size() < 4 ? referred.size() : 4;
  // The count sits in the top three bits, this segment's own retain flag in bit 0 and those of the
  // referred segments from bit 1. One retained referral gives 0x20 | 0x02 = 0x22.
  std::uint8_t flags = static_cast<std::uint8_t>(count << 5);
  if (retain) flags |= 0x01;
  for (std::size_t j = 0; j < count; ++j) {
    if (referred[j].retain) flags |= static_cast<std::uint8_t>(1u << (j + 1));
  }
  out.push_back(flags);
  for (std::size_t j = 0; j < count; ++j) out.push_back(referred[j].number);
  out.push_back(1);  // page 1
  append_u32(out, data.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void append_region_information(Bytes& out, std::uint32_t width, std::uint32_t height,
                               std::uint32_t x, std::uint32_t y) {
  append_u32(out, width);
  append_u32(out, height);
  append_u32(out, x);
  append_u32(out, y);
  out.push_back(0);  // external combination operator OR
}

void append_nominal_at_pixels(Bytes& out) {
  // Signed x, y pairs in two's complement: 0xFD, 0xFF is (-3, -1).
  for (const std::uint8_t b : {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE}) out.push_back(b);
}

Bytes generic_region_segment_data(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                  std::uint32_t y, std::span<const std::uint8_t> code) {
  Bytes out;
  // 17 bytes of region information, 1 of flags and 8 of adaptive pixels precede the code.
  out.reserve(26 + code.size());
  append_region_information(out, width, height, x, y);
  // The flag declares typical prediction, so the code must come from code_generic_region with that
  // option on; otherwise a decoder would read pixels as SLTP decisions.
  out.push_back(0x08);  // MMR 0, GBTEMPLATE 0, TPGDON 1
  append_nominal_at_pixels(out);
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

}  // namespace varnosta::codecs::jbig2
