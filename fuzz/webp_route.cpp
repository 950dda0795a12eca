// Fuzzes the WebP route of decode_image under tight limits.
#include "decode_check.hpp"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  fuzz_image::check_decoded(varnosta::image::decode_image(varnosta::image::ImageFormat::WebP,
                                                          std::span<const std::uint8_t>(data, size), fuzz_image::tight_limits()));
  return 0;
}
