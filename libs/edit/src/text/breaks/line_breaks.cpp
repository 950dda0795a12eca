#include "edit/line_breaks.hpp"

#include "base/utf8.hpp"
#include "edit/styled_layout.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace varnosta::edit {
namespace {

bool is_thai(char32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }
bool stays_with_previous(char32_t c) { return (c >= 0x0E2F && c <= 0x0E3A) || (c >= 0x0E45 && c <= 0x0E4E); }
bool leading_vowel(char32_t c) { return c >= 0x0E40 && c <= 0x0E44; }

// The Thai word segmenter: one prototype, built at the first Thai text and
// only read afterwards; every call breaks with a clone of its own, since an
// iterator keeps its position. The dictionaries stay shared inside ICU.
const icu::BreakIterator* thai_word_prototype() {
  static std::once_flag once;
  static std::unique_ptr<icu::BreakIterator> prototype;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale("th"), status));
    if (U_SUCCESS(status)) prototype = std::move(made);
  });
  return prototype.get();
}

// The boundaries the iterator finds over the UTF-8 text (byte offsets).
std::vector<std::size_t> boundaries(icu::BreakIterator& iterator, std::string_view text) {
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  iterator.setText(utext, status);
  if (U_SUCCESS(status)) {
    for (std::int32_t b = iterator.first(); b != icu::BreakIterator::DONE; b = iterator.next()) {
      if (b > 0 && static_cast<std::size_t>(b) < text.size()) out.push_back(static_cast<std::size_t>(b));
    }
  }
  // The iterator keeps no pointer to the text once it is closed over.
  icu::UnicodeString empty;
  iterator.setText(empty);
  utext_close(utext);
  return out;
}

}  // namespace

bool is_wide_cjk_char(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3190 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

std::vector<std::size_t> line_break_opportunities(std::string_view text) {
  std::vector<std::size_t> out;
  bool thai = false;
  std::size_t pos = 0;
  char32_t previous = 0;
  bool first = true;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    thai = thai || is_thai(c);
    // Only before the first byte of a character: a stray continuation byte
    // of ill-formed text is no place to cut it.
    const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (!first && starts_character && (is_wide_cjk_char(previous) || is_wide_cjk_char(c)) && !cannot_start_line(c) &&
        !cannot_end_line(previous) && !stays_with_previous(c) && !leading_vowel(previous)) {
      out.push_back(at);
    }
    previous = c;
    first = false;
  }
  if (thai) {
    if (const icu::BreakIterator* prototype = thai_word_prototype()) {
      std::unique_ptr<icu::BreakIterator> iterator(prototype->clone());
      if (iterator) {
        for (std::size_t b : boundaries(*iterator, text)) {
          if (thai_break_allowed(text, b)) out.push_back(b);
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::size_t> text_break_offsets(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) return {};
  return boundaries(*iterator, text);
}

WriterHyphenation writer_hyphenation(std::string_view paragraph_text) {
  WriterHyphenation out;
  const auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
  for (std::size_t feed = paragraph_text.find('\n'); feed != std::string_view::npos;
       feed = paragraph_text.find('\n', feed + 1)) {
    // "exam-" ending one row, "ple" or "ple," starting the next.
    if (feed < 2 || paragraph_text[feed - 1] != '-') continue;
    std::size_t head = feed - 1;
    while (head > 0 && !is_space(paragraph_text[head - 1])) --head;
    std::size_t tail = feed + 1;
    while (tail < paragraph_text.size() && !is_space(paragraph_text[tail])) ++tail;
    const std::string_view before = paragraph_text.substr(head, feed - 1 - head);
    const std::string_view after = paragraph_text.substr(feed + 1, tail - feed - 1);
    // A word cut between two letters; a dash of its own or a compound
    // written with its hyphen ("well-" "known") is no such cut.
    const auto letter = [](std::string_view s, bool last) {
      std::size_t pos = 0;
      char32_t c = 0;
      while (pos < s.size()) {
        c = base::decode_utf8_lossy(s, pos);
        if (!last) break;
      }
      return !s.empty() && u_isalpha(static_cast<UChar32>(c)) != 0;
    };
    if (!letter(before, true) || !letter(after, false) || before.find('-') != std::string_view::npos) continue;
    std::vector<std::size_t>& cuts = out[std::string(before) + std::string(after)];
    if (std::find(cuts.begin(), cuts.end(), before.size()) == cuts.end()) cuts.push_back(before.size());
  }
  for (auto& [word, cuts] : out) std::sort(cuts.begin(), cuts.end());
  return out;
}

}  // namespace varnosta::edit
