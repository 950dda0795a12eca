// Fuzzes TIFF page decoding under small limits, through decode_image (the
// main page, turned upright) and directly by a page index from the input.
#include "image-codecs/decode_image.hpp"
#include "image-codecs/tiff.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace varnosta::image;

void check_image(const DecodedImage& image) {
  const std::size_t pixels = std::size_t{image.width()} * image.height();
  check(image.pixels().size() == pixels * image.bytes_per_pixel());
  for (const ExtraSamplePlane& plane : image.metadata.extra_planes) {
    check(plane.samples.size() == pixels * sample_bytes(image.sample_type()));
    check(plane.kind <= 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const DecodeLimits limits{std::uint64_t{1} << 20, std::uint64_t{16} << 20, 2048, 2048, false};
  const auto routed = decode_image(ImageFormat::Tiff, bytes, limits);
  if (routed) check_image(*routed);
  if (size > 0 && data[size - 1] < 8) {
    const auto page = decode_tiff(bytes, data[size - 1], limits);
    if (page) check_image(*page);
  }
  return 0;
}
