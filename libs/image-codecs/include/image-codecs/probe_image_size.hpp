#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace varnosta::image {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The limits the probe opens decoders with; callers that decode when the
// probe cannot answer use them too.
DecodeLimits probe_limits();

// The displayed size of an image from its header alone (width and height
// swapped when its Exif orientation turns it a quarter), for GIF, BMP, TGA,
// ICO, QOI, Radiance HDR, WebP and OpenEXR. Other formats answer Unsupported
// "no header-only size probe": the caller decodes them instead.
std::expected<ImageSize, ImageError> probe_image_size(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::image
