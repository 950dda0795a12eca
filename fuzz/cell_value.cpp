// Fuzzes the typing of a cell text: numbers, percentages, currencies and
// dates in both conventions.
#include "tolvanesk-motor/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  tolvanesk::motor::type_cell_for_testing({reinterpret_cast<const char*>(data), size});
  return 0;
}
