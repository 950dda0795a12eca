#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arithmetic_decoder.hpp"
#include "bitmap.hpp"
#include "region_info.hpp"

// Generic region decoding (T.88 6.2): the arithmetic templates with typical
// prediction, and MMR.
namespace tovrin::jbig2 {

// An adaptive template pixel, relative to the pixel being decoded.
struct AdaptivePixel {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const AdaptivePixel&, const AdaptivePixel&) = default;
};

struct GenericRegionParams {
  RegionSegmentInfo info;
  bool mmr = false;
  std::uint8_t gb_template = 0;
  bool tpgdon = false;
  std::array<AdaptivePixel, 4> at{};
  std::span<const std::uint8_t> data;  // the coded data
};

// The number of contexts of a generic template.
inline std::size_t generic_context_count(unsigned gb_template) {
  return gb_template == 0 ? 65536 : gb_template == 1 ? 8192 : 1024;
}

// Reads the adaptive pixels of a generic template (four for template 0,
// one otherwise) and checks that each lies before the current pixel.
Result<std::array<AdaptivePixel, 4>> parse_adaptive_pixels(Jbig2Reader& reader,
                                                           unsigned gb_template);

// The data header of a generic region segment; with `unknown_length` the
// data ends with a 4-byte row count.
Result<GenericRegionParams> parse_generic_region_header(std::span<const std::uint8_t> data,
                                                        bool unknown_length);

// T.88 6.2.5 with the arithmetic decoder into `target` (all 0 on entry),
// with the skip bitmap when one is given (gray-scale images).
void decode_generic_template(Jbig2Bitmap& target, ArithmeticDecoder& decoder,
                             std::span<std::uint8_t> contexts, unsigned gb_template, bool tpgdon,
                             const std::array<AdaptivePixel, 4>& at,
                             const Jbig2Bitmap* skip = nullptr);

// T.6 decoding of `data` into `target` (all 0; its width and height give
// the columns and rows); the number of bytes used, an ending EOFB included.
Result<std::size_t> decode_mmr_region(Jbig2Bitmap& target, std::span<const std::uint8_t> data);

// A whole generic region into a given bitmap of the region's size, or into
// a new one.
Status decode_generic_region_into(const GenericRegionParams& params, Jbig2Bitmap& target,
                                  std::vector<std::uint8_t>& contexts);
Result<Jbig2Bitmap> decode_generic_region(const GenericRegionParams& params,
                                          std::vector<std::uint8_t>& contexts);

}  // namespace tovrin::jbig2
