#pragma once

#include "image-codecs/encode_image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::image::png_encoder {

// A run of rows [first, end) filtered and deflated as one piece of a zlib
// stream: raw deflate, the number of filtered bytes it covers and their
// Adler-32.
struct PngBand {
  std::vector<std::uint8_t> deflated;
  std::uint64_t filtered_bytes = 0;
  std::uint32_t adler = 1;
};

// `pixels` holds big-endian samples, `row_bytes` to a row.
std::optional<PngBand> compress_png_band(std::span<const std::uint8_t> pixels, std::size_t row_bytes,
                                         std::size_t bytes_per_pixel, std::size_t first, std::size_t end, int level,
                                         bool last);

// A zlib stream as IDAT chunks of at most `max_chunk` bytes each.
void write_idat_chunks(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream,
                       std::size_t max_chunk = std::size_t{1} << 30);

// encode_png with the number of compression threads fixed (0: the machine's).
std::expected<std::vector<std::uint8_t>, ImageError> encode_png_with_threads(const DecodedImage& image,
                                                                             SampleType sample_type,
                                                                             ChannelLayout layout,
                                                                             const EncodeOptions& options,
                                                                             unsigned threads);

}  // namespace varnosta::image::png_encoder
