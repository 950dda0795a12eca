// Fuzzes the TrueType writer: the input is a glyph list; the font must open
// and read back to the rounded glyphs.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  tolvanesk::motor::write_font_for_testing(std::span(data, size));
  return 0;
}
