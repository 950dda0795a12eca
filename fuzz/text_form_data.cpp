// Comma- and tab-separated text form data: any bytes that do not start
// like FDF or XML.
#include "form_data_import.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = "n,";
  bytes.append(reinterpret_cast<const char*>(data), size);
  form_data_fuzz::import_checked(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return 0;
}
