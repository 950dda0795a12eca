// Fuzzes decode_jpeg under the limits of a caller with little room: 2^22
// pixels and 64 MiB. The input's length picks the Adobe transform the
// metadata reader would pass, so the seeds stay plain JPEG files.
#include "jpeg/jpeg.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::jpeg;
  const JpegLimits limits{std::uint64_t{1} << 22, std::uint64_t{64} << 20};
  const bool adobe_present = size % 2 == 1;
  const auto adobe_transform = static_cast<std::uint8_t>(size / 2 % 3);
  const auto result = decode_jpeg(std::span(data, size), limits, adobe_present, adobe_transform);
  if (!result) return 0;
  const JpegImage& image = *result;
  check(image.components == 1 || image.components == 3 || image.components == 4);
  check(std::uint64_t{image.width} * image.height <= limits.max_pixels);
  const std::size_t count = std::size_t{image.width} * image.height * image.components;
  std::visit([&](const auto& samples) { check(samples.size() == count); }, image.samples);
  return 0;
}
