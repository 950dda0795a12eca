/*
 * Decides whether a code point belongs to a word: ASCII letters and digits pass at once, others
 * need a suitable ICU property and must lie outside the excluded ranges.
 */
#include "redact/word_char.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace varnosta::redact {

namespace {

bool in_excluded_range(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range excluded[] = {
      {0x0E00, 0x0EFF}, {0x1000, 0x109F}, {0x1100, 0x11FF}, {0x1780, 0x17FF},
      {0x2E80, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF},
      {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
  };
  for (const Range& r : excluded) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  return false;
}

}  // namespace

bool is_word_char(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // Below U+00AA only the ASCII characters already accepted are letters or numbers, so ICU need
  // not be asked.
  if (c < 0xAA || c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  const std::int8_t type = u_charType(cp);
  const bool letter_or_number = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
                                type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                                type == U_OTHER_NUMBER;
  // U+4E00 is alphabetic but falls within 0x2E80 to 0x9FFF, so it yields false.
  return letter_or_number && !in_excluded_range(c);
}

}  // namespace varnosta::redact
