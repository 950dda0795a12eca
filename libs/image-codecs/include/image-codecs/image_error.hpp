#pragma once

#include "image-codecs/image_format.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnosta::image {

enum class ImageErrorKind : std::uint8_t {
  Unrecognized = 0,  // the leading bytes match no known format
  Unsupported = 1,   // recognised, but this build or this decoder refuses it
  Malformed = 2,     // the file breaks the rules of its format
  LimitExceeded = 3, // a limit of DecodeLimits or a decoder's own bound
  EncodeFailed = 4,  // an encoder could not write the image
  InvalidImage = 5,  // the image itself is unusable, whatever the file
};

// The one error of the image library. `format` counts for Unsupported,
// Malformed and EncodeFailed; `message` for every kind but Unrecognized.
struct ImageError {
  ImageErrorKind kind = ImageErrorKind::Unrecognized;
  ImageFormat format = ImageFormat::Png;
  std::string message;

  bool operator==(const ImageError&) const = default;
};

ImageError image_error_unrecognized();
ImageError image_error_unsupported(ImageFormat format, std::string_view text);
// A Malformed error.
ImageError image_error_new(ImageFormat format, std::string_view text);
ImageError image_error_from_string(ImageFormat format, std::string text);
ImageError image_error_limit(std::string text);
ImageError image_error_encode(ImageFormat format, std::string text);
ImageError image_error_invalid(std::string text);

// The one-line display text: "Jpeg: malformed data: ...", "limit exceeded: ...".
std::string fmt_image_error(const ImageError& error);

}  // namespace varnosta::image
