// Fuzzes the document font builder's glyph raster step: a small page image and its lines made of the bytes.
#include "tolvanesk-motor/fuzz_entry_glifos.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  tolvanesk::motor::glyph_rasters_for_testing(std::span(data, size));
  return 0;
}
