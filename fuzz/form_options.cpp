// Fuzzes the option reader of preparar-formulario: the first byte is the
// page count of the document it reads for, the rest is the options text.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  tolvanesk::motor::read_form_options_for_testing(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), data[0]);
  return 0;
}
