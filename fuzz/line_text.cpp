// Fuzzes the clean-up of the text of a recognised line.
#include "tolvanesk-motor/fuzz_entry_escaneado.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  tolvanesk::motor::clean_line_text_for_testing(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
