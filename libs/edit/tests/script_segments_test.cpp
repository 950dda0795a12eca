/*
 * Checks how a line is cut into plain and shaped segments, how wide it is, and how shaped glyphs
 * and Thai fonts map to codes and resources. Which script faces exist is state shared by the whole
 * process: WithoutFontCheckout and ScriptFaces change it in their constructors and put it back in
 * their destructors. They must therefore be named locals that outlive the calls they affect. Tests
 * that need real glyphs first require the Noto files, and the others compare with the widths of
 * standard Helvetica.
 */
#include "edit/script_segments.hpp"
#include "edit/text_helpers.hpp"
#include "edit/text_measure.hpp"

#include "fonts/pdf_font.hpp"
#include "fonts/standard_fonts.hpp"
#include "base_testing/require.hpp"
#include "page_fixture.hpp"
#include "script_faces_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit {
namespace {

using edit_testing::read_file;
using edit_testing::ScriptFaces;

// tc is the extra space after each glyph, in points; the default 0 leaves widths to the font
// alone.
AddedTextStyle style(double size = 10, double tc = 0) {
  AddedTextStyle s;
  s.font_size = size;
  s.char_spacing = tc;
  return s;
}

// Writes the segments in stored order, joined by "|", so a test can compare a whole line as one
// string. Plain text starts with T:, Arabic with A:, Hebrew with H: and Thai with S:, T being
// taken. For example, "(" followed by "abc" as separate plain segments gives "T:(|T:abc".
std::string describe(const ScriptSegments& s) {
  std::string out;
  for (const auto& segment : s.segments) {
    if (!out.empty()) out += "|";
    if (const auto* text = std::get_if<std::string>(&segment)) {
      out += "T:" + *text;
    } else {
      const auto& shaped = std::get<ShapedSegment>(segment);
      out += shaped.script == fonts::ShapingScript::Arabic   ? "A:"
             : shaped.script == fonts::ShapingScript::Hebrew ? "H:"
                                                             : "S:";
      // Only the source text of each cluster is written, not its glyph numbers, which would tie
      // the tests to one release of the font.
      for (const auto& cluster : shaped.clusters) out += cluster.text;
    }
  }
  return out;
}

TEST(ScriptSegments, WithoutFacesEachScriptIsRefusedWithItsMessage) {
  // Stays in force for the whole loop, so a build that has its own faces gives the same refusals.
  const edit_testing::WithoutFontCheckout no_faces;
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"abc \u0645\u0631\u062D\u0628\u0627",
       "Arabic text needs Varnosta's Arabic font, which this build doesn't include (to build it in, set "
       "VARNO_FONTS_DIR to a varno-fonts checkout that has an Arab face)"},
      {"\u05E9\u05DC\u05D5\u05DD",
       "Hebrew text needs Varnosta's Hebrew font, which this build doesn't include (to build it in, set "
       "VARNO_FONTS_DIR to a varno-fonts checkout that has a Hebr face)"},
      {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35",
       "Thai text needs a Thai font, and this build has none; rebuild with VARNO_FONTS_DIR pointing to a "
       "varno-fonts checkout with a Thai face"},
  };
  for (const auto& c : cases) {
    auto result = shape_script_segments(style(), c.text, false);
    // One script without a face refuses the whole line, even in the first case, where "abc " could
    // be drawn.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().text(), c.message);
    // The width falls back to the standard font.
    EXPECT_DOUBLE_EQ(shaped_line_width(style(), c.text, false), standard_width_with_spacing(style(), c.text));
  }
  // The code picks the sentence: 1 says the font can't show the text, 2 that its glyphs are too
  // complex.
  EXPECT_EQ(arabic_face_error({1}, "x").text(), "the Arabic font can't show \"x\"");
  EXPECT_EQ(hebrew_face_error({2}, "y").text(), "the Hebrew font's glyphs for \"y\" are too complex");
  EXPECT_EQ(hebrew_face_error({1}, "z").text(), "the Hebrew font can't show \"z\"");
}

TEST(ScriptSegments, LatinAloneIsOneTextSegmentAndEmptyIsNothing) {
  // An empty line is a success with no segments and width 0, so callers needn't treat it apart.
  auto empty = shape_script_segments(style(), "", true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->segments.empty());
  EXPECT_EQ(empty->width, 0);
  // Marks never reach a segment nor split one.
  auto latin = shape_script_segments(style(10, 0.5), "ab\u200Ecd", false);
  ASSERT_TRUE(latin);
  EXPECT_EQ(describe(*latin), "T:abcd");
  // Spacing is added for four glyphs, 4 * 0.5 = 2 points. Had the left-to-right mark been counted,
  // it would be 2.5.
  EXPECT_DOUBLE_EQ(latin->width, fonts::standard_text_width(fonts::helvetica, "abcd", 10) + 4 * 0.5);
}

TEST(ScriptSegments, RightToLeftRunsWithTheFaces) {
  ScriptFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
  // An Arabic word and "!" in a right-to-left paragraph: the mark joins the
  // Arabic segment, the face having a glyph for it.
  auto word = shape_script_segments(style(), "\u0645\u0631\u062D\u0628\u0627!", true);
  ASSERT_TRUE(word) << word.error().text();
  // A single segment shows that the "!" wasn't split off as plain text.
  ASSERT_EQ(word->segments.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<ShapedSegment>(word->segments[0]));

  // A Latin word in a right-to-left paragraph is a level run of its own,
  // written unchanged; the parentheses (not in the Arabic face) lie in the
  // right-to-left runs, reversed and mirrored: the line reads
  // BEH ( abc ) ALEF from left to right.
  auto mixed = shape_script_segments(style(), "\u0627 (abc) \u0628", true);
  ASSERT_TRUE(mixed) << mixed.error().text();
  // The bars at both ends of the searched text prove that further segments lie on either side, so
  // the Latin word really is in the middle of the line.
  EXPECT_NE(describe(*mixed).find("|T:(|T:abc|T:)|"), std::string::npos) << describe(*mixed);

  // Thai inside a right-to-left run is still shaped left to right.
  auto thai = shape_script_segments(style(), "\u0627 \u0E01\u0E02", true);
  ASSERT_TRUE(thai) << thai.error().text();
  // The two letters must stay in typed order; reversing them with the run around them would give
  // U+0E02 first.
  EXPECT_NE(describe(*thai).find("S:\u0E01\u0E02"), std::string::npos) << describe(*thai);

  // The width: glyph advances times the size plus Tc per glyph.
  auto one = shape_script_segments(style(10, 0), "\u0E01", false);
  // One letter gives one glyph, so a spacing of 1 widens the line by exactly 1 point: the last
  // glyph of a line gets its spacing too.
  auto spaced = shape_script_segments(style(10, 1), "\u0E01", false);
  ASSERT_TRUE(one && spaced);
  EXPECT_GT(one->width, 0);
  EXPECT_DOUBLE_EQ(spaced->width - one->width, 1.0);

  // Hebrew is shaped with the Hebrew face, its mark staying with it.
  auto hebrew = shape_script_segments(style(), "\u05E9\u05DC\u05D5\u05DD!", true);
  ASSERT_TRUE(hebrew) << hebrew.error().text();
  EXPECT_GT(hebrew->width, 0);
}

TEST(ShapedMeasure, ThaiWithAndWithoutTheFace) {
  const edit_testing::WithoutFontCheckout no_faces;
  const std::string latin = "Hello";
  // Latin text needs no script face, so its measure is the Helvetica width whether or not faces
  // exist.
  EXPECT_DOUBLE_EQ(measure_shaped_text(latin, 12), fonts::standard_text_width(fonts::helvetica, latin, 12));
  const std::string thai = "\u0E01\u0E02 ab";
  // Without a face the line measures as Helvetica text.
  EXPECT_DOUBLE_EQ(measure_shaped_text(thai, 12), fonts::standard_text_width(fonts::helvetica, thai, 12));
  const std::vector<std::string> lines = {"a", "abc", ""};
  // The width is taken at size 1, so callers can scale it by the font size. The empty string in
  // the list is harmless, and an empty list gives 0.
  EXPECT_DOUBLE_EQ(widest_shaped_line(lines), fonts::standard_text_width(fonts::helvetica, "abc", 1));
  EXPECT_EQ(widest_shaped_line({}), 0);

  // Its faces are used even though no_faces is still in force. The two are destroyed in reverse
  // order, so each puts back its own setting.
  ScriptFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
  const double shaped = measure_shaped_text(thai, 12);
  // Wider than " ab" alone, so the Thai glyphs add to the width; different from the Helvetica
  // measure, so it isn't the fallback again.
  EXPECT_GT(shaped, fonts::standard_text_width(fonts::helvetica, " ab", 12));
  EXPECT_NE(shaped, fonts::standard_text_width(fonts::helvetica, thai, 12));
}

TEST(TextHelpers, GlyphCodes) {
  // Gives the codes for glyphs 1 to 65535, two bytes each with the high byte first. 65535 is FF
  // FF, the largest that fits, so 65536 is refused.
  auto two = check_shaped_glyph_limit("F1", 65535);
  ASSERT_TRUE(two);
  // The length is given because the first byte is zero, where a plain C string would end.
  EXPECT_EQ(two->front(), (GlyphCode{"F1", std::string("\x00\x01", 2)}));
  EXPECT_EQ(two->back(), (GlyphCode{"F1", "\xFF\xFF"}));
  EXPECT_EQ(check_shaped_glyph_limit("F1", 65536).error(), "shaped glyph limit");

  // Each resource holds 240 glyphs: glyph / 240 picks the resource and glyph % 240 + 1 is the
  // code, so code 0 isn't used. Glyph 479 gives 479 / 240 = 1 and 239 + 1 = 240, which is T1 with
  // F0. Glyph 480 would need a third resource, so it is refused.
  const std::vector<std::string> resources = {"T0", "T1"};
  const std::vector<std::uint64_t> glyphs = {0, 239, 240, 479};
  auto codes = thai_font_resource(resources, glyphs);
  ASSERT_TRUE(codes);
  EXPECT_EQ((*codes)[0], (GlyphCode{"T0", "\x01"}));
  EXPECT_EQ((*codes)[1], (GlyphCode{"T0", "\xF0"}));
  EXPECT_EQ((*codes)[2], (GlyphCode{"T1", "\x01"}));
  EXPECT_EQ((*codes)[3], (GlyphCode{"T1", "\xF0"}));
  const std::vector<std::uint64_t> past = {480};
  EXPECT_EQ(thai_font_resource(resources, past).error(), "Thai font resource is missing");
}

TEST(TextHelpers, ItalicFromNameOrAngleAndEngineFallbackFonts) {
  // The listed objects are numbered from 6, each font before its descriptor: 6 and 7, 8 and 9,
  // then the composite font 10 with its descendant 11 and descriptor 12, and the Type 3 font 13.
  const pdf::CosDocument document = edit_testing::page_document(
      "", "",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /ItalicAngle -12 >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial-ItalicMT /FontDescriptor 9 0 R >>",
       "<< /Type /FontDescriptor /ItalicAngle 0 >>",
       "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [11 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 12 0 R >>",
       "<< /Type /FontDescriptor /ItalicAngle -0.05 >>",
       "<< /Type /Font /Subtype /Type3 /Name /VNThai >>"});
  const auto dict = [&](std::uint32_t n) {
    return *pdf::get_object(document, n, 0)->as_dictionary();
  };
  fonts::PdfFont font = fonts::default_helvetica_font();
  // Boldness is taken from the loaded font and only the slant from the dictionary, so the first
  // value is true in all three results.
  font.is_bold = true;
  // Either sign is enough: font 6 has a plain name but an angle of -12, font 8 an angle of 0 but
  // Italic in its name.
  EXPECT_EQ(font_is_italic(document, dict(6), font), (FontStyle{true, true}));
  EXPECT_EQ(font_is_italic(document, dict(8), font), (FontStyle{true, true}));
  // An angle of -0.05 is too close to upright to count as italic.
  EXPECT_EQ(font_is_italic(document, dict(10), font), (FontStyle{true, false}));
  EXPECT_FALSE(is_engine_fallback_font(dict(6)));
  EXPECT_TRUE(is_engine_fallback_font(dict(13)));

  pdf::CosDictionary resources;
  pdf::dict_set(resources, "F1", pdf::CosObject::reference(6, 0));
  pdf::dict_set(resources, "VNThai1", pdf::CosObject::reference(13, 0));
  // The result is the key in the resources, VNThai1, not the font's own /Name, since content
  // streams select fonts by that key. The ordinary F1 is passed over.
  EXPECT_EQ(find_engine_fallback_font(document, resources), "VNThai1");
}

TEST(TextHelpers, ShapeThaiTextsSkipsOthersAndReportsTheFirstFailure) {
  const edit_testing::WithoutFontCheckout no_faces;
  const std::vector<std::string> texts = {"abc", "\u0E01"};
  // "abc" is skipped without needing a face, so the error comes from the Thai text after it.
  auto without = shape_thai_texts(texts);
  ASSERT_FALSE(without);
  EXPECT_NE(without.error().find("Thai text needs a Thai font"), std::string::npos);
  const std::vector<std::string> latin = {"abc", "def"};
  // With no Thai in the list the missing face doesn't matter: the result is an empty success.
  auto none = shape_thai_texts(latin);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  ScriptFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "Noto Sans Arabic, Hebrew and Thai");
  // A set is accepted as well as a vector. "x" is left out, so two of the three texts are shaped.
  const std::set<std::string> set = {"\u0E01", "x", "\u0E02\u0E03"};
  auto shaped = shape_thai_texts(set);
  ASSERT_TRUE(shaped);
  EXPECT_EQ(shaped->size(), 2U);

  // Each line carries its text and whether it runs right to left. The result has one entry per
  // line in the same order, Latin lines included, and keeps the source line beside its segments.
  const std::vector<AddedTextLine> lines = {{"abc", false}, {"\u0627\u0628", true}};
  auto segmented = script_faces_for_lines(lines, style());
  ASSERT_TRUE(segmented) << segmented.error().text();
  ASSERT_EQ(segmented->size(), 2U);
  EXPECT_EQ((*segmented)[1].line.text, "\u0627\u0628");
  const std::vector<AddedTextLine> hebrew = {{"abc", false}, {"\u05D0", true}};
  auto with_hebrew = script_faces_for_lines(hebrew, style());
  ASSERT_TRUE(with_hebrew) << with_hebrew.error().text();
  EXPECT_EQ(with_hebrew->size(), 2U);
}

TEST(TextHelpers, FontCoversLines) {
  const auto program = read_file("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
  TOLVANESK_REQUIRE(program.has_value(), "Noto Sans Hebrew");
  // Line breaks, both \n and \r\n, need no glyph in the font; a single letter it lacks, such as
  // the Thai one below, fails the whole text.
  EXPECT_TRUE(font_covers_lines(*program, "\u05D0\n\u05D1\r\n"));
  EXPECT_FALSE(font_covers_lines(*program, "\u05D0\n\u0E01"));
}

}  // namespace
}  // namespace varnosta::edit
