// Fuzzes the option reader of editar-comentarios: the first byte says
// whether the request has a second file, the second the page count of the
// document it reads for, the rest is the options text.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  tolvanesk::motor::read_comment_options_for_testing(
      std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), (data[0] & 1) != 0,
      data[1]);
  return 0;
}
