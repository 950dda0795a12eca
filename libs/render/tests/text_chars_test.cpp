// The layout's character tests: the inline answers for ASCII give what the
// UTF-8 decoding forms give, for every one-byte text and for texts whose
// first or last byte alone is read.
#include "text/chars.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::render::text;

void expect_same(const std::string& s) {
  EXPECT_EQ(has_rtl(s), any_text::has_rtl(s)) << "has_rtl of [" << s << "]";
  EXPECT_EQ(is_blank(s), any_text::is_blank(s)) << "is_blank of [" << s << "]";
  EXPECT_EQ(all_white(s), any_text::all_white(s)) << "all_white of [" << s << "]";
  EXPECT_EQ(is_plain_mark_text(s), any_text::is_plain_mark_text(s)) << "is_plain_mark_text of [" << s << "]";
  EXPECT_EQ(has_printable_char(s), any_text::has_printable_char(s)) << "has_printable_char of [" << s << "]";
  EXPECT_EQ(has_cluster_script(s), any_text::has_cluster_script(s)) << "has_cluster_script of [" << s << "]";
  EXPECT_EQ(starts_white(s), any_text::starts_white(s)) << "starts_white of [" << s << "]";
  EXPECT_EQ(ends_white(s), any_text::ends_white(s)) << "ends_white of [" << s << "]";
}

TEST(TextChars, InlineAsciiAnswersMatchTheDecoder) {
  for (int b = 0; b < 128; ++b) expect_same(std::string(1, static_cast<char>(b)));
  // Longer texts, some with an ASCII end and a character past ASCII (é,
  // a Hebrew letter, a combining acute, a Devanagari vowel sign), an
  // ill-formed byte, and the empty text.
  const std::vector<std::string> texts = {"",           " ",         "ab",         "a b",      " \xc3\xa9",
                                          "\xc3\xa9 ",  "\xc3\xa9",  "\xd7\x90",   "\xd7\x90 ", "\xcc\x81",
                                          "\xcc\x81" "a",  "\xe0\xa4\xbf", "\t\xc2\xa0", "\x80",     "\xc2\xa0",
                                          "\x7f\x7f",   "\xe2\x80\x83"};
  for (const std::string& s : texts) expect_same(s);
  // A few answers spelt out, so that both forms cannot drift together.
  EXPECT_TRUE(is_blank("\t"));
  EXPECT_FALSE(has_printable_char("\x7f"));
  EXPECT_TRUE(has_printable_char(" "));
  EXPECT_TRUE(is_plain_mark_text("\xcc\x81"));
  EXPECT_TRUE(ends_white("\xc3\xa9 "));
  EXPECT_TRUE(has_rtl("\xd7\x90"));
  EXPECT_TRUE(all_white("\xc2\xa0"));
}

}  // namespace
