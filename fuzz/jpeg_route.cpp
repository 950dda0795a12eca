// Fuzzes the JPEG route of decode_image under tight limits; what decodes is
// encoded again, with its metadata, and must decode again.
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  DecodeLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, false};
  auto image = decode_image(ImageFormat::Jpeg, bytes, limits);
  if (!image) {
    check(image.error().kind != ImageErrorKind::Unrecognized);
    return 0;
  }
  check(image->pixels().size() == std::size_t{image->width()} * image->height() * image->bytes_per_pixel());
  if (std::size_t{image->width()} * image->height() > 65536) return 0;
  EncodeOptions options;
  const std::uint8_t knob = size > 0 ? data[size - 1] : 0;
  options.jpeg_mode = knob % 3;
  options.chroma_subsampling = (knob & 4) != 0;
  options.jpeg_quality = static_cast<std::uint8_t>(knob >> 1);
  auto encoded = encode_image(*image, ImageFormat::Jpeg, options);
  if (!encoded) {
    // Only an ICC profile too large for JPEG segments may be refused.
    check(encoded.error().kind == ImageErrorKind::EncodeFailed);
    return 0;
  }
  auto back = decode_image(ImageFormat::Jpeg, *encoded, limits);
  check(back.has_value());
  return 0;
}
