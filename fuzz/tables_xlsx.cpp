// Fuzzes table detection and the workbook writer over page records decoded
// from the input: text runs, boxes, angles and ruled rectangles.
#include "tolvanesk-motor/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  tolvanesk::motor::export_tables_for_testing({data, size});
  return 0;
}
