/*
 * Walks UTF-8 text character by character for the forms code. Everything here reads through
 * next_char, which moves `pos` past the bytes it took; the loops rely on that advance to end.
 */
#include "text_util.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

namespace varnosta::forms::detail {

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

char32_t next_char(std::string_view text, std::size_t& pos) { return base::decode_utf8_lossy(text, pos); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < text.size(); ++n) next_char(text, p);
  return n;
}

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t p = start;
    if (!is_unicode_space(next_char(text, p))) break;
    start = p;
  }
  std::size_t end = start;
  // `end` moves only past a character that is not a space, so inner spaces stay: " a b " gives "a
  // b". Blank text leaves `end` at `start`, the empty view that is_blank tests for.
  for (std::size_t p = start; p < text.size();) {
    const char32_t c = next_char(text, p);
    if (!is_unicode_space(c)) end = p;
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

std::string without_space(std::string_view text) {
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t start = p;
    const char32_t c = next_char(text, p);
    if (!is_unicode_space(c)) out.append(text.substr(start, p - start));
  }
  return out;
}

void append_char(std::string& out, char32_t c) { base::append_utf8(out, c); }

}  // namespace varnosta::forms::detail
