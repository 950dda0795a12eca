#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin::syntax {

// The colour model of a JPEG frame as the decoder sees it.
enum class JpegModel : std::uint8_t { Gray, YCbCr, Rgb, Cmyk, Ycck, Unknown };

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  JpegModel model = JpegModel::Unknown;
};

struct JpegPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  std::vector<std::uint8_t> samples;  // interleaved, 8 bits
};

// The JPEG decoder behind the DCT filter. Every decoder error ends the call
// with nothing; its messages are not shown.
std::optional<JpegHeader> jpeg_read_header(ByteView data, std::uint32_t max_side);
// Decodes with the output model given (Unknown: the frame's components as
// stored), at 1 / `reduction` of the frame's size each way (1, 2, 4 or 8:
// the codec's own scaled transform; each side rounded up).
std::optional<JpegPixels> jpeg_decode(ByteView data, JpegModel output, std::uint32_t max_side,
                                      unsigned reduction = 1);

}  // namespace tovrin::syntax
