#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/tiff.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace base {
class DataPool;
}

// YCbCr pages to RGB, with the page's own YCbCrCoefficients and
// ReferenceBlackWhite, through per-page tables.
namespace varnosta::image {

struct YCbCrParams {
  double y_black = 0, y_white = 255, cb_black = 128, cb_white = 255, cr_black = 128, cr_white = 255;
  double luma_red = 0.299, luma_green = 0.587, luma_blue = 0.114;
};

struct YCbCrConverter {
  std::vector<double> y, cr_red, cr_green, cb_green, cb_blue;
  double max = 255;
};

// Nothing for a page that is not YCbCr; never fails otherwise.
std::optional<YCbCrParams> read_ycbcr_params(bool is_ycbcr, const TiffHeader& header, const TiffDirectory& page,
                                             std::uint64_t compression, SampleType output);
YCbCrConverter build_ycbcr_converter(const YCbCrParams& params, std::uint32_t max);
std::array<std::uint32_t, 3> ycbcr_to_rgb_pixel(const YCbCrConverter& converter, std::uint32_t y, std::uint32_t cb,
                                                std::uint32_t cr);
// Converts the first three samples of every whole pixel in place, in jobs of
// 16,384 pixels on `pool`. Only U8 and U16 samples are converted.
void convert_ycbcr_pixels(const YCbCrParams& params, std::span<std::uint8_t> pixels, std::uint32_t channels,
                          SampleType type, base::DataPool& pool);

}  // namespace varnosta::image
