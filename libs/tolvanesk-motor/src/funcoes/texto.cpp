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
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(base::decode_utf8_lossy(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  // Walk forward from start, remembering the end of the last character that
  // is not white space.
  std::size_t last = start;
  for (std::size_t pos = start; pos < end;) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (!is_white_space(c)) last = pos;
  }
  return text.substr(start, last - start);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(text);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace tolvanesk::motor
