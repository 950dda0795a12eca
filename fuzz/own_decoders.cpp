// Fuzzes the program's own small-format decoders through decode_image under
// tight limits: the first byte picks the format, the rest is the file.
#include "image-codecs/decode_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

constexpr ImageFormat formats[] = {ImageFormat::Pnm,  ImageFormat::Xpm, ImageFormat::Pcx,
                                   ImageFormat::Iff,  ImageFormat::Dds, ImageFormat::Fits,
                                   ImageFormat::Dpx,  ImageFormat::Cineon, ImageFormat::Dicom};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const ImageFormat format = formats[data[0] % std::size(formats)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  DecodeLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, (data[0] & 0x80) != 0};
  auto image = decode_image(format, bytes, limits);
  if (!image) {
    if (image.error().kind == ImageErrorKind::Unrecognized) std::abort();
    return 0;
  }
  if (image->pixels().size() != std::size_t{image->width()} * image->height() * image->bytes_per_pixel()) std::abort();
  return 0;
}
