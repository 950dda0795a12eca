#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace varnosta::image {

// The last step of every decode: checks the image against the limits and,
// unless `limits.keep_orientation` is set, turns the pixels, the extra planes
// and the resolution upright by the Exif/TIFF orientation (1 to 8), and sets
// the orientation kept in Exif and XMP to 1.
std::expected<DecodedImage, ImageError> finish_decoded_image(DecodedImage image, std::uint16_t orientation,
                                                             const DecodeLimits& limits);

// For output row `row`, the source pixel index of its first pixel and the
// step to the next pixel of the row.
std::pair<std::int64_t, std::int64_t> orientation_source_index(std::uint16_t orientation, std::uint64_t width,
                                                               std::uint64_t height, std::uint64_t row);

// The pixels turned by `orientation`; the output is `output_width` pixels
// wide and has the source's length.
std::expected<std::vector<std::uint8_t>, ImageError> orient_pixels(std::span<const std::uint8_t> pixels,
                                                                   std::uint32_t bytes_per_pixel,
                                                                   std::uint16_t orientation, std::uint32_t width,
                                                                   std::uint32_t height, std::uint32_t output_width);

// Zero-filled buffers whose reservation failure is a LimitExceeded error.
std::expected<std::vector<std::uint8_t>, ImageError> alloc_orient_buffer(std::size_t length);
std::expected<std::vector<std::uint8_t>, ImageError> alloc_image_buffer(std::size_t length);

}  // namespace varnosta::image
