#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Character classes of XML 1.0 and UTF-8 helpers shared by the reader and the
// writers.
namespace varnosta::xml::detail {

// The Char production: tab, line feed, carriage return and the three ranges
// U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
constexpr bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML's white space: space, tab, line feed, carriage return.
constexpr bool is_xml_space(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// The White_Space property of Unicode.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one character at `pos` and advances past it; an ill-formed
// sequence gives nothing and `pos` moves past its maximal subpart.
std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos);

// The length of the longest well-formed UTF-8 prefix: the index of the first
// byte of the first ill-formed sequence, or the size when there is none.
std::size_t utf8_valid_up_to(std::string_view bytes);

}  // namespace varnosta::xml::detail
