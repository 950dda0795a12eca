#pragma once

#include "image-codecs/decode_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What the decode fuzz targets check of every outcome, under their limits.
namespace fuzz_image {

inline varnosta::image::DecodeLimits tight_limits(bool keep_orientation = false) {
  return varnosta::image::DecodeLimits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, keep_orientation};
}

// A decoder names a format in its errors; an image holds exactly its pixels.
inline void check_decoded(const std::expected<varnosta::image::DecodedImage, varnosta::image::ImageError>& image) {
  if (!image) {
    if (image.error().kind == varnosta::image::ImageErrorKind::Unrecognized) std::abort();
    return;
  }
  if (image->pixels().size() != std::size_t{image->width()} * image->height() * image->bytes_per_pixel()) std::abort();
}

}  // namespace fuzz_image
