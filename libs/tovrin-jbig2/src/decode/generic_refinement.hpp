#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arithmetic_decoder.hpp"
#include "bitmap.hpp"
#include "decode/generic.hpp"
#include "region_info.hpp"

// Generic refinement region decoding (T.88 6.3).
namespace tovrin::jbig2 {

struct RefinementRegionHeader {
  RegionSegmentInfo info;
  std::uint8_t gr_template = 0;
  bool tpgron = false;
  std::array<AdaptivePixel, 2> at{};  // GRAT1 (region), GRAT2 (reference); template 0 only
  std::span<const std::uint8_t> data;
};

inline std::size_t refinement_context_count(unsigned gr_template) {
  return gr_template == 0 ? 8192 : 1024;
}

Result<RefinementRegionHeader> parse_refinement_region_header(std::span<const std::uint8_t> data);

// Fills `region` (all 0 on entry) as a refinement of `reference` offset by
// (dx, dy); the contexts and the decoder carry on from their state.
void decode_generic_refinement(ArithmeticDecoder& decoder, std::span<std::uint8_t> contexts,
                               Jbig2Bitmap& region, const Jbig2Bitmap& reference, std::int32_t dx,
                               std::int32_t dy, unsigned gr_template,
                               const std::array<AdaptivePixel, 2>& at, bool tpgron);

// One refinement region segment into the region bitmap made for it; a
// reference narrower or lower than the region is "invalid dimension value".
Status decode_refinement_region(const RefinementRegionHeader& header,
                                const Jbig2Bitmap& reference, Jbig2Bitmap& region,
                                std::vector<std::uint8_t>& contexts);

}  // namespace tovrin::jbig2
