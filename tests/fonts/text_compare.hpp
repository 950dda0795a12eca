#pragma once

// The comparison of the text tests: varnosta-fonts's text of a file beside
// pdftotext -raw, white space and bidi marks left out, and each decoded
// character encoded back.

#include "fonts_commands.hpp"

#include "base/utf8.hpp"
#include "base_testing/run_command.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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

// Compares one file; the number of characters compared.
inline std::size_t compare_with_pdftotext(const std::string& path) {
  if (!base_testing::have_program("pdftotext")) {
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << "pdftotext is missing";
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << path << " is missing";
    return 0;
  }
  auto bytes = std::make_shared<const pdf::ByteBuffer>(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << path;
  if (!document) return 0;
  const auto pages = fonts_tool::page_strings(*document);
  EXPECT_TRUE(pages) << (pages ? "" : pages.error());
  if (!pages) return 0;
  std::string ours;
  std::size_t unencodable = 0;
  std::string first_unencodable;
  for (const auto& page : *pages) {
    for (const fonts_tool::ShownString& shown : page) {
      ours += shown.text;
      for (std::size_t pos = 0; pos < shown.text.size();) {
        const std::size_t start = pos;
        base::decode_utf8_lossy(shown.text, pos);
        const std::string one = shown.text.substr(start, pos - start);
        const auto code = fonts::encode_text_for_font(*shown.font, one);
        if (!code || fonts::decode_font_text(*shown.font, *code) != one) {
          if (unencodable++ == 0) first_unencodable = one + " in " + shown.font->name;
        }
      }
    }
  }
  const auto theirs = base_testing::run_command(
      "pdftotext -raw " + base_testing::shell_quote(path) + " -", 120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(theirs.status, 0) << path;
  const std::string a = squeezed(ours);
  const std::string b = squeezed(theirs.output);
  EXPECT_EQ(a, b) << path;
  EXPECT_EQ(unencodable, 0u) << path << ": first " << first_unencodable;
  EXPECT_GE(a.size(), 10u) << path;
  return a.size();
}

}  // namespace varnosta::fonts_text
