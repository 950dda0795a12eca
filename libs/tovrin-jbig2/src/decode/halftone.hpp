#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap.hpp"
#include "decode/pattern.hpp"
#include "region_info.hpp"

// Halftone regions (T.88 6.6 and 7.4.5).
namespace tovrin::jbig2 {

struct HalftoneRegionHeader {
  RegionSegmentInfo info;
  bool hmmr = false;
  std::uint8_t htemplate = 0;
  bool henableskip = false;
  CombinationOperator hcombop = CombinationOperator::Or;
  bool hdefpixel = false;
  std::uint32_t hgw = 0;
  std::uint32_t hgh = 0;
  std::int32_t hgx = 0;
  std::int32_t hgy = 0;
  std::uint16_t hrx = 0;
  std::uint16_t hry = 0;
  std::span<const std::uint8_t> data;  // the coded gray-scale image
};

Result<HalftoneRegionHeader> parse_halftone_region_header(std::span<const std::uint8_t> data);

// The bits per gray value for a dictionary of `patterns` patterns.
std::uint32_t halftone_bits_per_pixel(std::size_t patterns);

// The work units a halftone region costs.
std::uint64_t halftone_cost(const HalftoneRegionHeader& header, const PatternDictionary& dict);

// Renders the region into `target` (of the region's size, already filled
// with HDEFPIXEL).
Status render_halftone_region(const HalftoneRegionHeader& header, const PatternDictionary& dict,
                              Jbig2Bitmap& target, std::vector<std::uint8_t>& contexts);

// The region in a new bitmap at its place.
Result<Jbig2Bitmap> decode_halftone_region(const HalftoneRegionHeader& header,
                                           const PatternDictionary& dict,
                                           std::vector<std::uint8_t>& contexts);

}  // namespace tovrin::jbig2
