// A pattern and a value from the input (split at the first NUL): the
// value read by the pattern, written back and read again; the value as a
// stored date written in the pattern; the pattern as an XFA picture.
#include "xfa/data_dates.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::xfa;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view value = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  if (const auto iso = parse_date_with_pattern(value, pattern)) {
    // A read date is always YYYY-MM-DD with a month of 1..12 and a day of 1..31.
    if (iso->size() < 10) __builtin_trap();
    const std::string written = format_date_with_picture(*iso, pattern);
    (void)parse_date_with_pattern(written, pattern);
    (void)parse_date_exact(value, pattern);
  }
  (void)format_date_with_picture(value, pattern);
  if (const auto normalised = normalise_date_picture(pattern)) (void)parse_date_exact(value, *normalised);
  (void)reformat_date_value({std::string(pattern)}, value, "yyyy-mm-dd");
  return 0;
}
