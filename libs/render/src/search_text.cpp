/*
 * Folds text for searching and puts page text together from extracted spans. fold_for_search first
 * spells out ligatures and presentation forms, then lowers case character by character, so a query
 * and a page folded the same way can be compared directly. The other functions walk UTF-8 in
 * either direction, cut it at white space, or join spans with the separators recorded in the page.
 * Ill-formed bytes do not stop any of these walks.
 */
#include "render/search_text.hpp"

#include "base/utf8.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace varnosta::render {

namespace {

// Hebrew and Arabic presentation forms: the letters they stand for. Fonts
// map their shaped glyphs to these (a final meem, the lam-alef ligature),
// and a word typed with the plain letters must match them.
bool is_presentation_form(char32_t c) { return (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC); }

void append_presentation_letters(std::string& out, char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) {
    base::append_utf8(out, c);
    return;
  }
  // NFKC turns one form into its plain letters: U+FEFB, a lam-alef ligature, gives U+0644 and
  // U+0627. The character itself is kept when ICU fails or returns nothing.
  const icu::UnicodeString letters = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
  if (U_FAILURE(status) || letters.isEmpty()) {
    base::append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < letters.length();) {
    const UChar32 m = letters.char32At(i);
    base::append_utf8(out, static_cast<char32_t>(m));
    i += U16_LENGTH(m);
  }
}

void append_ligature_expanded(std::string& out, char32_t c) {
  // The Latin ligatures U+FB00 to U+FB06 lie below the presentation range, so they reach the
  // switch.
  if (is_presentation_form(c)) {
    append_presentation_letters(out, c);
    return;
  }
  switch (c) {
    case 0xFB00: out += "ff"; return;
    case 0xFB01: out += "fi"; return;
    case 0xFB02: out += "fl"; return;
    case 0xFB03: out += "ffi"; return;
    case 0xFB04: out += "ffl"; return;
    case 0xFB05:
    case 0xFB06: out += "st"; return;
    default: base::append_utf8(out, c); return;
  }
}

// The full lower-case mapping of one character (up to three characters).
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    return;
  }
  UChar src[2];
  std::int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  // Eight units leave room for three characters even as surrogate pairs; a longer result would be
  // refused below and the character kept as it is.
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strToLower(dest, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || n <= 0 || n > 8) {
    base::append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < n;) {
    UChar32 m = 0;
    U16_NEXT(dest, i, n, m);
    base::append_utf8(out, static_cast<char32_t>(m));
  }
}

}  // namespace

bool is_ignorable_char(char32_t c) {
  return c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

bool is_variation_selector(char32_t c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_unicode_white_space(char32_t c) {
  if (c > 0x10FFFF) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string fold_for_search(std::string_view text, bool keep_case) {
  std::string expanded;
  expanded.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    append_ligature_expanded(expanded, base::decode_utf8_lossy(text, pos));
  }
  // Ligatures are spelt out even when case is kept.
  if (keep_case) return expanded;
  std::string out;
  out.reserve(expanded.size());
  for (std::size_t pos = 0; pos < expanded.size();) {
    const char32_t c = base::decode_utf8_lossy(expanded, pos);
    // Capital, final and medial sigma become one letter, so a word matches whatever its last
    // letter's shape; below, the dotted and dotless forms of i are merged likewise.
    if (c == 0x03A3 || c == 0x03C2 || c == 0x03C3) {
      base::append_utf8(out, 0x03C3);
    } else if (c == 'I' || c == 'i' || c == 0x0130 || c == 0x0131) {
      out.push_back('i');
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

// Steps back over one character, leaving pos at its start, and returns nothing once the beginning
// is reached. A pos past the end is first brought back to the end.
std::optional<char32_t> char_next_back(std::string_view text, std::size_t& pos) {
  if (pos > text.size()) pos = text.size();
  while (pos > 0) {
    // The start of the character that ends at pos: at most three
    // continuation bytes back; a sequence that does not decode to exactly
    // this span is one ill-formed byte.
    std::size_t start = pos - 1;
    for (int k = 0; k < 3 && start > 0 &&
                    (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++k) {
      --start;
    }
    // Decoding forward from the guessed start must land on pos again. If it does not, only the
    // last byte is taken, as U+FFFD.
    std::size_t end = start;
    char32_t c = base::decode_utf8_lossy(text, end);
    if (end != pos) {
      start = pos - 1;
      c = base::replacement_char;
    }
    pos = start;
    // Joiners and other ignorable characters are stepped over, but a soft hyphen is handed to the
    // caller.
    if (c == 0x00AD || !is_ignorable_char(c)) return c;
  }
  return std::nullopt;
}

// The pieces are views into text, which must outlive them. Runs of white space leave no empty
// pieces: " a  b " gives "a" and "b".
std::vector<std::string_view> collect_whitespace_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t piece_start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (is_unicode_white_space(c)) {
      if (piece_start != std::string_view::npos) {
        out.push_back(text.substr(piece_start, at - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = at;
    }
  }
  if (piece_start != std::string_view::npos) out.push_back(text.substr(piece_start));
  return out;
}

// Joins spans start up to, not including, end. A change of line wins over a recorded space: texts
// a, b, c with line ids 0, 0, 1 and space_before 0, 1, 1 give "a b", a newline and "c".
std::string join_span_text(const ExtractedPageText& page, std::size_t start, std::size_t end) {
  end = std::min(end, page.spans.size());
  if (start >= end) return {};
  // Room for every span's text and a separator before each but the first,
  // so that the text is written once into its place; the length is then cut
  // to what was written.
  std::size_t room = end - start - 1;
  for (std::size_t t = start; t < end; ++t) room += page.spans[t].text.size();
  std::string out;
  out.resize_and_overwrite(room, [&](char* data, std::size_t) {
    char* at = data;
    for (std::size_t t = start; t < end; ++t) {
      if (t > start) {
        if (t < page.line_ids.size() && page.line_ids[t] != page.line_ids[t - 1]) {
          *at++ = '\n';
        } else if (t < page.space_before.size() && page.space_before[t] == 1) {
          *at++ = ' ';
        }
      }
      // Most spans are one glyph of one byte.
      const std::string& text = page.spans[t].text;
      if (text.size() == 1) {
        *at++ = text[0];
      } else {
        at = std::copy(text.begin(), text.end(), at);
      }
    }
    return static_cast<std::size_t>(at - data);
  });
  return out;
}

// Returns 1 when span i has something visible, 2 when it is on the line but holds only ignorable
// characters or selectors, and 0 with stop set when it is on another line or out of range. White
// space counts as visible here.
int span_visible_on_line(const ExtractedPageText& page, std::size_t current, bool& stop,
                         std::size_t i) {
  if (i >= page.line_ids.size() || current >= page.line_ids.size() ||
      page.line_ids[i] != page.line_ids[current]) {
    stop = true;
    return 0;
  }
  if (i < page.spans.size()) {
    const std::string& text = page.spans[i].text;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = base::decode_utf8_lossy(text, pos);
      if (!is_ignorable_char(c) && !is_variation_selector(c)) return 1;
    }
  }
  return 2;
}

}  // namespace varnosta::render
