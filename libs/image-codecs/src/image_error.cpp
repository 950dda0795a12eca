/*
 * Builds the error values of the image codecs and turns them into text. Each constructor fixes the
 * kind, and fmt_image_error picks the wording from it, adding the format's name for unsupported,
 * malformed and failed-encode errors.
 */
#include "image-codecs/image_error.hpp"

#include <fmt/format.h>

namespace varnosta::image {

// Png only fills the format field: fmt_image_error does not print the format for this kind, nor
// for limit and invalid-image errors.
ImageError image_error_unrecognized() { return ImageError{ImageErrorKind::Unrecognized, ImageFormat::Png, {}}; }

ImageError image_error_unsupported(ImageFormat format, std::string_view text) {
  return ImageError{ImageErrorKind::Unsupported, format, std::string(text)};
}

ImageError image_error_new(ImageFormat format, std::string_view text) {
  return ImageError{ImageErrorKind::Malformed, format, std::string(text)};
}

// Takes the text by value and moves it, where image_error_new copies a view; both give the same
// kind.
ImageError image_error_from_string(ImageFormat format, std::string text) {
  return ImageError{ImageErrorKind::Malformed, format, std::move(text)};
}

ImageError image_error_limit(std::string text) {
  return ImageError{ImageErrorKind::LimitExceeded, ImageFormat::Png, std::move(text)};
}

ImageError image_error_encode(ImageFormat format, std::string text) {
  return ImageError{ImageErrorKind::EncodeFailed, format, std::move(text)};
}

ImageError image_error_invalid(std::string text) {
  return ImageError{ImageErrorKind::InvalidImage, ImageFormat::Png, std::move(text)};
}

std::string fmt_image_error(const ImageError& error) {
  switch (error.kind) {
    case ImageErrorKind::Unrecognized: return "unrecognized image format";
    case ImageErrorKind::Unsupported: return fmt::format("{}: {}", format_name(error.format), error.message);
    case ImageErrorKind::Malformed:
      return fmt::format("{}: malformed data: {}", format_name(error.format), error.message);
    case ImageErrorKind::LimitExceeded: return "limit exceeded: " + error.message;
    case ImageErrorKind::EncodeFailed:
      return fmt::format("{}: encode failed: {}", format_name(error.format), error.message);
    case ImageErrorKind::InvalidImage: return "invalid image: " + error.message;
  }
  // Reached when kind holds a value outside the cases above, since the switch has no default.
  return "unrecognized image format";
}

}  // namespace varnosta::image
