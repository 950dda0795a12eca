// Fuzzes the general-codec route of decode_image (GIF, BMP, TGA, ICO, QOI
// and Radiance HDR) under tight limits: the first byte picks the format.
#include "decode_check.hpp"

#include <span>

namespace {

using namespace varnosta::image;

constexpr ImageFormat formats[] = {ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tga,
                                   ImageFormat::Ico, ImageFormat::Qoi, ImageFormat::Hdr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  fuzz_image::check_decoded(decode_image(formats[data[0] % std::size(formats)],
                                         std::span<const std::uint8_t>(data + 1, size - 1), fuzz_image::tight_limits()));
  return 0;
}
