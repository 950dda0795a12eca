// Fuzzes the font summary of the text block listing: the first byte picks
// the descriptor key the rest is placed under (FontFile, FontFile2, FontFile3
// bare, Type1C or OpenType); the rest is the font program.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  tolvanesk::motor::summarise_font_for_testing(std::span(data + 1, size - 1), data[0]);
  return 0;
}
