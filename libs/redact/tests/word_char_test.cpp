/*
 * Checks is_word_char one code point at a time against a table of expected answers.
 */
#include "redact/word_char.hpp"

#include <gtest/gtest.h>

namespace {

using varnosta::redact::is_word_char;

TEST(WordChar, Table) {
  struct Case {
    char32_t c;
    bool word;
  };
  // Being a letter is not enough: U+4E2D and fullwidth U+FF21 expect false, while superscript
  // U+00B2 expects true.
  const Case cases[] = {
      {U'a', true},       {U'Z', true},       {U'7', true},      {U'_', false},
      {U'-', false},      {U' ', false},      {U'@', false},     {U'\u00AA', true},
      {U'\u00A9', false}, {U'\u00B2', true},  {U'\u00E9', true}, {U'\u00DF', true},
      {U'\u0663', true},  {U'\u2167', true},  {U'\u4E2D', false}, {U'\u0E01', false},
      {U'\uD55C', false}, {U'\uFF21', false}, {U'\u0301', false}, {U'\u00D7', false},
      {U'\U00020000', false}, {U'\U0001D400', true}, {U'\u03A3', true},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch; the cast prints the code point as a
    // hex number.
    EXPECT_EQ(is_word_char(c.c), c.word) << std::hex << static_cast<unsigned>(c.c);
  }
}

}  // namespace
