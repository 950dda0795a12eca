#pragma once

#include <cstdint>
#include <string_view>

// Character classes of layout, over UTF-8 texts.
namespace varnosta::render::text {

// The next character of `s` from `at` (moved past it); U+FFFD for
// ill-formed bytes.
char32_t next_char(std::string_view s, std::size_t& at);

bool is_rtl_char(char32_t c);
bool is_mark(char32_t c);  // Bidi_Class NSM
bool is_white(char32_t c);
bool is_letter(char32_t c);
bool is_digit(char32_t c);
bool is_cluster_script(char32_t c);

// The tests of a text below, for any text; the inline forms answer a text
// of one ASCII character, nearly every glyph's, without decoding it.
namespace any_text {
bool has_rtl(std::string_view s);
bool is_blank(std::string_view s);
bool all_white(std::string_view s);
bool is_plain_mark_text(std::string_view s);
bool has_printable_char(std::string_view s);
bool has_cluster_script(std::string_view s);
bool starts_white(std::string_view s);
bool ends_white(std::string_view s);
}  // namespace any_text

inline bool ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }
inline bool one_ascii(std::string_view s) { return s.size() == 1 && ascii_byte(s[0]); }
// White space among ASCII: tab to carriage return, and space.
inline bool ascii_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool has_rtl(std::string_view s) { return !one_ascii(s) && any_text::has_rtl(s); }
inline bool is_blank(std::string_view s) { return one_ascii(s) ? ascii_white(s[0]) : any_text::is_blank(s); }
// Non-empty, white space only.
inline bool all_white(std::string_view s) { return one_ascii(s) ? ascii_white(s[0]) : any_text::all_white(s); }
// Non-empty, every character a mark and none right-to-left; an ASCII first
// character is no mark.
inline bool is_plain_mark_text(std::string_view s) {
  return !s.empty() && !ascii_byte(s[0]) && any_text::is_plain_mark_text(s);
}
inline bool has_printable_char(std::string_view s) {
  return one_ascii(s) ? s[0] >= 0x20 && s[0] != 0x7F : any_text::has_printable_char(s);
}
inline bool has_cluster_script(std::string_view s) { return !one_ascii(s) && any_text::has_cluster_script(s); }
inline bool starts_white(std::string_view s) {
  if (!s.empty() && ascii_byte(s.front())) return ascii_white(s.front());
  return any_text::starts_white(s);
}
inline bool ends_white(std::string_view s) {
  if (!s.empty() && ascii_byte(s.back())) return ascii_white(s.back());
  return any_text::ends_white(s);
}

}  // namespace varnosta::render::text
