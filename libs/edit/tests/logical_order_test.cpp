#include "edit/logical_order.hpp"

#include "fonts/pdf_font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

TEST(LogicalOrder, CharacterClasses) {
  EXPECT_EQ(mirror_bracket(U')'), U'(');
  EXPECT_EQ(mirror_bracket(0xBB), 0xAB);
  EXPECT_EQ(mirror_bracket(U'a'), U'a');
  EXPECT_TRUE(is_rtl_char(0x05D0));
  EXPECT_FALSE(is_rtl_char(0x0661));
  EXPECT_EQ(char_direction_class(0x0661), 2);
  EXPECT_EQ(char_direction_class(U'x'), 1);
  EXPECT_EQ(char_direction_class(0x00E9), 1);
  EXPECT_EQ(char_direction_class(U'!'), 3);
  EXPECT_TRUE(is_combining_mark(0x05B4));
  EXPECT_FALSE(is_combining_mark(0x06DD));
}

TEST(LogicalOrder, MostlyRightToLeft) {
  // An Arabic word of four letters beside three Latin letters.
  EXPECT_TRUE(text_is_mostly_rtl("\u0643\u062A\u0627\u0628 abc"));
  EXPECT_FALSE(text_is_mostly_rtl("\u0643\u062A\u0627 abc"));
  EXPECT_FALSE(text_is_mostly_rtl("12345"));
  EXPECT_FALSE(text_is_mostly_rtl(""));
}

TEST(LogicalOrder, RunsOfARightToLeftLine) {
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const struct {
    std::vector<std::string> runs;
    std::vector<std::size_t> order;
  } cases[] = {
      // Latin, then Arabic, then digits: reversed, each run in its place.
      {{"ok ", arabic, " 42"}, {2, 1, 0}},
      // Two Latin runs side by side keep their order between them.
      {{arabic, " ", "in ", "Latin"}, {2, 3, 1, 0}},
      // A run of spaces between two Latin runs goes with them; between
      // Latin and Arabic it takes the line's direction.
      {{arabic, "ab", " ", "cd"}, {1, 2, 3, 0}},
      {{"ab", " ", arabic}, {2, 1, 0}},
      {{arabic}, {0}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(right_to_left_run_order(c.runs), c.order) << testing::PrintToString(c.runs);
}

TEST(LogicalOrder, VisualToLogical) {
  const struct {
    const char* visual;
    const char* logical;
  } cases[] = {
      {"plain text", "plain text"},
      // A Hebrew word followed by digits, drawn in display order.
      {"123 \u05DD\u05D5\u05DC\u05E9", "\u05E9\u05DC\u05D5\u05DD 123"},
      // Latin inside Hebrew stays left to right.
      {"\u05D1\u05D0 abc \u05D2\u05D3", "\u05D3\u05D2 abc \u05D0\u05D1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_text_from_visual(c.visual), c.logical) << c.visual;
    EXPECT_EQ(bidi_reorder_line(c.logical), c.visual) << c.logical;
  }
}

// Text drawn glyph by glyph, left to right as it shows, where a glyph may
// give several characters (a ligature's letters in reading order): each
// glyph's characters stay in their order, whatever the line's direction.
TEST(LogicalOrder, GlyphsOfSeveralCharactersKeepTheirOrder) {
  const std::string lam_alef = "\u0644\u0627", meem = "\u0645", seen = "\u0633";
  const struct {
    const char* name;
    std::vector<std::string> glyphs;  // in the order drawn
    std::string logical;
  } cases[] = {
      {"lam_alef", {meem, lam_alef, seen}, seen + lam_alef + meem},
      // With a fatha on the lam in the glyph's own text, and a damma drawn
      // as a glyph of its own after the meem.
      {"harakat", {meem, "\u064F", "\u0644\u064E\u0627", seen}, seen + "\u0644\u064E\u0627" + meem + "\u064F"},
      // A mark drawn after the glyph sits on it whole.
      {"mark_on_ligature", {meem, lam_alef, "\u064E", seen}, seen + lam_alef + "\u064E" + meem},
      {"digits_before", {"12", " ", meem, lam_alef, seen}, seen + lam_alef + meem + " 12"},
      {"latin_inside", {meem, lam_alef, " ", "fi", "x", " ", seen}, seen + " fix " + lam_alef + meem},
      {"latin_line", {"fi", "x", "ed", " ", meem, lam_alef, seen}, "fixed " + seen + lam_alef + meem},
      {"brackets", {")", meem, lam_alef, seen, "("}, "(" + seen + lam_alef + meem + ")"},
      // Hebrew: a glyph for alef-lamed, and a shin with its dot and a qamats.
      {"hebrew", {"\u05DD", "\u05D0\u05DC", " ", "\u05D4", "\u05E9\u05C1\u05B8"},
       "\u05E9\u05C1\u05B8\u05D4 \u05D0\u05DC\u05DD"},
      // A glyph that starts with a mark puts it on the letter before.
      {"mark_first", {meem, "\u064E" + seen}, seen + meem + "\u064E"},
      // A glyph whose map gives right-to-left letters with a space or a
      // Latin letter: its characters come out whole, in its map's order, at
      // its place in the line.
      {"word_space_latin", {"\u062D\u064E\u0628\u064A\u0628\u064A h", "a", "b", "i", "b", "i"},
       "\u062D\u064E\u0628\u064A\u0628\u064A habibi"},
      {"word_and_space", {"\u062D\u064E\u0628\u064A\u0628\u064A "}, "\u062D\u064E\u0628\u064A\u0628\u064A "},
      {"ligature_and_space", {meem, lam_alef + " ", seen}, seen + lam_alef + " " + meem},
  };
  for (const auto& c : cases) {
    std::string visual;
    std::vector<GlyphText> glyphs;
    for (const std::string& g : c.glyphs) {
      const auto characters = std::count_if(g.begin(), g.end(), [](char b) { return (b & 0xC0) != 0x80; });
      if (characters > 1) glyphs.push_back({visual.size(), visual.size() + g.size()});
      visual += g;
    }
    EXPECT_EQ(logical_text_from_visual(visual, glyphs), c.logical) << c.name;
  }
  // Places that do not fit the text are passed over.
  const std::string visual = meem + lam_alef + seen;
  const std::vector<GlyphText> wrong = {{1, 5}, {4, 99}, {5, 5}, {6, 2}, {2, 7}};
  EXPECT_EQ(logical_text_from_visual(visual, wrong), logical_text_from_visual(visual));
}

TEST(LogicalOrder, ParenthesesBalanceAfterMirroring) {
  // "(שלום)" drawn right to left shows as ")םולש(" mirrored back: the
  // brackets of the result balance.
  const std::string logical = logical_text_from_visual("(\u05DD\u05D5\u05DC\u05E9)");
  EXPECT_TRUE(brackets_balanced(logical)) << logical;
  EXPECT_EQ(bidi_reorder_line(logical), "(\u05DD\u05D5\u05DC\u05E9)");
}

TEST(LogicalOrder, ExplicitMarksAreRemoved) {
  EXPECT_EQ(bidi_reorder_line("a\u200Eb\u202Ac"), "abc");
}

TEST(IndicOrder, PreBaseVowelSigns) {
  const struct {
    const char* visual;
    const char* logical;
  } cases[] = {
      {"\u093F\u0915", "\u0915\u093F"},                          // I, KA
      {"\u093F\u0915\u094D\u0937", "\u0915\u094D\u0937\u093F"},  // I, KA virama SSA
      {"\u093F", "\u093F"},                                      // no cluster follows
      {"\u0915\u093E", "\u0915\u093E"},                          // AA follows its consonant
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indic_visual_to_logical(c.visual), c.logical);
    EXPECT_EQ(indic_logical_to_visual(c.logical), c.visual);
  }
}

TEST(FallbackGlyphs, WordsWithSpaceAdvances) {
  fonts::PdfFont font = fonts::default_helvetica_font();
  font.reverse_map.erase(U' ');
  // Every word its own span, so that extractors keep the words apart.
  const auto spans = [](const std::vector<content::ContentOperation>& ops) {
    std::string out;
    for (const auto& op : ops) {
      out += (out.empty() ? "" : " ") + op.op;
      if (op.op == "BDC") out += "(" + op.operands[1].as_dictionary()->get("ActualText")->as_string()->bytes + ")";
    }
    return out;
  };
  const auto ops = write_fallback_glyphs(font, "a b", 10, 0.25, 0, 0);
  ASSERT_TRUE(ops) << ops.error().text();
  EXPECT_EQ(spans(*ops), "BDC(a) Tj EMC TJ BDC(b) Tj EMC");
  EXPECT_EQ((*ops)[0].operands[0], pdf::CosObject::name("Span"));
  EXPECT_EQ((*ops)[3].operands[0], pdf::CosObject::array({pdf::CosObject::integer(-250)}));
  const auto spaced = write_fallback_glyphs(font, " a  b ", 10, 0.25, 0, 0);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spans(*spaced), "TJ BDC(a) Tj EMC TJ TJ BDC(b) Tj EMC TJ");

  const auto leading = write_fallback_glyphs(font, " b", 10, 0.25, 0, 0);
  ASSERT_TRUE(leading);
  EXPECT_EQ((*leading)[0].op, "TJ");

  const auto zero = write_fallback_glyphs(font, "a b", 0, 0.25, 0, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), "the source font's space advance is invalid");
  const auto missing = write_fallback_glyphs(font, "a \u05D0", 10, 0.25, 0, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "the source font cannot show the replacement text");

  // Right-to-left text drawn in visual order keeps one span, whose logical
  // order only the whole line gives back.
  font.reverse_map[U'\u05D0'] = 0x41;
  font.reverse_map[U'\u05D1'] = 0x42;
  const auto visual = write_fallback_glyphs(font, "\u05D1 \u05D0", 10, 0.25, 0, 0);
  ASSERT_TRUE(visual) << visual.error().text();
  EXPECT_EQ(spans(*visual), std::string("BDC(\xFE\xFF\x05\xD0\x00 \x05\xD1) Tj TJ Tj EMC", 26));

  const fonts::PdfFont whole = fonts::default_helvetica_font();
  const auto one = write_fallback_glyphs(whole, "a b", 0, 0.25, 0, 0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].op, "Tj");
}

}  // namespace
}  // namespace varnosta::edit
