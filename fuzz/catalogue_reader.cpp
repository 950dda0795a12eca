// Fuzzes the font catalogue reader: the whole input is the catalogue text.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  tolvanesk::motor::read_catalogue_for_testing(std::span(data, size));
  return 0;
}
