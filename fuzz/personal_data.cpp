// Fuzzes the personal-data search: the input is the text of one page.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  tolvanesk::motor::find_personal_data_for_testing(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
