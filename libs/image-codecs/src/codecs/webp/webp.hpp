#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::image {

// What opening a WebP file tells before any pixel is decoded.
struct WebPOpened {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ChannelLayout layout = ChannelLayout::Rgb;
  bool animated = false;
};

// Reads the container and the image's features and checks them against the
// limits and the file's length.
std::expected<WebPOpened, ImageError> open_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// width x height x channels, when it fits the address range.
std::optional<std::size_t> webp_pixel_bytes(const WebPOpened& opened);

// The payload of the EXIF chunk, when there is one of at most `max_size` bytes.
std::optional<std::vector<std::uint8_t>> webp_exif_chunk(std::span<const std::uint8_t> bytes, std::uint64_t max_size);

}  // namespace varnosta::image
