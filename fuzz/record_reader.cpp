// Fuzzes the readers of the scanned-page records and option lists over a
// parsed JSON value: the first byte picks the reader, the rest is the value.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  tolvanesk::motor::read_records_for_testing(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), data[0]);
  return 0;
}
