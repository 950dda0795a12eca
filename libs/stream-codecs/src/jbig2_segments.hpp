#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Writers of the JBIG2 segment headers and the parts of segment data that
// several segment types share (T.88 7.2, 7.4.1, 7.4.8).
namespace varnosta::codecs::jbig2 {

using Bytes = std::vector<std::uint8_t>;

enum SegmentType : std::uint8_t {
  symbol_dictionary = 0,
  immediate_lossless_text_region = 7,
  immediate_lossless_generic_region = 39,
  page_information = 48,
};

struct ReferredSegment {
  std::uint8_t number = 0;
  bool retain = false;
};

void append_u16(Bytes& out, std::uint16_t v);
void append_u32(Bytes& out, std::uint32_t v);

// Page information data (19 bytes): size, no resolution, eventually
// lossless, default pixel 0, combination OR, no striping.
Bytes jbig2_page_information(std::uint32_t width, std::uint32_t height);

// A segment header for page 1 followed by the data. At most four referred-to
// segments.
void append_jbig2_segment(Bytes& out, std::uint32_t number, std::uint8_t type,
                          std::span<const ReferredSegment> referred, bool retain,
                          std::span<const std::uint8_t> data);

// Region segment information (17 bytes), external combination OR.
void append_region_information(Bytes& out, std::uint32_t width, std::uint32_t height,
                               std::uint32_t x, std::uint32_t y);

// The nominal adaptive pixels of template 0: (3, -1), (-3, -1), (2, -2), (-2, -2).
void append_nominal_at_pixels(Bytes& out);

// Data of an immediate generic region: MQ coded, template 0, typical
// prediction on, nominal adaptive pixels.
Bytes generic_region_segment_data(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                  std::uint32_t y, std::span<const std::uint8_t> code);

}  // namespace varnosta::codecs::jbig2
