// XFDF comments pasted from any text.
#include "form_data_import.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  form_data_fuzz::paste_checked(std::span(data, size));
  return 0;
}
