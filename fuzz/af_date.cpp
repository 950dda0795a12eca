// A picture and a text from the input (split at the first NUL): the text
// read by the picture, and what was read written back and read again.
#include "forms/af_date.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::forms;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view picture = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const std::optional<AfDateTime> read = parse_af_date(text, picture);
  if (read) {
    if (read->month < 1 || read->month > 12 || read->day < 1 || read->day > 31 || read->hour > 23 ||
        read->minute > 59 || read->second > 59) {
      __builtin_trap();
    }
    const std::string written = format_af_date(*read, picture);
    (void)parse_af_date(written, picture);
  }
  const AfDateTime fixed{2024, 3, 5, 14, 7, 9};
  (void)format_af_date(fixed, picture);
  return 0;
}
