/*
 * Checks the report on a document's fonts: a JSON object and one block of bytes in which the font
 * files lie end to end. The tests build the analysis of a regular and a bold face by hand, pass it
 * with the sample lines to build_document_font, and compare indices, byte ranges and texts. One
 * test hands the slices to external font tools, and another feeds a reported base back into the
 * operation. The last tests cover the helpers around this: line overrides, the view of a fallback
 * font, and glyph scaling.
 */
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/operacoes.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

BuiltGlyph box(std::uint32_t code, double advance, double width) {
  // A rectangle 700 units high that starts 40 units from the origin; with 1000 units to the em, an
  // advance of 500 is reported as 0.5.
  return {code, {{{40, 0, true}, {40, 700, true}, {40 + width, 700, true}, {40 + width, 0, true}}}, advance};
}

// One analysed face: its glyph set, the main file and one file per wider
// word space, and the lines that take a variant.
FontFaceAnalysis face(bool bold, std::vector<double> variant_spaces,
                      std::vector<std::pair<std::uint64_t, std::uint64_t>> line_variants, double cap = 700) {
  FontFaceAnalysis a;
  // The space has no outline, only an advance. The character beyond the BMP is there to tell
  // characters from bytes in the report.
  a.base.ordem = {box('a', 500, bold ? 380 : 300), box('b', 560, 340), box(0x1F600, 900, 700), {' ', {}, 250}};
  a.base.resumo = bold ? "n1" : "c1";
  a.base.apoio = bold ? std::optional<std::string>() : std::optional<std::string>("liberation");
  a.base.metricas = {760, -240, 520, cap};
  a.base.doDocumento = 2;
  a.base.negrito = bold;
  // The base has to be filled in before this point, since the main file and its variants are all
  // built from it; they differ in the width of the space, 250 for the main one.
  a.font = name_built_font(a.base, std::nullopt, 250);
  for (const double s : variant_spaces) a.variants.push_back(name_built_font(a.base, std::nullopt, s));
  a.line_variants = std::move(line_variants);
  return a;
}

SampleLine line(bool bold) { return {"ab", 0, 0, 100, 20, 20, bold}; }

// Lines and texts run in parallel, one text per line. The numbers of a line are its base and its
// left edge, which posicoes gives back as base and esquerda.
FacePairAnalysis found_lines(std::size_t n) {
  FacePairAnalysis a;
  for (std::size_t i = 0; i < n; ++i) {
    a.lines.push_back({true, 10.0 + static_cast<double>(i), 2.5});
    a.texts.push_back("linha " + std::to_string(i));
  }
  return a;
}

// Without faces or lines the report still has its full set of members, empty or null.
TEST(DocumentFontReport, NoLinesBuildsNothing) {
  const DocumentFontReport r = build_document_font(FacePairAnalysis{}, {});
  EXPECT_EQ(r.report.dump(), R"({"comum":null,"fontes":[],"negrito":null,"porLinha":[],"posicoes":[],"textos":[]})");
  EXPECT_TRUE(r.bytes.empty());
}

TEST(DocumentFontReport, FacesVariantsAndLines) {
  struct Case {
    const char* what;
    std::optional<FontFaceAnalysis> regular, bold;
    std::vector<bool> bold_lines;
    std::string comum, negrito, por_linha;
  };
  const std::vector<Case> cases{
      {"only bold lines, bold face with a variant", std::nullopt, face(true, {400}, {{1, 0}}), {true, true},
       "null", "0", "[0,1]"},
      {"a regular line without a regular face", std::nullopt, face(true, {}, {}), {false, true}, "null", "0",
       "[null,0]"},
      {"a bold line without a bold face does not fall back", face(false, {}, {}), std::nullopt, {true, false},
       "0", "null", "[null,0]"},
      {"two faces with one variant each", face(false, {320}, {{0, 0}}), face(true, {420}, {{2, 0}, {2, 0}}),
       {false, false, true, true}, "0", "2", "[1,0,3,2]"},
  };
  for (const Case& c : cases) {
    FacePairAnalysis a = found_lines(c.bold_lines.size());
    a.regular = c.regular;
    a.bold = c.bold;
    std::vector<SampleLine> lines;
    for (const bool b : c.bold_lines) lines.push_back(line(b));
    const DocumentFontReport r = build_document_font(a, lines);
    EXPECT_EQ(r.report["comum"].dump(), c.comum) << c.what;
    EXPECT_EQ(r.report["negrito"].dump(), c.negrito) << c.what;
    EXPECT_EQ(r.report["porLinha"].dump(), c.por_linha) << c.what;
    EXPECT_EQ(r.report["textos"].size(), lines.size()) << c.what;
    // The files lie one after another in the order of fontes.
    std::vector<const BuiltFontFile*> files;
    // Rebuilds the expected order of the files. The pointers lead into a, which must not change
    // while they are in use.
    for (const auto* f : {&a.regular, &a.bold})
      if (*f) {
        files.push_back(&(*f)->font);
        for (const auto& v : (*f)->variants) files.push_back(&v);
      }
    ASSERT_EQ(r.report["fontes"].size(), files.size()) << c.what;
    std::size_t at = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Json& object = r.report["fontes"][i];
      EXPECT_EQ(object["dados"], Json::array({at, files[i]->dados.size()})) << c.what << i;
      EXPECT_EQ(object["chave"], files[i]->chave) << c.what << i;
      // Keeps the comparison below from reading past the end of the block.
      ASSERT_LE(at + files[i]->dados.size(), r.bytes.size());
      EXPECT_TRUE(std::equal(files[i]->dados.begin(), files[i]->dados.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(at)))
          << c.what << i;
      at += files[i]->dados.size();
    }
    // The last file ends where the block ends, with nothing left over.
    EXPECT_EQ(at, r.bytes.size()) << c.what;
  }
}

TEST(DocumentFontReport, PositionsTextsAndNulls) {
  FacePairAnalysis a;
  // One usable line, then one with a NaN edge, one not found and one with an infinite base. The
  // last three give a null position, yet their texts are still reported, the blank one included.
  a.lines = {{true, 41.25, 3}, {true, 40, nan}, {false, 0, 0}, {true, std::numeric_limits<double>::infinity(), 1}};
  a.texts = {"um", "dois", "   ", "quatro"};
  a.regular = face(false, {}, {}, nan);
  const std::vector<SampleLine> lines(4, line(false));
  const DocumentFontReport r = build_document_font(a, lines);
  EXPECT_EQ(r.report["posicoes"].dump(), R"([{"base":41.25,"esquerda":3.0},null,null,null])");
  EXPECT_EQ(r.report["textos"].dump(), R"(["um","dois","   ","quatro"])");
  const Json& font = r.report["fontes"][0];
  // A cap height that is not finite is null, and the variation refuses the base.
  EXPECT_EQ(font["base"]["metricas"].dump(), "[760.0,-240.0,520.0,null]");
  // A character beyond the BMP is one character of four bytes, in ordem and
  // in the pairs.
  EXPECT_EQ(font["base"]["ordem"], "ab\xF0\x9F\x98\x80 ");
  EXPECT_EQ(font["avancos"][2].dump(), "[\"\xF0\x9F\x98\x80\",0.9]");
  EXPECT_EQ(font["base"]["apoio"], "liberation");
  // One face without variants, so the whole block is a single font file.
  const Bytes file(r.bytes.begin(), r.bytes.end());
  const Json options = {{"variar", {{"ascendente", 0.9}, {"descendente", -0.2}, {"recuo", 1}}}, {"base", font["base"]}};
  std::vector<ByteView> inputs{ByteView(file)};
  const auto v = run_operation_with(
      MotorRequest{Operation::FonteDoDocumento, copied_input_files(inputs), options},
      default_services());
  ASSERT_FALSE(v);
  EXPECT_EQ(motor_error_line(v.error()), "opcoes: variar: o base não tem as métricas");
}

// The fonts of a report are real fonts at the places the report gives:
// each slice passes the OpenType sanitizer and fontconfig names its family.
TEST(DocumentFontReport, EverySliceIsAFontOutsideReadersAccept) {
  TOLVANESK_REQUIRE_PROGRAM("ots-sanitize");
  TOLVANESK_REQUIRE_PROGRAM("fc-scan");
  FacePairAnalysis a = found_lines(3);
  a.regular = face(false, {330}, {{1, 0}});
  a.bold = face(true, {440, 520}, {{2, 1}});
  const DocumentFontReport r = build_document_font(a, std::vector<SampleLine>{line(false), line(false), line(true)});
  EXPECT_EQ(r.report["porLinha"].dump(), "[0,1,4]");
  base_testing::TempDir dir;
  for (const Json& object : r.report["fontes"]) {
    const auto offset = object["dados"][0].get<std::size_t>();
    const auto length = object["dados"][1].get<std::size_t>();
    ASSERT_LE(offset + length, r.bytes.size());
    const auto path = dir.path() / "f.ttf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tools open it. Each font overwrites the one before.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bytes.data() + offset), static_cast<std::streamsize>(length));
    const std::string q = base_testing::shell_quote(path.string());
    // Only the verdict counts, so the sanitized copy goes to /dev/null.
    const auto ots = base_testing::run_command("ots-sanitize " + q + " /dev/null");
    EXPECT_EQ(ots.status, 0) << object["chave"] << ots.output;
    const auto scan = base_testing::run_command("fc-scan --format '%{family}|%{style}' " + q);
    EXPECT_EQ(scan.output, object["familia"].get<std::string>() + (object["negrito"] == true ? "|Bold" : "|Regular"));
  }
}

TEST(DocumentFontReport, LineFontOverridesKeepTheirOrder) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs{{4, 1}, {0, 0}, {4, 0}};
  const std::vector<std::size_t> indices{7, 9};
  EXPECT_EQ(line_font_overrides(pairs, indices),
            (std::vector<std::pair<std::uint64_t, std::size_t>>{{4, 9}, {0, 7}, {4, 7}}));
  EXPECT_DEATH(line_font_overrides(std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}, indices), "");
}

TEST(FallbackFontView, ReferenceReadsThroughTheCheckedFont) {
  const std::string liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  TOLVANESK_REQUIRE(std::filesystem::exists(liberation), "fonts-liberation2");
  std::ifstream in(liberation, std::ios::binary);
  const Bytes bytes(std::istreambuf_iterator<char>(in), {});
  EXPECT_FALSE(fallback_font_view(std::nullopt));
  // The ascender is left out and so comes from the font itself, 1854 / 2048 or about 0.905. The
  // other measures are passed in and must come back unchanged.
  const std::optional<CheckedFallbackFont> checked(
      *check_fallback_font(bytes, "liberation-sans", std::nullopt, -0.3, 0.519, 0.716));
  const auto view = fallback_font_view(checked);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->name, "liberation-sans");
  EXPECT_EQ(view->ascender, checked->ascent);  // from hhea: 1854 / 2048
  EXPECT_DOUBLE_EQ(*view->ascender, 1854.0 / 2048);
  EXPECT_EQ(view->descender, -0.3);
  EXPECT_EQ(view->x_height, 0.519);
  EXPECT_EQ(view->cap_height, 0.716);
  // The view must give what the direct functions give for the same font, in fractions of an em; a
  // character the font lacks has no metrics.
  EXPECT_EQ(view->glyph_metrics(U'A'), fallback_glyph_metrics(checked->font, U'A'));
  EXPECT_DOUBLE_EQ(view->glyph_metrics(U'A')->advance, 1366.0 / 2048);
  EXPECT_EQ(view->glyph_outline(U'é'), fallback_glyph_outline(checked->font, U'é'));
  EXPECT_FALSE(view->glyph_metrics(U'\U0001F600'));
}

// Digits, capitals and small letters each have a scale, also beyond ASCII, as with the Arabic
// digit. What is none of these, such as punctuation, the Roman numeral or the ordinal sign, gets
// 1.15, midway between the scales for small letters and capitals.
TEST(GlyphStyleRecords, ClassScalesAndOutlines) {
  const StyleScales s{1.1, 1.2, 1.3, 1.4};
  struct Case {
    char32_t ch;
    double scale;
  };
  for (const Case& c : {Case{U'7', 1.3}, Case{U'٣', 1.3}, Case{U'Q', 1.2}, Case{U'É', 1.2}, Case{U'q', 1.1},
                        Case{U'ß', 1.1}, Case{U'!', 1.15}, Case{U'Ⅷ', 1.15}, Case{U'ª', 1.15}})
    EXPECT_DOUBLE_EQ(class_scale(s, c.ch), c.scale) << static_cast<std::uint32_t>(c.ch);
  EXPECT_EQ(class_scale(StyleScales{}, U'x'), 1.0);
  // Coordinates are multiplied, the flag of each point is kept, and an empty contour stays in its
  // place.
  const std::vector<GlyphContour> outline{{{0.5, -0.25, true}, {0.1, 0.7, false}}, {}};
  EXPECT_EQ(scale_outline(outline, 1000, 1000),
            (std::vector<GlyphContour>{{{500, -250, true}, {100, 700, false}}, {}}));
  GlyphRaster l, r;
  l.ink_right = 10;
  l.px_per_em = 40;
  r.ink_left = 12;
  // The gap is in thousandths of an em: (12 - 10) / 40 is 0.05, so 50.
  EXPECT_DOUBLE_EQ(glyph_pair_gap(l, r), 50);
}

}  // namespace
