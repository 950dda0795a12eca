// A field script and a value from the input (split at the first NUL): the
// value shown through the format the script names, plain and as an XFA
// date field.
#include "forms/af_calls.hpp"
#include "forms/displayed_value.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::forms;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view script = input.substr(0, cut);
  const std::string_view value = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  FieldScripts scripts;
  scripts.format = recognise_af_format(script);
  (void)displayed_value(scripts, value);
  scripts.xfa_date = true;
  (void)displayed_value(scripts, value);
  (void)apply_special_mask(script, value);
  return 0;
}
