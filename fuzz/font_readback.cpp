// Fuzzes the reader of the document fonts the variation form reads back: the
// first byte is the length of the characters asked for (UTF-8), the rest
// after them is the font file.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t n = data[0] < size - 1 ? data[0] : size - 1;
  const std::string_view ordem(reinterpret_cast<const char*>(data + 1), n);
  tolvanesk::motor::read_built_font_for_testing(std::span(data + 1 + n, size - 1 - n), ordem);
  return 0;
}
