// JPEG 2000 data through the render side's JPX filter, with image hints from
// the first bytes: the decoder keeps to the engine's pixel limit (a small
// file may ask the library for gigabytes), and what it answers is as large
// as the image it describes.
#include "tovrin-syntax/image_filters.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (std::size_t{1} << 20)) return 0;
  using namespace tovrin::syntax;
  SyntaxImageHints hints;
  hints.has_target_size = (data[0] & 1) != 0;
  hints.target_width = static_cast<std::uint32_t>(data[1]) * 8;
  hints.target_height = static_cast<std::uint32_t>(data[2]) * 8;
  hints.has_color_space = (data[0] & 2) != 0;
  hints.components = static_cast<std::uint8_t>(1 + (data[3] & 3));
  hints.has_bits_per_component = (data[0] & 4) != 0;
  hints.bits_per_component = (data[0] & 8) != 0 ? 16 : 8;
  const auto r = decode_jpx_filter(ByteView(data + 4, size - 4), hints);
  if (r) {
    const std::uint64_t pixels = std::uint64_t{r->info.width} * r->info.height;
    check(pixels <= 0x10000000);
    check(!r->samples.empty() || pixels == 0);
  }
  return 0;
}
