// Fuzzes the fallback font check and its glyph reader: the input is the font
// file; every mapped character's metrics and outline are read.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvanesk::motor::read_fallback_font_for_testing(std::span(data, size));
  return 0;
}
