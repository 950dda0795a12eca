#pragma once

#include <cstdint>

#include "bitmap.hpp"
#include "reader.hpp"

namespace tovrin::jbig2 {

// The region segment information field that starts every region segment.
struct RegionSegmentInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  CombinationOperator op = CombinationOperator::Or;
  bool colour_extension = false;
};

// Reads the 17 bytes at the reader's position.
inline Result<RegionSegmentInfo> parse_region_segment_info(Jbig2Reader& reader) {
  if (reader.bytes_left() < 17) return fail(errors::unexpected_end);
  RegionSegmentInfo info;
  info.width = *reader.u32();
  info.height = *reader.u32();
  info.x = *reader.u32();
  info.y = *reader.u32();
  const std::uint8_t flags = *reader.u8();
  if ((flags & 7) > 4 || (flags & 0xF0) != 0) return fail(errors::invalid_combination_operator);
  info.op = static_cast<CombinationOperator>(flags & 7);
  info.colour_extension = (flags & 8) != 0;
  return info;
}

// Where a region's bitmap goes on the page: coordinates above the largest
// signed 32-bit value are held there (entirely off the page).
inline std::int32_t page_coordinate(std::uint32_t v) {
  return static_cast<std::int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFFu : v);
}

}  // namespace tovrin::jbig2
