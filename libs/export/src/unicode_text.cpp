#include "unicode_text.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

namespace varnosta::exports::detail {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0x3400 && c <= 0x4dbf) ||
         (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff01 && c <= 0xff9f) ||
         (c >= 0x20000 && c <= 0x3ffff);
}

std::size_t last_char_size(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  base::decode_utf8_lossy(text, pos);
  // A lone continuation byte decodes as one replacement character.
  if (pos != text.size()) return 1;
  return text.size() - start;
}

char32_t first_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t pos = 0;
  return base::decode_utf8_lossy(text, pos);
}

char32_t last_char(std::string_view text) {
  const std::size_t n = last_char_size(text);
  if (n == 0) return 0;
  std::size_t pos = text.size() - n;
  return base::decode_utf8_lossy(text, pos);
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(base::decode_utf8_lossy(text, next))) break;
    start = next;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = last_char_size(text);
    if (!is_white_space(last_char(text))) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

}  // namespace varnosta::exports::detail
