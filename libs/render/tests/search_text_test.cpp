/*
 * Checks the string helpers of search and two page-level ones on small hand-made inputs. Folding,
 * backward reading and whitespace splitting take literals directly, while joining and line
 * visibility read a page that page_of builds. The tests share no state, so their order does not
 * matter.
 */
#include "render/search_text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::render;

// Spans, line ids and space flags are parallel by index. Their lengths are taken as given, so a
// test can pass marks that stop before the spans do.
ExtractedPageText page_of(std::vector<std::string> texts, std::vector<std::uint32_t> lines,
                          std::vector<std::uint8_t> spaces) {
  ExtractedPageText p;
  for (std::string& t : texts) p.spans.push_back(TextSpan{std::move(t)});
  p.line_ids = std::move(lines);
  p.space_before = std::move(spaces);
  return p;
}

TEST(SearchText, IgnorableCharacters) {
  for (char32_t c : {U'\u00AD', U'\u200B', U'\u200C', U'\u200D', U'\u2060', U'\uFEFF'}) {
    EXPECT_TRUE(is_ignorable_char(c));
  }
  for (char32_t c : {U' ', U'\u200E', U'\uFE0F', U'a'}) EXPECT_FALSE(is_ignorable_char(c));
}

TEST(SearchText, FoldTable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Folding brings variants together, such as both small sigmas or dotted and dotless i, but keeps
  // ß as one letter and leaves U+00AD and U+FEFF in the text.
  const Case cases[] = {
      {"ABC", "abc"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // capital word, final capital sigma
      {"\u03BF\u03B4\u03BF\u03C2", "\u03BF\u03B4\u03BF\u03C3"},  // small word, final sigma
      {"\u0130stanbul", "istanbul"},
      {"D\u0131yarbak\u0131r", "diyarbakir"},
      {"\uFB01m", "fim"},
      {"\uFB03", "ffi"},
      {"Stra\u00DFe", "stra\u00DFe"},
      {"\u00C9l\u00C8ve", "\u00E9l\u00E8ve"},
      {"\u1E9E", "\u00DF"},
      {"a\u00ADb", "a\u00ADb"},
      // Arabic and Hebrew presentation forms: seen initial, lam-alef final,
      // meem isolated; Allah; shin with its dot.
      {"\uFEB3\uFEFC\uFEE1", "\u0633\u0644\u0627\u0645"},
      {"\uFDF2", "\u0627\u0644\u0644\u0647"},
      {"\uFB2A", "\u05E9\u05C1"},
      {"\uFEFF", "\uFEFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_for_search(c.in), c.out) << c.in;
  EXPECT_EQ(fold_for_search("A\uFB01", true), "Afi");
  EXPECT_EQ(fold_for_search("\uFEFB", true), "\u0644\u0627");
}

TEST(SearchText, CharNextBack) {
  std::string t = "ab\u200B";
  std::size_t pos = t.size();
  // The five bytes are a, b and a three-byte U+200B. Reading back from 5 passes over U+200B and
  // leaves pos at 1, the start of b.
  EXPECT_EQ(char_next_back(t, pos), U'b');
  EXPECT_EQ(pos, 1u);
  t = "a\u00AD";
  pos = t.size();
  EXPECT_EQ(char_next_back(t, pos), U'\u00AD');
  t = "\u200B\uFEFF";
  pos = t.size();
  EXPECT_EQ(char_next_back(t, pos), std::nullopt);
  EXPECT_EQ(pos, 0u);
  t = "\u00E9";
  pos = t.size();
  EXPECT_EQ(char_next_back(t, pos), U'\u00E9');
  // A lone continuation byte uses up one byte and reads as U+FFFD, so the next call still finds a.
  t = "a\x80";
  pos = t.size();
  EXPECT_EQ(char_next_back(t, pos), U'\uFFFD');
  EXPECT_EQ(char_next_back(t, pos), U'a');
}

TEST(SearchText, WhitespacePieces) {
  const std::vector<std::string_view> want = {"um", "dois"};
  EXPECT_EQ(collect_whitespace_pieces("  um\u00A0dois \n"), want);
  EXPECT_TRUE(collect_whitespace_pieces(" \t\u2003").empty());
}

TEST(SearchText, JoinSpanText) {
  const ExtractedPageText p = page_of({"A", "b", "C"}, {0, 0, 1}, {0, 1, 0});
  EXPECT_EQ(join_span_text(p, 0, 3), "A b\nC");
  EXPECT_EQ(join_span_text(p, 1, 1), "");
  EXPECT_EQ(join_span_text(p, 2, 10), "C");
  EXPECT_EQ(join_span_text(p, 5, 10), "");
  // Line ids and space flags that stop short of the spans: the spans past
  // them are joined with nothing between, their text all kept.
  const ExtractedPageText short_marks =
      page_of({"long span text", "\u00E9\u00E9", "z", "", "end"}, {0, 1}, {0, 0, 1});
  // Span 1 changes line and gets a newline, span 2 has a space flag but no line id and gets a
  // space, and spans 3 and 4 have neither.
  EXPECT_EQ(join_span_text(short_marks, 0, 5), "long span text\n\u00E9\u00E9 zend");
  EXPECT_EQ(join_span_text(short_marks, 1, 4), "\u00E9\u00E9 z");
}

TEST(SearchText, SpanVisibleOnLine) {
  const ExtractedPageText p = page_of({"a", "\u200B", "\uFE0F", "x", "y"}, {0, 0, 0, 0, 1},
                                      {0, 0, 0, 0, 0});
  bool stop = false;
  // The answer is 2 for a span with nothing visible, 1 for a visible one, and 0 with stop set once
  // the line id differs. U+FE0F counts as unseen here although is_ignorable_char refuses it.
  EXPECT_EQ(span_visible_on_line(p, 0, stop, 1), 2);
  EXPECT_EQ(span_visible_on_line(p, 0, stop, 2), 2);
  EXPECT_EQ(span_visible_on_line(p, 0, stop, 3), 1);
  EXPECT_FALSE(stop);
  EXPECT_EQ(span_visible_on_line(p, 0, stop, 4), 0);
  EXPECT_TRUE(stop);
}

}  // namespace
