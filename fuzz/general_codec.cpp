// Fuzzes the general-codec route of decode_image (GIF, BMP, TGA, ICO, QOI
// and Radiance HDR) under tight limits: the first byte picks the format.
#include "image-codecs/decode_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

constexpr ImageFormat formats[] = {ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tga,
                                   ImageFormat::Ico, ImageFormat::Qoi, ImageFormat::Hdr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const ImageFormat format = formats[data[0] % std::size(formats)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const DecodeLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, false};
  auto image = decode_image(format, bytes, limits);
  if (!image) {
    if (image.error().kind == ImageErrorKind::Unrecognized) std::abort();
    return 0;
  }
  if (image->pixels().size() != std::size_t{image->width()} * image->height() * image->bytes_per_pixel()) std::abort();
  return 0;
}
