/*
 * Thin Unicode helpers over the base library and ICU, for UTF-8 text that may be ill formed.
 */
#include "funcoes/texto.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

namespace tolvanesk::motor {

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

bool is_white_space(char32_t c) {
  // ICU takes a signed 32-bit value, so larger ones are turned away first.
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_white_space(std::string_view text) { return base::trim_white_space(text); }

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace tolvanesk::motor
