#pragma once

// What the library's own JPEG decoder answers, in the image library's
// terms: for the callers that run decode_jpeg themselves with limits of
// their own, and for the JPEG route of decode_image.

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/image_error.hpp"
#include "jpeg/jpeg.hpp"

#include <expected>

namespace varnosta::image {

// The ImageError of the same kind: Malformed and Unsupported for Jpeg,
// LimitExceeded, with the decoder's message.
ImageError image_error_from_jpeg(const jpeg::JpegError& error);

// Gray, Rgb or Cmyk for 1, 3 or 4 components; U8, or U16 (native byte
// order) for 12-bit samples. The samples are moved, not copied, when 8-bit.
std::expected<DecodedImage, ImageError> decoded_image_from_jpeg(jpeg::JpegImage image);

}  // namespace varnosta::image
