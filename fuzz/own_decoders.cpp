// Fuzzes the program's own small-format decoders through decode_image under
// tight limits: the first byte picks the format, the rest is the file.
#include "decode_check.hpp"

#include <span>

namespace {

using namespace varnosta::image;

constexpr ImageFormat formats[] = {ImageFormat::Pnm, ImageFormat::Xpm,  ImageFormat::Pcx,
                                   ImageFormat::Iff, ImageFormat::Dds,  ImageFormat::Fits,
                                   ImageFormat::Dpx, ImageFormat::Cineon, ImageFormat::Dicom};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const ImageFormat format = formats[data[0] % std::size(formats)];
  fuzz_image::check_decoded(
      decode_image(format, std::span<const std::uint8_t>(data + 1, size - 1), fuzz_image::tight_limits((data[0] & 0x80) != 0)));
  return 0;
}
