#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/image_format.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace varnosta::image {

// Decodes a whole raster file held in memory, of a format the caller has
// recognised (detect_image_format), into one upright image with its
// metadata. Stateless; keeps no reference to the bytes.
std::expected<DecodedImage, ImageError> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                                                     const DecodeLimits& limits);

}  // namespace varnosta::image
