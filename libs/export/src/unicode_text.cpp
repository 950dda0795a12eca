/*
 * Answers questions about characters and direction in UTF-8 text through ICU, and cuts mixed text
 * into stretches of one direction. The text functions decode as they go, with
 * base::decode_utf8_lossy moving the position on, and keep no state between calls. Trimmed texts
 * and stretches are views into the caller's bytes and must not outlive them.
 */
#include "unicode_text.hpp"

#include "base/utf8.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <climits>
#include <memory>

namespace varnosta::exports::detail {

// This includes the no-break space, so trimming removes it too.
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

// Kana, Han and full-width forms count, and so does the ideographic space U+3000; Hangul syllables
// don't.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0x3400 && c <= 0x4dbf) ||
         (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff01 && c <= 0xff9f) ||
         (c >= 0x20000 && c <= 0x3ffff);
}

std::size_t last_char_size(std::string_view text) {
  if (text.empty()) return 0;
  // Steps back over at most three continuation bytes, as a UTF-8 character has no more than four
  // bytes, then decodes forward to check that the character ends with the text.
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
  // Counts code points: a letter with a separate combining accent counts as two.
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

namespace {

bool right_to_left_class(UCharDirection d) { return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC; }

}  // namespace

bool reads_right_to_left(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const UCharDirection d = u_charDirection(static_cast<UChar32>(base::decode_utf8_lossy(text, pos)));
    if (right_to_left_class(d)) return true;
    // Digits, spaces and punctuation decide nothing and are passed over, so "12" before a Hebrew
    // word still reads right to left.
    if (d == U_LEFT_TO_RIGHT) return false;
  }
  return false;
}

bool has_right_to_left(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (right_to_left_class(u_charDirection(static_cast<UChar32>(base::decode_utf8_lossy(text, pos))))) return true;
  }
  return false;
}

bool has_left_to_right(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const UCharDirection d = u_charDirection(static_cast<UChar32>(base::decode_utf8_lossy(text, pos)));
    if (d == U_LEFT_TO_RIGHT || d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER) return true;
  }
  return false;
}

std::vector<std::pair<std::string_view, bool>> direction_stretches(std::string_view text, bool right_to_left) {
  std::vector<std::pair<std::string_view, bool>> out;
  if (text.empty()) return out;
  const auto whole = [&] {
    // The answer for the short cut and for each ICU failure: no text is lost, only the cuts.
    out.assign(1, {text, right_to_left});
    return out;
  };
  if (!right_to_left && !has_right_to_left(text)) return whole();
  // UTF-16 units, each with the byte offset of its character.
  std::u16string units;
  std::vector<std::size_t> unit_byte;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    char32_t c = base::decode_utf8_lossy(text, pos);
    // Half a surrogate pair could join a neighbour into another character. The replacement serves
    // the analysis alone; the stretches are cut from the original bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c > 0xFFFF) {
      // U+1F600 gives 0xD83D and 0xDE00. Both units get the same byte offset, so levels, units and
      // offsets share one index.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_byte.insert(unit_byte.end(), {start, start});
    } else {
      units.push_back(static_cast<char16_t>(c));
      unit_byte.push_back(start);
    }
  }
  if (units.size() > static_cast<std::size_t>(INT32_MAX)) return whole();
  const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  if (!bidi) return whole();
  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps a pointer to units, which must therefore stay unchanged until the levels are read.
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), right_to_left ? 1 : 0, nullptr, &status);
  const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
  if (U_FAILURE(status) || levels == nullptr) return whole();
  std::size_t from = 0;  // unit where the stretch starts
  for (std::size_t k = 1; k <= units.size(); ++k) {
    // Odd levels read right to left, so parity alone decides a cut. Two Hebrew letters, a space
    // and "12" in a right-to-left paragraph have levels 1 1 1 2 2 and byte offsets 0 2 4 5 6:
    // bytes 0 to 5 form one stretch, 5 to 7 the next. The step past the last unit closes the last
    // stretch.
    if (k < units.size() && (levels[k] & 1) == (levels[from] & 1)) continue;
    const std::size_t begin = unit_byte[from];
    const std::size_t end = k < units.size() ? unit_byte[k] : text.size();
    if (end > begin) out.emplace_back(text.substr(begin, end - begin), (levels[from] & 1) != 0);
    from = k;
  }
  return out;
}

}  // namespace varnosta::exports::detail
