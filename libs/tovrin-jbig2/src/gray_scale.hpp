#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap.hpp"

// Gray-scale image decoding (T.88 Annex C.5): bit-planes of generic
// regions, Gray-coded, most significant first.
namespace tovrin::jbig2 {

struct GrayScaleParams {
  bool mmr = false;
  const Jbig2Bitmap* skip = nullptr;  // GSKIP when GSUSESKIP is set
  std::uint32_t bpp = 0;              // GSBPP
  std::uint32_t width = 0;            // GSW
  std::uint32_t height = 0;           // GSH
  std::uint8_t gs_template = 0;
  std::span<const std::uint8_t> data;
};

// The GSW × GSH gray values, row by row.
Result<std::vector<std::uint32_t>> decode_gray_scale_image(const GrayScaleParams& params,
                                                           std::vector<std::uint8_t>& contexts);

}  // namespace tovrin::jbig2
