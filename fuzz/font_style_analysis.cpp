// Fuzzes the document font builder's glyph style analysis: glyph rasters and
// pairs made of the bytes, with or without a reference font, through the
// TrueType writer and the readback.
#include "tolvanesk-motor/fuzz_entry_glifos.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  tolvanesk::motor::analyse_glyph_style_for_testing(std::span(data, size));
  return 0;
}
