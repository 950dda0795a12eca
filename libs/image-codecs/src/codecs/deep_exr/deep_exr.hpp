#pragma once

#include "codecs/exr/exr.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// Deep OpenEXR: our own reader of the first deep part's chunks (two passes:
// the sample-count tables, then the sample data) and the front-to-back
// compositing that flattens every pixel's samples.
namespace varnosta::image {

struct DeepExrSamples {
  struct Channel {
    std::string name;
    std::vector<float> values;  // one per sample of the image
  };
  std::vector<Channel> channels;    // in the part's channel order
  std::vector<std::uint64_t> offsets;  // per pixel, row-major, plus a final one
  std::uint32_t width = 0, height = 0;
  bool placed = false;
  std::int32_t offset_x = 0, offset_y = 0;
  std::uint32_t display_width = 0, display_height = 0;
};

std::expected<DeepExrSamples, ImageError> decode_deep_exr(const ExrHeaders& headers,
                                                          std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits);

// Expands one block of deep data to exactly `expected` bytes; `label` starts
// the messages.
std::expected<std::vector<std::uint8_t>, ImageError> decompress_deep_block(ExrCompression compression,
                                                                           std::span<const std::uint8_t> packed,
                                                                           std::uint64_t expected,
                                                                           std::string_view label,
                                                                           std::uint64_t max_alloc);

std::expected<DecodedImage, ImageError> flatten_deep_samples(const DeepExrSamples& samples,
                                                             const DecodeLimits& limits);

}  // namespace varnosta::image
