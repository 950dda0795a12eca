/*
 * Decodes UTF-8 and sorts characters into the classes that layout asks about. next_char is the one
 * decoder: any_char runs it over a text until a test holds, and the any_text functions are built
 * on that, while the single-character tests answer ASCII before asking ICU. An empty text
 * satisfies no any_char test, which decides how each whole-text test treats it.
 */
#include "text/chars.hpp"

#include <unicode/uchar.h>

namespace varnosta::render::text {

// Requires at < s.size(). E2 82 AC gathers 2, then 0x82, then 0x20AC, and moves at by three.
char32_t next_char(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = byte(at);
  std::size_t n = 0;
  char32_t c = 0;
  if (b < 0x80) {
    ++at;
    return b;
  }
  if ((b & 0xE0) == 0xC0) {
    n = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3;
    c = b & 0x07;
  } else {
    ++at;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (at + k >= s.size() || (byte(at + k) & 0xC0) != 0x80) {
      // Only the lead byte is passed over, so decoding resumes at the next one: a text ending in
      // E2 82 yields U+FFFD twice.
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  at += n + 1;
  return c;
}

bool is_rtl_char(char32_t c) {
  return (c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// ASCII holds no mark; its white space is tab to carriage return and space.
bool is_mark(char32_t c) {
  if (c < 0x80) return false;
  return u_charDirection(static_cast<UChar32>(c)) == U_DIR_NON_SPACING_MARK;
}

bool is_white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

bool is_digit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  // Any numeric type counts, so superscript two and one half are digits here too.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_cluster_script(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x900 && c <= 0xDFF) || (c >= 0xE00 && c <= 0xEFF) ||
         (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF);
}

namespace {

template <typename F>
bool any_char(std::string_view s, F f) {
  for (std::size_t at = 0; at < s.size();) {
    if (f(next_char(s, at))) return true;
  }
  return false;
}

}  // namespace

namespace any_text {

bool has_rtl(std::string_view s) { return any_char(s, is_rtl_char); }

bool is_blank(std::string_view s) {
  // An empty text is blank, since no character fails the test; all_white is the form that refuses
  // it.
  return !any_char(s, [](char32_t c) { return !is_white(c); });
}

bool all_white(std::string_view s) { return !s.empty() && is_blank(s); }

bool is_plain_mark_text(std::string_view s) {
  // An ASCII first character is no mark.
  if (s.empty() || static_cast<std::uint8_t>(s[0]) < 0x80) return false;
  return !any_char(s, [](char32_t c) { return !is_mark(c) || is_rtl_char(c); });
}

bool has_printable_char(std::string_view s) {
  return any_char(s, [](char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); });
}

bool has_cluster_script(std::string_view s) { return any_char(s, is_cluster_script); }

bool starts_white(std::string_view s) {
  if (s.empty()) return false;
  std::size_t at = 0;
  return is_white(next_char(s, at));
}

bool ends_white(std::string_view s) {
  if (s.empty()) return false;
  // Steps back over continuation bytes to the last character's lead byte, then decodes forward
  // from there.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t at = start;
  return is_white(next_char(s, at));
}

}  // namespace any_text

}  // namespace varnosta::render::text
