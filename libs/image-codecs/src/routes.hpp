#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <span>

// The routes of decode_image, one per format family. Each gives the image as
// its decoder built it; the dispatcher's tail adds resolution and orientation.
namespace varnosta::image {

std::expected<DecodedImage, ImageError> decode_png_route(std::span<const std::uint8_t> bytes,
                                                         const DecodeLimits& limits);
std::expected<DecodedImage, ImageError> decode_jpeg_route(std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits);
// The main page, as stored; the tail turns it by the page's Orientation.
std::expected<DecodedImage, ImageError> decode_tiff_route(std::span<const std::uint8_t> bytes,
                                                          const DecodeLimits& limits);

}  // namespace varnosta::image
