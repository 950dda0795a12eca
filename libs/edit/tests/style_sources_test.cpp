#include "edit/style_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace varnosta::edit {
namespace {

// A paragraph whose text is the pieces joined, each piece drawn by its line.
TextParagraph paragraph_of(const std::vector<std::pair<std::string, std::uint64_t>>& pieces) {
  TextParagraph p;
  for (const auto& [text, line] : pieces) {
    const std::uint64_t start = p.text.size();
    p.text += text;
    p.line_spans.push_back({start, p.text.size(), line});
    if (p.lines.empty() || p.lines.back() != line) p.lines.push_back(line);
  }
  return p;
}

std::string repeated(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += word;
  return out;
}

TEST(WordDiffStyleSources, OwnersFollowTheWordDifference) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> old_pieces;
    std::string new_text;
    std::vector<StyleSource> expected;
  };
  const std::string many_old = repeated("xa ", 70);
  const std::string many_new = repeated("yb ", 70);
  const std::vector<Case> cases = {
      {"identical text gives the spans, same lines merged",
       {{"Hello ", 3}, {"big ", 3}, {"world", 4}, {"\nagain", 3}},
       "Hello big world\nagain",
       {{0, 10, 3}, {10, 15, 4}, {15, 21, 3}}},
      {"empty new text", {{"Hello", 1}}, "", {}},
      {"inserted word takes the line before it", {{"Hello ", 3}, {"world", 4}}, "Hello brave world",
       {{0, 12, 3}, {12, 17, 4}}},
      {"inserted first word takes the first changed old character's line", {{"alpha ", 5}, {"beta", 6}},
       "new alpha beta", {{0, 10, 5}, {10, 14, 6}}},
      {"changed word keeps the letters at its start and end", {{"foo", 1}, {"bar", 2}}, "fooXbar",
       {{0, 4, 1}, {4, 7, 2}}},
      {"removed word", {{"one ", 1}, {"two ", 2}, {"three", 3}}, "one three", {{0, 4, 1}, {4, 9, 3}}},
      {"tab and space are both white space", {{"a\t", 1}, {"b", 2}}, "a b", {{0, 2, 1}, {2, 3, 2}}},
      {"byte offsets of characters beyond ASCII", {{"na\xc3\xafve ", 1}, {"caf\xc3\xa9", 2}},
       "na\xc3\xafve tr\xc3\xa8s caf\xc3\xa9", {{0, 13, 1}, {13, 18, 2}}},
      // 140 word changes: one change, the common prefix and suffix keep
      // their lines and the rest takes the line before the first difference.
      {"more than 64 changes", {{"keep ", 1}, {many_old, 2}, {"tail", 3}}, "keep " + many_new + "tail",
       {{0, 214, 1}, {214, 215, 2}, {215, 219, 3}}},
      // 20 changes stay within the budget: each replaced word ends up in
      // the one pending change between the kept words, as above.
      {"within the budget", {{"keep ", 1}, {repeated("xa ", 10), 2}, {"tail", 3}},
       "keep " + repeated("yb ", 10) + "tail", {{0, 34, 1}, {34, 35, 2}, {35, 39, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_diff_style_sources(paragraph_of(c.old_pieces), c.new_text), c.expected) << c.name;
  }
}

TEST(WordDiffStyleSources, SpansThatStopShort) {
  TextParagraph p;
  p.text = "old words";
  EXPECT_EQ(word_diff_style_sources(p, "new words here"), (std::vector<StyleSource>{{0, 14, 0}}));
  // Past the last span its line owns the rest.
  p.text = "ab cd";
  p.line_spans = {{0, 2, 1}, {2, 3, 2}};
  EXPECT_EQ(word_diff_style_sources(p, "ab cd"), (std::vector<StyleSource>{{0, 2, 1}, {2, 5, 2}}));
}

TEST(WordDiffStyleSources, TooLargeTextsGiveOneSourceWithTheFirstLine) {
  TextParagraph p = paragraph_of({{"Hello ", 7}, {"world", 8}});
  const std::string huge(4'000'001, 'a');
  EXPECT_EQ(word_diff_style_sources(p, huge), (std::vector<StyleSource>{{0, huge.size(), 7}}));
  p.text = huge;
  EXPECT_EQ(word_diff_style_sources(p, "Hello world"), (std::vector<StyleSource>{{0, 11, 7}}));
  p.lines.clear();
  EXPECT_EQ(word_diff_style_sources(p, "Hi"), (std::vector<StyleSource>{{0, 2, 0}}));
}

}  // namespace
}  // namespace varnosta::edit
