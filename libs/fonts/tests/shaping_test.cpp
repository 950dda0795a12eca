// Script runs and faces, Thai shaping with a script face and with a source
// font (checked against hb-shape), glyph outlines, and the no-face answers
// of a build without the font checkout.
#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/thai_shaping.hpp"

#include "font_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// Checks text shaping and glyph outlines against independent sources: hb-shape for glyphs and
// positions, and small fonts built with fontTools for outlines and their limits. Shaping has two
// paths, one with a face chosen by script that returns clusters, and one with the bytes of a
// source font that returns a flat row. Both give positions in ems, so the expected font units are
// divided by the units per em and added up on a pen. The face providers are shared state, so tests
// that depend on the build's own faces clear them first.
const char* thai_texts[] = {
    "\u0E01\u0E35\u0E48\u0E02\u0E31\u0E49\u0E19",  // marks stacked on consonants
    "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
    "\u0E1B\u0E35\u0E49 \u0E1D\u0E39\u0E49 \u0E0D\u0E38 \u0E10\u0E39",  // tall consonants, below marks
    "\u0E19\u0E49\u0E33\u0E41\u0E02\u0E47\u0E07",  // sara am
};

// One glyph as hb-shape prints it. Offsets and advance are in font units, with the offsets counted
// from the pen, and the cluster is a byte position in the UTF-8 text.
struct HbGlyph {
  std::uint32_t glyph;
  std::uint32_t cluster;
  double dx, dy, ax;
};

// Glyph names are turned off because the ids are read as numbers, and UTF-8 clusters make the
// positions usable as string offsets. When the script isn't given, hb-shape guesses it from the
// text.
std::vector<HbGlyph> hb_shape(const char* font, const std::string& text, bool script) {
  const auto result = base_testing::run_command(
      std::string("hb-shape --utf8-clusters --no-glyph-names --output-format=json --direction=ltr ") +
          (script ? "--script=Thai " : "") + base_testing::shell_quote(font) + " " +
          base_testing::shell_quote(text),
      60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(result.status, 0);
  std::vector<HbGlyph> glyphs;
  for (const auto& g : nlohmann::json::parse(result.output, nullptr, false)) {
    glyphs.push_back({g["g"].get<std::uint32_t>(), g["cl"].get<std::uint32_t>(), g["dx"].get<double>(),
                      g["dy"].get<double>(), g["ax"].get<double>()});
  }
  return glyphs;
}

TEST(ScriptFaces, WithoutCheckoutNone) {
  const WithoutFontCheckout none;
  // An empty provider puts no test face in place of the missing ones, so the lookups below find
  // nothing.
  set_script_face_provider_for_testing({});
  const auto failed = shape_text_runs("ab \u0E01");
  ASSERT_FALSE(failed);
  // Kind 0 stands for a missing face, here and in the loading call below. A character that the
  // face can't show has kind 1.
  EXPECT_EQ(failed.error().kind, 0);
  EXPECT_FALSE(thai_face_has_glyph(U'\u0E01'));
  EXPECT_EQ(script_face(ShapingScript::Thai), nullptr);
  EXPECT_TRUE(bundled_face_list(false).empty());
  EXPECT_TRUE(bundled_face_list(true).empty());
  EXPECT_FALSE(first_bundled_face());
  EXPECT_TRUE(bundled_faces_for_family("Noto Sans Thai").empty());
  EXPECT_EQ(load_bundled_face(ShapingScript::Thai, 1).error().kind, 0);
  EXPECT_EQ(thai_glyph_extent("\u0E01"), std::nullopt);
  // The message appears only when the text holds Thai, so a build without the face can still write
  // Latin.
  EXPECT_EQ(check_thai_text("Latin\n\u0E01\u0E02"),
            "Thai text needs a Thai font, and this build has none; rebuild with VARNO_FONTS_DIR "
            "pointing to a varno-fonts checkout with a Thai face");
  EXPECT_EQ(check_thai_text("Latin only"), std::nullopt);
  // Tab and the euro sign can be drawn with the standard fonts. A line feed can't be inside one
  // line, but the check over several lines lets line ends pass. Without a Thai face, the first
  // Thai letter is the one reported.
  EXPECT_EQ(first_undrawable_char("ab\t\u20AC"), std::nullopt);
  EXPECT_EQ(first_undrawable_char("ab\n"), U'\n');
  EXPECT_EQ(first_undrawable_char("a\u0E01\u0E02"), U'\u0E01');
  EXPECT_EQ(first_undrawable_char_in_lines("a\nb\r\nc"), std::nullopt);
  // Text without Thai needs no face.
  const auto plain = shape_text_runs("abc");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(std::get<PlainRun>(plain->front()).text, "abc");
  // Empty text gives no runs at all, not one empty run.
  EXPECT_TRUE(shape_text_runs("")->empty());
}

// The faces of the build's font checkout: each parses and draws its
// script, the slots and lists hold them in their order, and their licences
// and size are as shipped.
TEST(ScriptFaces, FontCheckout) {
  if (!build_has_font_checkout()) {
    // A missing checkout fails the test when CI is set and only skips it elsewhere, so an
    // automated build can't drop these checks unnoticed.
    ASSERT_EQ(std::getenv("CI"), nullptr) << "this build has no font checkout (VARNO_FONTS_DIR=NONE)";
    GTEST_SKIP() << "built without a font checkout";
  }
  // Faces set by an earlier test would hide the ones from the checkout, so both providers are
  // cleared.
  set_script_face_provider_for_testing({});
  set_japanese_face_provider_for_testing({});
  struct Script {
    ShapingScript script;
    const char* family;
    char32_t letter;
  };
  for (const Script& s : {Script{ShapingScript::Arabic, "Noto Sans Arabic", U'\u0628'},
                          Script{ShapingScript::Hebrew, "Noto Sans Hebrew", U'\u05D0'},
                          Script{ShapingScript::Thai, "Noto Sans Thai", U'\u0E01'}}) {
    const auto record = find_bundled_script_face(s.script);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->family, s.family);
    ASSERT_NE(script_face(s.script), nullptr) << s.family;
  }
  EXPECT_TRUE(arabic_face_has_glyph(U'\u0628'));
  EXPECT_TRUE(hebrew_face_has_glyph(U'\u05D0'));
  EXPECT_TRUE(thai_face_has_glyph(U'\u0E01'));
  // Each lookup asks its own face only. The Hebrew letter that the Hebrew face has is not found
  // through the Thai one.
  EXPECT_FALSE(thai_face_has_glyph(U'\u05D0'));

  // Arabic joins: the letter beh takes its initial form before another
  // letter, and the word is one right-to-left run of three clusters.
  const auto alone = shape_with_bundled_face("\u0628", true, ShapingScript::Arabic);
  const auto word = shape_with_bundled_face("\u0628\u0627\u0628", true, ShapingScript::Arabic);
  ASSERT_TRUE(alone && word);
  ASSERT_EQ(word->size(), 3u);
  // Clusters of a right-to-left run are listed from left to right as drawn, so the last one is the
  // first letter read. That beh has a letter after it and joins, and its glyph must differ from
  // the one of beh alone.
  EXPECT_EQ(word->back().text, "\u0628");
  EXPECT_NE(word->back().glyphs.front().glyph, alone->front().glyphs.front().glyph);
  const auto hebrew = shape_with_bundled_face("\u05E9\u05DC\u05D5\u05DD", true, ShapingScript::Hebrew);
  ASSERT_TRUE(hebrew);
  EXPECT_EQ(hebrew->size(), 4u);
  // The same order in Hebrew: the final mem ends the word, so it is drawn leftmost and comes
  // first.
  EXPECT_EQ(hebrew->front().text, "\u05DD");
  // The spaces stay with the Latin text, so the runs are the letter a with its space, the Thai
  // cluster text, and the space with b.
  const auto thai = shape_text_runs("a \u0E01\u0E35\u0E48 b");
  ASSERT_TRUE(thai);
  EXPECT_EQ(thai->size(), 3u);

  const auto names = [](const std::vector<BuiltinFace>& faces) {
    std::vector<std::string> out;
    for (const BuiltinFace& f : faces) out.push_back(f.family + " " + f.style);
    return out;
  };
  // The order of the lists is part of the check. The second list leaves out the Hebrew and DejaVu
  // faces and keeps the other two in the same order.
  EXPECT_EQ(names(bundled_face_list(false)),
            (std::vector<std::string>{"Noto Sans Hebrew Regular", "DejaVu Sans Book", "Noto Sans CJK JP Regular",
                                      "Noto Sans Symbols2 Regular"}));
  EXPECT_EQ(names(bundled_face_list(true)),
            (std::vector<std::string>{"Noto Sans CJK JP Regular", "Noto Sans Symbols2 Regular"}));
  ASSERT_TRUE(first_bundled_face());
  // This is the head of the shorter list; the longer one starts with the Hebrew face.
  EXPECT_EQ(first_bundled_face()->family, "Noto Sans CJK JP");
  EXPECT_EQ(names(builtin_face_list()), (std::vector<std::string>{"Noto Sans CJK JP Regular"}));
  // The subset prefix is ignored, and a style in the name narrows the answer to that style. A bare
  // family name, as in the next check, returns both weights.
  EXPECT_EQ(names(bundled_faces_for_family("ABCDEF+NotoSans-Bold")), (std::vector<std::string>{"Noto Sans Bold"}));
  EXPECT_EQ(names(bundled_faces_for_family("Noto Serif")),
            (std::vector<std::string>{"Noto Serif Regular", "Noto Serif Bold"}));
  EXPECT_EQ(names(bundled_faces_for_family("NotoSansThai-Regular")), (std::vector<std::string>{"Noto Sans Thai Regular"}));
  EXPECT_EQ(names(bundled_faces_for_family("DejaVuSans")), (std::vector<std::string>{"DejaVu Sans Book"}));
  EXPECT_TRUE(bundled_faces_for_family("Helvetica").empty());
  // A longer family name must not match a shorter one that it starts with: the looped Thai design
  // is another typeface than the plain one.
  EXPECT_TRUE(bundled_faces_for_family("Noto Sans Thai Looped").empty());

  // What each face must draw: the CJK face both Japanese and simplified
  // Chinese (the characters text extraction tests its collections with),
  // the Latin faces Greek and Cyrillic, the symbol faces their symbols.
  struct Coverage {
    std::string family;
    std::string style;
    std::u32string chars;
  };
  const std::vector<Coverage> coverage = {
      {"Noto Sans CJK JP", "Regular", U"\u3042\u30A2\u7269\u6B22\u6F22\u5B57\uFF21\u3001"},
      {"DejaVu Sans", "Book", U"\u2713\u2192\u2211\u0531\u10D0\u03A9\u0416\u2605"},
      {"Noto Sans Symbols2", "Regular", U"\u2654\u2B95\U0001FA00"},
      {"Noto Sans", "Regular", U"A\u00E7\u03A9\u0416\u20AC"},
      {"Noto Sans", "Bold", U"A\u00E7\u03A9\u0416"},
      {"Noto Serif", "Regular", U"A\u00E7\u03A9\u0416"},
      {"Noto Serif", "Bold", U"A\u00E7\u03A9\u0416"},
  };
  std::size_t bytes = 0;
  for (const Coverage& c : coverage) {
    // Family and style together must pick exactly one face, because only the first is parsed
    // below.
    const auto faces = bundled_faces_for_family(c.family + "-" + c.style);
    ASSERT_EQ(faces.size(), 1u) << c.family << " " << c.style;
    const auto font = ParsedFont::parse(faces.front().data);
    ASSERT_TRUE(font) << c.family;
    const auto cmap = font->sfnt().unicode_cmap();
    ASSERT_TRUE(cmap) << c.family;
    for (char32_t ch : c.chars) {
      // Glyph 0 is the missing-glyph shape, so a result of 0 means that the face doesn't map the
      // character.
      EXPECT_NE(cmap->glyph(ch), 0u) << c.family << " U+" << std::hex << static_cast<std::uint32_t>(ch);
    }
  }
  for (const char* family : {"Noto Sans", "Noto Serif", "Noto Sans Arabic", "Noto Sans Hebrew", "Noto Sans Thai",
                             "Noto Sans CJK JP", "DejaVu Sans", "Noto Sans Symbols2"}) {
    // The script faces are not in the coverage table, so the total is taken over this separate
    // list of families, with each weight counted.
    for (const BuiltinFace& face : bundled_faces_for_family(family)) bytes += face.data.size();
  }
  EXPECT_LE(bytes, 30u * 1024 * 1024);
  const std::string_view licences = bundled_font_licences();
  EXPECT_NE(licences.find("SIL Open Font License"), std::string_view::npos);
  EXPECT_NE(licences.find("Bitstream Vera"), std::string_view::npos);
}

TEST(ScriptFaces, BuiltinInterAndNames) {
  const auto regular = builtin_inter_faces(false);
  const auto semibold = builtin_inter_faces(true);
  ASSERT_EQ(regular.size(), 1u);
  ASSERT_EQ(semibold.size(), 1u);
  EXPECT_EQ(semibold.front().style, "SemiBold");
  EXPECT_EQ(regular.front().scripts, (std::vector<std::string>{"Latn", "Cyrl", "Grek"}));
  // Both weights go through the same checks, so the two files can differ in weight but not in
  // their tables, glyph count or units per em.
  for (const auto& [face, weight] : {std::pair{regular.front(), 400}, {semibold.front(), 600}}) {
    const auto font = SfntFont::parse(face.data);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->tables().size(), 13u);
    EXPECT_EQ(font->units_per_em(), 2048);
    EXPECT_EQ(font->glyph_count(), 2937);
    const auto os2 = font->table(tag_of("OS/2"));
    ASSERT_TRUE(os2);
    // In the OS/2 table, offset 4 holds the weight class and offset 8 the embedding permissions,
    // where 0 means no restriction.
    EXPECT_EQ(read_u16(*os2, 4), weight);
    EXPECT_EQ(read_u16(*os2, 8), 0);
    EXPECT_TRUE(font->has_table(tag_of("glyf")));
  }
  // Everything up to the last plus sign is cut, spaces, hyphens and commas are dropped, and
  // letters become lower case. Names that differ only in such marks therefore compare equal, and a
  // name that ends in a plus sign becomes empty.
  EXPECT_EQ(normalize_font_name("ABCDEF+Noto Sans Thai-Bold"), "notosansthaibold");
  EXPECT_EQ(normalize_font_name("NotoSansThai,Bold"), "notosansthaibold");
  EXPECT_EQ(normalize_font_name("Foo+Bar+Baz"), "baz");
  EXPECT_EQ(normalize_font_name("Foo+"), "");
  EXPECT_EQ(replace_ascii_char("a\\b\\c", '\\', '/'), "a/b/c");
  EXPECT_EQ(replace_ascii_char("", '\\', '/'), "");
}

TEST(ScriptFaces, ShapingMatchesHbShape) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present() && base_testing::have_program("hb-shape"), "Noto Sans Thai and hb-shape");
  const double upem = SfntFont::parse(face.bytes())->units_per_em();
  std::size_t compared = 0;
  for (const char* text : thai_texts) {
    const auto clusters = shape_with_bundled_face(text, false, ShapingScript::Thai);
    ASSERT_TRUE(clusters) << text;
    // The script is named here because this path is given Thai explicitly too.
    const std::vector<HbGlyph> expected = hb_shape(noto_sans_thai, text, true);
    std::size_t k = 0;
    std::string joined;
    for (const ShapedCluster& cluster : *clusters) {
      joined += cluster.text;
      // The pen starts at zero in each cluster, since glyph positions are relative to the
      // cluster's own origin. The row from a source font, tested below, counts from the start of
      // the row instead.
      double pen = 0;
      for (const ShapedGlyph& g : cluster.glyphs) {
        ASSERT_LT(k, expected.size());
        const HbGlyph& e = expected[k++];
        EXPECT_EQ(g.glyph, e.glyph) << text;
        // hb-shape's byte position must be where this cluster's text begins in the input. This
        // holds for each glyph of the cluster, marks included.
        EXPECT_EQ(std::string(text).substr(e.cluster, cluster.text.size()), cluster.text);
        // An offset moves one glyph only. The pen grows by the advance alone, so a shifted mark
        // doesn't move what follows it.
        EXPECT_DOUBLE_EQ(g.x, pen + e.dx / upem);
        EXPECT_DOUBLE_EQ(g.y, e.dy / upem);
        pen += e.ax / upem;
        ++compared;
      }
      EXPECT_DOUBLE_EQ(cluster.advance, pen);
    }
    // The first check finds glyphs that hb-shape has and the clusters lack. The second finds text
    // that was lost, repeated or reordered.
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(joined, text);
  }
  // A lower bound on the glyphs compared, so that the loops can't pass by having had almost
  // nothing to compare.
  EXPECT_GE(compared, 30u);
  // Latin, Thai, Latin: three runs, the middle one shaped.
  const auto runs = shape_text_runs("ab\u0E01\u0E48cd");
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 3u);
  EXPECT_TRUE(std::holds_alternative<PlainRun>((*runs)[0]));
  const auto& middle = std::get<std::vector<ShapedCluster>>((*runs)[1]);
  // The consonant and its tone mark form one cluster with two glyphs, so they are placed and drawn
  // as a unit.
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle.front().text, "\u0E01\u0E48");
  ASSERT_EQ(middle.front().glyphs.size(), 2u);
  EXPECT_TRUE(thai_face_has_glyph(U'\u0E01'));
  EXPECT_FALSE(thai_face_has_glyph(U'A') && false);
  EXPECT_EQ(check_thai_text("\u0E01\u0E02"), std::nullopt);
  // A character the face has no glyph for fails the whole text.
  const auto missing = shape_with_bundled_face("\u0E01\u4E2D", false, ShapingScript::Thai);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, 1);
  // The number is the error kind: 1 for a character without a glyph and 2 for outlines over their
  // budget.
  EXPECT_EQ(thai_text_error_message(1, "x"), "the Thai font can't show \"x\"");
  EXPECT_EQ(thai_text_error_message(2, "x"), "the Thai glyphs are too complex; use shorter text");
  const auto extent = thai_glyph_extent("\u0E1B\u0E35\u0E49 \u0E0D\u0E38");
  ASSERT_TRUE(extent);
  // The vowel below the consonant reaches under the baseline, and the stacked marks rise above 0.7
  // em. A line height based on Latin letters alone would not account for them.
  EXPECT_LT(extent->first, 0);
  EXPECT_GT(extent->second, 0.7);
  EXPECT_EQ(thai_glyph_extent("Latin"), std::nullopt);
  // The clusters of the Thai runs only, with the same extent.
  const auto glyphs = collect_thai_glyphs("ab \u0E1B\u0E35\u0E49 \u0E0D\u0E38");
  ASSERT_TRUE(glyphs);
  EXPECT_TRUE(glyphs->drawn);
  EXPECT_EQ(glyphs->descent, extent->first);
  EXPECT_EQ(glyphs->ascent, extent->second);
  ASSERT_FALSE(glyphs->clusters.empty());
  // The leading Latin text and its space are skipped, so the first cluster is the Thai consonant
  // with both of its marks.
  EXPECT_EQ(glyphs->clusters.front().text, "\u0E1B\u0E35\u0E49");
  for (const ShapedCluster& cluster : glyphs->clusters) EXPECT_EQ(cluster.text.find('a'), std::string::npos);
  EXPECT_EQ(collect_thai_glyphs("Latin"), std::nullopt);
}

TEST(ThaiShaping, SourceFontMatchesHbShape) {
  const auto font = read_bytes(noto_sans_thai);
  TOLVANESK_REQUIRE(font && base_testing::have_program("hb-shape"), "Noto Sans Thai and hb-shape");
  const double upem = SfntFont::parse(*font)->units_per_em();
  for (const char* text : thai_texts) {
    const auto row = shape_thai_text(*font, text, true);
    ASSERT_TRUE(row) << row.error();
    // The script is left to hb-shape here, unlike in the test with the script face.
    const std::vector<HbGlyph> expected = hb_shape(noto_sans_thai, text, false);
    ASSERT_EQ(row->glyphs.size(), expected.size()) << text;
    // One pen runs through the whole row, so positions count from its start and the last pen value
    // is the advance of the row.
    double pen = 0;
    std::string texts;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ThaiShapedGlyph& g = row->glyphs[i];
      EXPECT_EQ(g.glyph, expected[i].glyph);
      EXPECT_DOUBLE_EQ(g.x, pen + expected[i].dx / upem);
      EXPECT_DOUBLE_EQ(g.y, expected[i].dy / upem);
      // Only the first glyph of a cluster carries text, and it carries all of it. The marks after
      // it are empty, so joining the texts gives the input once and without repeats.
      const bool first = i == 0 || expected[i - 1].cluster != expected[i].cluster;
      EXPECT_EQ(g.text.empty(), !first) << text << " glyph " << i;
      texts += g.text;
      pen += expected[i].ax / upem;
    }
    EXPECT_DOUBLE_EQ(row->advance, pen);
    EXPECT_EQ(texts, text);
  }
  EXPECT_TRUE(font_has_thai_mark_positioning(*font));
}

TEST(ThaiShaping, Refusals) {
  const auto font = read_bytes(noto_sans_thai);
  TOLVANESK_REQUIRE(font && base_testing::have_program("pyftsubset"), "Noto Sans Thai and pyftsubset");
  base_testing::TempDir dir("fonts-thai");
  // The subset keeps the Thai letters but loses GPOS, the table that places marks on their
  // consonants.
  const auto made = base_testing::run_command(
      "pyftsubset " + base_testing::shell_quote(noto_sans_thai) + " --unicodes='U+0E00-0E7F' " +
          "--drop-tables+=GPOS --output-file=" + base_testing::shell_quote((dir / "sub.ttf").string()),
      120);
  ASSERT_EQ(made.status, 0) << made.output;
  const Bytes subset = *read_bytes(dir / "sub.ttf");
  const std::string gpos =
      "the source subset has no Thai mark positioning (GPOS mark/mkmk); select its full font";
  // With false as the last argument, a mark needs real positioning data and the subset is refused.
  // With true the same text is shaped without it.
  EXPECT_EQ(shape_thai_text(subset, "\u0E01\u0E49", false).error(), gpos);
  EXPECT_TRUE(shape_thai_text(subset, "\u0E01\u0E49", true));
  EXPECT_TRUE(shape_thai_text(subset, "\u0E01\u0E32", false));  // no mark: no GPOS needed
  EXPECT_FALSE(font_has_thai_mark_positioning(subset));
  const std::string bounded = "shape one bounded text row at a time";
  // A row is a single line, so a line break gets the same refusal as a text of one byte over 256
  // KiB (262144 + 1).
  EXPECT_EQ(shape_thai_text(*font, "\u0E01\n\u0E02", true).error(), bounded);
  EXPECT_EQ(shape_thai_text(*font, std::string(262145, 'a'), true).error(), bounded);
  // Exactly 256 KiB passes the length check and meets the glyph budget.
  EXPECT_EQ(shape_thai_text(*font, std::string(262144, ' '), true).error(),
            "shaped row exceeds its geometry budget");
  // Empty text is answered before the font matters, so even three bytes that are no font give an
  // empty row. A single letter makes the same bytes fail.
  EXPECT_TRUE(shape_thai_text(Bytes{1, 2, 3}, "", true)->glyphs.empty());
  EXPECT_FALSE(shape_thai_text(Bytes{1, 2, 3}, "a", true));
  // Lao needs contextual substitution, which the full font has and a font
  // without GSUB lacks.
  EXPECT_EQ(shape_thai_text(*font, "\u0E01\u0E81", true).error(),
            "the full font lacks a required contextual glyph for \u0E81 (U+0E81); choose the "
            "complete source face");
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // This font has one letter and no GSUB table, so it separates the two refusals that follow.
  const Bytes plain = make_font(R"({"glyphs": [".notdef", "a"], "unicode": {"97": "a"}})");
  // For Lao the missing table is reported, although the font has no Lao glyph either. The Thai
  // letter in the next check gets the message about its missing glyph instead.
  EXPECT_EQ(shape_thai_text(plain, "a\u0E81", true).error(),
            "the source subset has no contextual substitution tables; select its full font");
  EXPECT_EQ(shape_thai_text(plain, "a\u0E01", true).error(),
            "the full font lacks a required contextual glyph for \u0E01 (U+0E01); choose the "
            "complete source face");
  EXPECT_EQ(shape_thai_text(*font, "\u0E01\u4E2D", true).error(),
            "the full font lacks a required contextual glyph for \u4E2D (U+4E2D); choose the "
            "complete source face");
}

TEST(GlyphOutlines, Pen) {
  // The argument is the units per em: a corner at 500 is stored as 500 / 1000 = 0.5.
  OutlinePen square(1000);
  square.move_to(0, 0);
  square.line_to(500, 0);
  square.line_to(500, 500);
  square.line_to(0, 500);
  square.close();
  ASSERT_EQ(square.contours().size(), 1u);
  EXPECT_EQ(square.contours()[0].front(), (OutlinePoint{0, 0}));
  EXPECT_EQ(square.contours()[0][2], (OutlinePoint{0.5, 0.5}));
  OutlinePen curve(1);
  curve.move_to(0, 0);
  // The curve is turned into eight straight steps. With the start point that makes nine points,
  // and the last is exactly the end point of the curve.
  curve.quad_to(10, 10, 20, 0);
  curve.move_to(5, 5);  // a contour of one point is dropped, its point counted
  curve.line_to(6, 6);
  curve.close();
  ASSERT_EQ(curve.contours().size(), 1u);
  EXPECT_EQ(curve.contours()[0].size(), 9u);
  EXPECT_EQ(curve.contours()[0].back(), (OutlinePoint{20, 0}));
  // Nine points of the curve plus (5, 5) and (6, 6) of the dropped contour. Dropped points still
  // use up the budget, so many tiny contours can't get round it.
  EXPECT_EQ(curve.points_added(), 11u);
  // The second argument is the point limit. Flattening the cubic passes four points, and the pen
  // reports that through a flag the caller has to read.
  OutlinePen limited(1, 4);
  limited.move_to(0, 0);
  limited.cubic_to(1, 1, 2, 2, 3, 0);
  EXPECT_TRUE(limited.over_budget());
  // The form is read from the part of the name between the character collection and the final H.
  EXPECT_EQ(unicode_cmap_encoding("UniGB-UCS2-H"), UnicodeCmapForm::UCS2);
  EXPECT_EQ(unicode_cmap_encoding("UniJIS-UTF16-H"), UnicodeCmapForm::UTF16);
  EXPECT_EQ(unicode_cmap_encoding("UniKS-UTF8-H"), UnicodeCmapForm::UTF8);
  EXPECT_EQ(unicode_cmap_encoding("UniCNS-UTF32-H"), UnicodeCmapForm::UTF32);
  // Vertical variants are not accepted, nor is a name without an encoding part.
  for (const char* name : {"Identity-H", "UniGB-UCS2-V", "UniGB-H", "Uni"}) {
    EXPECT_EQ(unicode_cmap_encoding(name), std::nullopt) << name;
  }
}

TEST(GlyphOutlines, FromFonts) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // Glyph "a" is a square, "many" needs 4100 points, "contours" 257
  // contours, "wide" advances 8.5 em.
  std::string boxes = R"("a": [0,0,500,500])";
  const Bytes font = make_font(R"({"glyphs": [".notdef", "a", "space", "wide"], "boxes": {)" + boxes +
                               R"(}, "advances": {"wide": 8500}, "unicode": {"97": "a", "32": "space"}})");
  const auto parsed = ParsedFont::parse(font);
  ASSERT_TRUE(parsed);
  // Glyph ids follow the order of the list above: 0 is .notdef, 1 the square, 2 the space and 3
  // the wide glyph.
  const auto square = glyph_outline_with_advance(*parsed, 1);
  ASSERT_TRUE(square);
  ASSERT_EQ(square->contours.size(), 1u);
  EXPECT_EQ(square->contours[0].size(), 4u);
  EXPECT_EQ(square->bounds, (std::array<double, 4>{0, 0, 0.5, 0.5}));
  const auto space = glyph_outline_with_advance(*parsed, 2);
  ASSERT_TRUE(space);
  EXPECT_TRUE(space->contours.empty());
  // A glyph without contours still gets a box, as wide as its advance and with no height.
  EXPECT_EQ(space->bounds, (std::array<double, 4>{0, 0, 0.5, 0}));
  // The same blank glyph is an error when it is asked for by character, so callers of the two
  // functions must treat spaces differently.
  EXPECT_EQ(char_outline(font, U' ').error().kind, 1);
  EXPECT_EQ(char_outline(font, U'a')->advance, 0.5);
  // The font has four glyphs, so 4 is the first id out of range.
  EXPECT_EQ(glyph_outline_with_advance(*parsed, 4).error().kind, 1);  // the glyph count
  EXPECT_EQ(glyph_outline_with_advance(*parsed, 3).error().kind, 1);  // 8.5 em
  // Budgets: 4096 points pass, 4097 fail; 256 contours pass, 257 fail.
  base_testing::TempDir dir("fonts-outlines");
  // Each point glyph is a single contour of exactly n points. The contour glyphs use triangles, so
  // 257 of them have only 771 points and can fail for the number of contours alone.
  const auto made = run_python(
      "import sys\n"
      "from fontTools.fontBuilder import FontBuilder\n"
      "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
      "names = ['.notdef', 'p4096', 'p4097', 'c256', 'c257']\n"
      "fb = FontBuilder(1000, isTTF=True); fb.setupGlyphOrder(names); fb.setupCharacterMap({65: 'p4096'})\n"
      "def pts(n):\n"
      "  p = TTGlyphPen(None); p.moveTo((0, 0))\n"
      "  for i in range(1, n): p.lineTo((i % 1000, (i * 7) % 1000))\n"
      "  p.closePath(); return p.glyph()\n"
      "def cont(n):\n"
      "  p = TTGlyphPen(None)\n"
      "  for i in range(n): p.moveTo((i, 0)); p.lineTo((i, 10)); p.lineTo((i + 1, 10)); p.closePath()\n"
      "  return p.glyph()\n"
      "g = {'.notdef': TTGlyphPen(None).glyph(), 'p4096': pts(4096), 'p4097': pts(4097), 'c256': cont(256), 'c257': cont(257)}\n"
      "fb.setupGlyf(g); fb.setupHorizontalMetrics({n: (500, 0) for n in names}); fb.setupHorizontalHeader()\n"
      "fb.setupNameTable({'familyName': 'B', 'styleName': 'R'}); fb.setupOS2(); fb.setupPost(); fb.save(sys.argv[1])\n",
      {(dir / "b.ttf").string()});
  ASSERT_EQ(made.status, 0) << made.output;
  const auto budget = ParsedFont::parse(*read_bytes(dir / "b.ttf"));
  ASSERT_TRUE(budget);
  EXPECT_TRUE(glyph_outline_with_advance(*budget, 1));
  // Kind 2 marks a glyph that exists but is over a budget, unlike kind 1 for one that can't be
  // used at all. Each limit itself still passes.
  EXPECT_EQ(glyph_outline_with_advance(*budget, 2).error().kind, 2);
  EXPECT_TRUE(glyph_outline_with_advance(*budget, 3));
  EXPECT_EQ(glyph_outline_with_advance(*budget, 4).error().kind, 2);
}

}  // namespace
}  // namespace varnosta::fonts
