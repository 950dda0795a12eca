// Fuzzes the WebP route of decode_image under tight limits.
#include "image-codecs/decode_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::image;
  if (size > (1 << 20)) return 0;
  const DecodeLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20, 4096, 4096, false};
  auto image = decode_image(ImageFormat::WebP, std::span<const std::uint8_t>(data, size), limits);
  if (image && image->pixels().size() != std::size_t{image->width()} * image->height() * image->bytes_per_pixel()) {
    std::abort();
  }
  return 0;
}
