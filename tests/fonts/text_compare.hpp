#pragma once

// The comparison of the text tests: varnosta-fonts's text of a file beside
// pdftotext -raw, white space and bidi marks left out, and each decoded
// character encoded back.

#include "fonts_commands.hpp"

#include "base/utf8.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/run_command.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <algorithm>

namespace varnosta::fonts_text {

// The text without white space and without U+202A..U+202E.
inline std::string squeezed(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || (c >= 0x202A && c <= 0x202E)) {
      continue;
    }
    base::append_utf8(out, c);
  }
  return out;
}

// What pdftotext gives differently from the strings a file shows; each
// file of the comparison names the differences it has.
enum KnownDifference : unsigned {
  None = 0,
  // Spans with /ActualText (the flag emoji of a Google Docs file): poppler
  // gives the ActualText, the strings show Type 3 glyphs whose ToUnicode
  // gives private-use characters. Both are left out.
  ActualTextFlags = 1,
  // Right-to-left text: poppler puts the codes of a right-to-left run in
  // reading order and reverses a code's text of several characters (a
  // whole word, a lam-alef ligature), and -raw keeps that. The strings
  // are put through the same steps.
  RightToLeftAsPoppler = 2,
  // Text fields whose appearance streams are empty ("/Tx BMC EMC"): poppler
  // draws their values itself ("Alice" and "Bob" in a LibreOffice form).
  FieldValuesDrawn = 4,
};

inline bool arabic(char32_t c) { return c >= 0x0590 && c <= 0x08FF; }

inline std::string without(std::string_view text, bool (*drop)(char32_t)) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (!drop(c)) base::append_utf8(out, c);
  }
  return out;
}

inline std::u32string chars_of(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(base::decode_utf8_lossy(text, pos));
  return chars;
}

// The texts of the codes a page shows, as poppler would put them out.
inline std::string poppler_view(const std::vector<fonts_tool::ShownString>& page, unsigned known) {
  std::vector<std::u32string> texts;
  for (const fonts_tool::ShownString& shown : page) {
    for (const fonts::CharCode& code : fonts::split_char_codes(*shown.font, shown.bytes)) {
      if (auto text = fonts::code_text(shown.font->unicode_map, code.code)) texts.push_back(chars_of(*text));
    }
  }
  if ((known & RightToLeftAsPoppler) != 0) {
    const auto rtl = [](const std::u32string& t) { return std::any_of(t.begin(), t.end(), arabic); };
    for (std::size_t i = 0; i < texts.size();) {
      std::size_t j = i;
      while (j < texts.size() && rtl(texts[j])) ++j;
      std::reverse(texts.begin() + static_cast<std::ptrdiff_t>(i), texts.begin() + static_cast<std::ptrdiff_t>(j));
      // Within a code's text only its right-to-left characters turn.
      for (std::size_t k = i; k < j; ++k) {
        std::u32string& t = texts[k];
        for (std::size_t a = 0; a < t.size();) {
          std::size_t b = a;
          while (b < t.size() && arabic(t[b])) ++b;
          std::reverse(t.begin() + static_cast<std::ptrdiff_t>(a), t.begin() + static_cast<std::ptrdiff_t>(b));
          a = b == a ? a + 1 : b;
        }
      }
      i = j == i ? i + 1 : j;
    }
  }
  std::string out;
  for (const std::u32string& t : texts) {
    for (char32_t c : t) base::append_utf8(out, c);
  }
  return out;
}

// Compares one file; the number of characters compared.
inline std::size_t compare_with_pdftotext(const std::string& path, unsigned known = None) {
  if (!base_testing::have_program("pdftotext")) {
    ADD_FAILURE() << "the caller requires pdftotext";
    return 0;
  }
  auto bytes = std::make_shared<const pdf::ByteBuffer>(base_testing::read_file_bytes(path));
  if (bytes->empty()) return 0;
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << path;
  if (!document) return 0;
  const auto pages = fonts_tool::page_strings(*document);
  EXPECT_TRUE(pages) << (pages ? "" : pages.error());
  if (!pages) return 0;
  std::string ours;
  std::size_t unencodable = 0;
  std::size_t encoded = 0;
  std::string first_unencodable;
  for (const auto& page : *pages) {
    ours += poppler_view(page, known);
    for (const fonts_tool::ShownString& shown : page) {
      // Every character a code stands for alone encodes back to a code
      // that shows it.
      for (const fonts::CharCode& code : fonts::split_char_codes(*shown.font, shown.bytes)) {
        const auto text = fonts::code_text(shown.font->unicode_map, code.code);
        const auto c = text ? fonts::single_char(*text) : std::nullopt;
        if (!c || !fonts::code_is_usable(*shown.font, code.code, *c)) continue;
        ++encoded;
        const auto back = fonts::encode_text_for_font(*shown.font, *text);
        if (!back || fonts::decode_font_text(*shown.font, *back) != *text) {
          if (unencodable++ == 0) first_unencodable = *text + " in " + shown.font->name;
        }
      }
    }
  }
  const auto theirs = base_testing::run_command(
      "pdftotext -raw " + base_testing::shell_quote(path) + " -", 120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(theirs.status, 0) << path;
  std::string a = squeezed(ours);
  std::string b = squeezed(theirs.output);
  if ((known & ActualTextFlags) != 0) {
    a = without(a, [](char32_t c) { return c >= 0xF0000; });
    b = without(b, [](char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; });
  }
  if ((known & FieldValuesDrawn) != 0) a += "AliceBob";
  EXPECT_EQ(a, b) << path;
  EXPECT_EQ(unencodable, 0u) << path << ": first " << first_unencodable;
  EXPECT_GE(a.size(), 10u) << path;
  EXPECT_GT(encoded, 0u) << path;
  return a.size();
}

}  // namespace varnosta::fonts_text
