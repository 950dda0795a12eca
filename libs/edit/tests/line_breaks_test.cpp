// Line-break opportunities of CJK and Thai text under the line-start and
// line-end rules, and the Unicode line breaks beside them.
#include "edit/line_breaks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using Offsets = std::vector<std::size_t>;

TEST(LineBreaks, Opportunities) {
  struct Case {
    const char* name;
    std::string text;
    Offsets offsets;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"one character", "\u6F22", {}},
      {"two Han ideographs", "\u6F22\u5B57", {3}},
      {"before an ideographic full stop", "\u6F22\u3002", {}},
      {"after an opening bracket", "\u300C\u6F22\u5B57\u300D", {6}},
      {"Latin", "A plain Latin sentence, with punctuation (and brackets).", {}},
      {"Latin beside Han", "ab\u6F22cd", {2, 5}},
      // Ill-formed text breaks only before the first byte of a character.
      {"a stray continuation byte between ideographs", "\u6F22\x82\u5B57", {4}},
      {"kana, then a small kana that may not start a line", "\u304B\u3063\u304B", {6}},
      // Thai: ICU's dictionary finds สวัสดี|ครับ; never before the vowel sign
      // U+0E31 or after the leading vowel U+0E40.
      {"Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", {18}},
      // ICU's word iterator keeps the Latin letters with the Thai word.
      {"Thai beside Latin", "abc\u0E44\u0E1B\u0E44\u0E2B\u0E19", {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_break_opportunities(c.text), c.offsets);
  }
}

TEST(LineBreaks, ThaiRulesHoldOnEveryOffset) {
  // A sentence dense with U+0E31 and U+0E40: เขาเดินทางกลับบ้านเมื่อวันอังคาร
  // ("he travelled home on Tuesday").
  const std::string text =
      "\u0E40\u0E02\u0E32\u0E40\u0E14\u0E34\u0E19\u0E17\u0E32\u0E07\u0E01\u0E25\u0E31\u0E1A\u0E1A\u0E49\u0E32\u0E19"
      "\u0E40\u0E21\u0E37\u0E48\u0E2D\u0E27\u0E31\u0E19\u0E2D\u0E31\u0E07\u0E04\u0E32\u0E23";
  const Offsets offsets = line_break_opportunities(text);
  EXPECT_GE(offsets.size(), 4u);
  for (std::size_t offset : offsets) {
    ASSERT_GT(offset, 0u);
    ASSERT_LT(offset, text.size());
    EXPECT_NE(text.substr(offset, 3), "\u0E31") << offset;
    EXPECT_NE(text.substr(offset - 3, 3), "\u0E40") << offset;
  }
  // The same sentence twice, a space between: the breaks of each, and both
  // sides of the space.
  Offsets twice = offsets;
  twice.push_back(text.size());
  twice.push_back(text.size() + 1);
  for (std::size_t offset : offsets) twice.push_back(text.size() + 1 + offset);
  EXPECT_EQ(line_break_opportunities(text + " " + text), twice);
}

TEST(LineBreaks, UnicodeLineBreaks) {
  EXPECT_EQ(text_break_offsets("one two  three"), (Offsets{4, 9}));
  EXPECT_EQ(text_break_offsets(""), Offsets{});
  EXPECT_EQ(text_break_offsets("\u6F22\u5B57\u3002"), (Offsets{3}));
  // Thai is broken by its dictionary too.
  EXPECT_EQ(text_break_offsets("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"), (Offsets{18}));
}

}  // namespace
}  // namespace varnosta::edit
