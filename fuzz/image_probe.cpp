// Fuzzes the header-only size probe; a size it answers must be one the
// decoder agrees with whenever the image is small enough to decode here.
#include "image-codecs/decode_image.hpp"
#include "image-codecs/probe_image_size.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::image;
  if (size > (1 << 20)) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto probed = probe_image_size(bytes);
  if (!probed) return 0;
  if (probed->width == 0 || probed->height == 0) std::abort();
  if (std::uint64_t{probed->width} * probed->height > (1U << 20)) return 0;
  const DecodeLimits limits{std::uint64_t{1} << 20, std::uint64_t{32} << 20, 4096, 4096, false};
  const auto image = decode_image(*detect_image_format(bytes), bytes, limits);
  if (image && (image->width() != probed->width || image->height() != probed->height)) std::abort();
  return 0;
}
