// Picture bytes from the input through every header probe of the layout:
// kind, size, JPEG facts, the BMP offset correction and the pixel limits.
#include "xfa/picture_probe.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::xfa;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)sniff_form_image_kind(bytes);
  (void)is_bmp_header(bytes);
  const auto probed = probe_form_image_size(bytes);
  if (probed && (probed->width == 0 || probed->height == 0)) __builtin_trap();
  if (const auto jpeg = read_jpeg_header(bytes); jpeg && (jpeg->width == 0 || jpeg->height == 0)) __builtin_trap();
  if (const auto fixed = fix_bmp_data_offset(bytes); fixed && fixed->size() != size) __builtin_trap();
  if (const auto checked = checked_image_pixel_size(bytes)) {
    if (std::uint64_t{checked->width} * checked->height > 20'000'000) __builtin_trap();
  }
  return 0;
}
