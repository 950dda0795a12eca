// Fuzzes the PNG route of decode_image under tight limits; what decodes is
// encoded again and must decode back to the same pixels.
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

}  // namespace

// The input's last two bytes double as settings while remaining part of the PNG data, so the file
// is decoded whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  DecodeLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, false};
  limits.keep_orientation = size > 0 && (data[size - 1] & 1) != 0;
  auto image = decode_image(ImageFormat::Png, bytes, limits);
  if (!image) {
    check(image.error().kind != ImageErrorKind::Unrecognized);
    return 0;
  }
  // Widening the width first keeps the product from overflowing 32 bits.
  check(image->pixels().size() == std::size_t{image->width()} * image->height() * image->bytes_per_pixel());
  // Larger images, beyond for example 256 by 256, skip the round trip to keep runs short.
  if (std::size_t{image->width()} * image->height() > 65536) return 0;
  EncodeOptions options;
  // A knob of 45 gives compression 1, interlacing on and stereo mode 5 % 3 = 2.
  const std::uint8_t knob = size > 1 ? data[size - 2] : 0;
  options.png_compression = knob & 3;
  options.interlaced = (knob & 4) != 0;
  options.stereo_mode = (knob >> 3) % 3;
  auto encoded = encode_image(*image, ImageFormat::Png, options);
  check(encoded.has_value());
  // The second decode must not turn the pixels again, or the comparison could fail.
  limits.keep_orientation = true;
  auto back = decode_image(ImageFormat::Png, *encoded, limits);
  check(back.has_value());
  check(back->width() == image->width() && back->height() == image->height());
  check(std::ranges::equal(back->pixels(), image->pixels()));
  return 0;
}
