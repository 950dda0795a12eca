/*
 * Checks how comment text is measured, wrapped, turned into rich text or a caption, and searched
 * for characters that can't be drawn. Widths outside Thai come from the standard font tables,
 * while Thai runs are shaped with a face where one is present. The wrapping cases take their
 * limits from the measuring function, so they hold whatever the widths are. One test turns the
 * font checkout off for the whole process and must turn it on again before the next test runs.
 */
#include "annot/comment_text.hpp"
#include "annot/drawn_text.hpp"
#include "annot/rich_text.hpp"

#include "annot_fixtures.hpp"
#include "thai_face.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::annot;
using namespace annot_test;
using Lines = std::vector<std::string>;

constexpr const char* thai_syllable = "\xE0\xB8\x81\xE0\xB8\xB4\xE0\xB9\x88";  // ko kai, sara i, mai ek
constexpr const char* thai_word = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";

TEST(CommentTextWidth, StandardWidthsOutsideThai) {
  EXPECT_EQ(comment_text_width("", 0, 12), 0);
  // Helvetica: A is 667, the euro sign (WinAnsiEncoding 128) 556, and a
  // character outside WinAnsiEncoding is measured as "?" (556).
  EXPECT_DOUBLE_EQ(comment_text_width("A", 0, 10), 6.67);
  EXPECT_DOUBLE_EQ(comment_text_width("\xE2\x82\xAC", 0, 10), 5.56);
  EXPECT_DOUBLE_EQ(comment_text_width("\xE4\xB8\xAD", 0, 10), comment_text_width("?", 0, 10));
  // Courier is 600 for every character.
  EXPECT_DOUBLE_EQ(comment_text_width("iW", 8, 10), 12);
  // The widest line is ABCD, 4 * 0.6 * 10 = 24. Neither the CR nor the empty line after the last
  // break adds width.
  EXPECT_DOUBLE_EQ(widest_line_width("ab\r\nABCD\n", 8, 10), 24);
  EXPECT_EQ(widest_line_width("", 0, 10), 0);
}

TEST(CommentTextWidth, ThaiWithoutAFaceMeasuresAtTheStandardWidth) {
  varnosta::fonts::set_font_checkout_for_testing(false);
  // The switch is shared by the whole process, so a destructor turns it back on, also when the
  // test is left early.
  struct Restore {
    ~Restore() { varnosta::fonts::set_font_checkout_for_testing(true); }
  } restore;
  const std::string text = std::string(thai_word) + " OK";
  EXPECT_DOUBLE_EQ(comment_text_width(text, 0, 10), varnosta::fonts::standard_text_width(0, text, 10));
}

TEST(CommentTextWidth, ThaiRunsMeasureByTheirShapedAdvances) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai");
  const std::string text = std::string(thai_word) + " OK";
  const double latin = comment_text_width(" OK", 0, 10);
  const double thai = comment_text_width(thai_word, 0, 10);
  EXPECT_GT(thai, 0);
  // A result equal to the standard width would mean that the Thai run had not been shaped.
  EXPECT_NE(thai, varnosta::fonts::standard_text_width(0, thai_word, 10));
  EXPECT_NEAR(comment_text_width(text, 0, 10), thai + latin, 1e-9);
  // A syllable with a vowel above and a tone mark is never split.
  const std::string long_thai = std::string(thai_syllable) + thai_syllable + thai_syllable;
  // One and a half syllables of room hold one syllable but not two. A break inside a syllable
  // would show up as a line that differs from it.
  const double one = comment_text_width(thai_syllable, 0, 12);
  for (const std::string& line : wrap_comment_text(long_thai, 12, one * 1.5)) {
    EXPECT_EQ(line, thai_syllable);
  }
  // 0.9 and 0.3 are also what an empty block gets, so they act as lower limits that tall Thai
  // marks can raise.
  const auto [ascent, descent] = line_block_extent({thai_syllable});
  EXPECT_GE(ascent, 0.9);
  EXPECT_GE(descent, 0.3);
}

TEST(WrapCommentText, BreaksAtSpacesAndInsideOverlongWords) {
  const double space = comment_text_width(" ", 0, 10);
  const double ab = comment_text_width("ab", 0, 10);
  // The limits sit just above or below a measured width to fix the edge. With room for "abc" and
  // 0.001 more, "abcdefgh" takes three characters a line and ends with "gh". Two line breaks give
  // three lines, so an empty text is one empty line and not none.
  const struct {
    std::string text;
    double max;
    Lines lines;
  } cases[] = {
      {"", 100, {""}},
      {"\n\n", 100, {"", "", ""}},
      {"one\r\ntwo\rthree", 100, {"one", "two", "three"}},
      {"one\ntwo\nthree", 100, {"one", "two", "three"}},
      // "ab ab" exactly fits: the comparison is "at least".
      {"ab ab", ab * 2 + space, {"ab ab"}},
      {"ab ab", ab * 2 + space - 1e-9, {"ab", "ab"}},
      // An overlong word breaks between characters.
      {"abcdefgh", comment_text_width("abc", 0, 10) + 0.001, {"abc", "def", "gh"}},
      // A line of spaces before an overlong word is dropped.
      {"  abcdefgh", comment_text_width("abcd", 0, 10) + 0.001, {"abcd", "efgh"}},
      // Two spaces keep an empty word between them.
      {"a  b", 100, {"a  b"}},
      // A cluster wider than the line stands alone on it.
      {"WW", 1, {"W", "W"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_comment_text(c.text, 10, c.max), c.lines) << c.text;
  EXPECT_EQ(line_block_extent({}), (std::pair<double, double>{0.9, 0.3}));
}

TEST(RichText, ParagraphsEscapeMarkup) {
  EXPECT_EQ(rich_text_paragraph("a<b & \"c\" 'd'"),
            "<p dir=\"ltr\">a&lt;b &amp; &quot;c&quot; 'd'</p>");
  // Trailing line breaks are dropped, so they leave no empty lines in the paragraph.
  EXPECT_EQ(rich_text_paragraph("x\r\r"), "<p dir=\"ltr\">x</p>");
  EXPECT_EQ(rich_text_paragraph(""), "<p dir=\"ltr\"></p>");
}

TEST(RichText, LineCaptions) {
  // Blank Contents fall back to RC, where a tag that ends a block or line becomes a space and a
  // span does not. References are decoded once, so &amp;lt; gives &lt; and not "<"; a surrogate
  // number and &nbsp; stay as written. A measured line has no caption here, even with Cap true.
  const struct {
    const char* dict;
    std::optional<std::string> caption;
  } cases[] = {
      {"<< /Cap true /Contents (  Hello\n\tworld ) >>", "Hello world"},
      {"<< /Cap true /Contents (  \t) /RC (<p>One</p><p>Two</p>) >>", "One Two"},
      {"<< /Cap true /RC (a<br/>b<span>c</span>) >>", "a bc"},
      {"<< /Cap true /RC (&#x41;&#66;&#xD800;&nbsp;&amp;lt;) >>", "AB&#xD800;&nbsp;&lt;"},
      {"<< /Cap true /RC (a<b) >>", "a"},
      {"<< /Cap true /RC (<P class='x'>x</P>y) >>", "x y"},
      {"<< /Cap true /Contents (\001\002) >>", std::nullopt},
      {"<< /Cap false /Contents (x) >>", std::nullopt},
      {"<< /Contents (x) >>", std::nullopt},
      {"<< /Cap true /Contents (x) /VNMeasureValue (3 cm) >>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(line_caption_text(dict(c.dict)), c.caption) << c.dict;
  const std::string long_caption(300, 'x');
  // 300 characters are cut to 256, the longest caption.
  EXPECT_EQ(line_caption_text(dict("<< /Cap true /Contents (" + long_caption + ") >>"))->size(), 256u);
}

TEST(DrawnText, FindsTheFirstUndrawableCharacterOfTheDrawnText) {
  // U+4E2D, U+2248, the superscript two and the euro sign, as UTF-16BE.
  const struct {
    const char* dict;
    std::optional<UndrawableText> found;
  } cases[] = {
      {"<< /Subtype /FreeText /Contents <FEFF20AC000A4E2D> >>", UndrawableText{"the comment's text", 0x4E2D}},
      {"<< /Subtype /FreeText /Contents <FEFF20AC0009000D> >>", std::nullopt},
      {"<< /Subtype /Line /VNMeasureValue <FEFF0033002000630" "06D00B2> >>", std::nullopt},
      {"<< /Subtype /Line /VNMeasureValue <FEFF00332248> >>", UndrawableText{"the measurement label", 0x2248}},
      {"<< /Subtype /Line /Cap true /Contents <FEFF4E2D> >>", UndrawableText{"the line's caption", 0x4E2D}},
      {"<< /Subtype /Line /Cap false /Contents <FEFF4E2D> >>", std::nullopt},
      {"<< /Subtype /PolyLine /VNMeasureValue <FEFF4E2D> >>", UndrawableText{"the measurement label", 0x4E2D}},
      {"<< /Subtype /Stamp /VNStamp true /VNByLine <FEFF4E2D> >>", UndrawableText{"the stamp's \"By\" line", 0x4E2D}},
      {"<< /Subtype /Stamp /VNPicture null /VNByLine <FEFF4E2D> >>", UndrawableText{"the stamp's \"By\" line", 0x4E2D}},
      {"<< /Subtype /Stamp /VNStamp false /VNByLine <FEFF4E2D> >>", std::nullopt},
      {"<< /Subtype /Redact /OverlayText <FEFF4E2D> >>", UndrawableText{"the redaction's overlay text", 0x4E2D}},
      {"<< /Subtype /Redact /OverlayText /Name >>", std::nullopt},
      {"<< /Subtype /Square /Contents <FEFF4E2D> >>", std::nullopt},
      {"<< /Contents <FEFF4E2D> >>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(annotation_texts_to_draw(dict(c.dict)), c.found) << c.dict;
}

TEST(DrawnText, ThaiInATextBoxIsDrawableWhereItShapes) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai");
  const std::string contents = std::string("<< /Subtype /FreeText /Contents (") + thai_word + " \xE2\x82\xAC) >>";
  EXPECT_FALSE(annotation_texts_to_draw(dict(contents)));
}

TEST(DrawnText, OpacitiesFallBackStrokeFillText) {
  // The order is stroke (CA), fill (ca), text (VNTextOpacity). Fill falls back to stroke and text
  // to fill, so /ca 0.4 alone gives 1, 0.4, 0.4. Numbers are clamped to 0 to 1, and a value that
  // is no number counts as missing.
  const struct {
    const char* dict;
    CommentOpacity opacity;
  } cases[] = {
      {"<< >>", {1, 1, 1}},
      {"<< /CA 1.7 >>", {1, 1, 1}},
      {"<< /CA -2 >>", {0, 0, 0}},
      {"<< /CA 0.5 >>", {0.5, 0.5, 0.5}},
      {"<< /ca 0.4 >>", {1, 0.4, 0.4}},
      {"<< /CA 0.5 /ca 0.25 /VNTextOpacity 2 >>", {0.5, 0.25, 1}},
      {"<< /CA 3 0 R /ca (x) >>", {1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(annotation_opacity(dict(c.dict)), c.opacity) << c.dict;
}

}  // namespace
