// Paragraphs of a scanned area set in variants of a document font: the font
// is built by the document-font step from box glyphs, the paragraph laid out
// by aplicar-texto, its variant read back by fontTools.
#include "funcoes/escaneado/aplicar.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/operacoes.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

// A regular face of box glyphs for a to z (0.5 em) and the space (0.25 em),
// and its report as the area reading answers it.
DocumentFontReport built_font() {
  FontFaceAnalysis a;
  for (char32_t c = U'a'; c <= U'z'; ++c) {
    a.base.ordem.push_back({c, {{{40, 0, true}, {40, 500, true}, {460, 500, true}, {460, 0, true}}}, 500});
  }
  a.base.ordem.push_back({U' ', {}, 250});
  a.base.resumo = "c1";
  a.base.metricas = {760, -240, 520, 700};
  a.base.doDocumento = 0;
  a.font = name_built_font(a.base, std::nullopt, 250);
  FacePairAnalysis pair;
  pair.lines.push_back({true, 10.0, 2.5});
  pair.texts.push_back("abc");
  pair.regular = std::move(a);
  return build_document_font(pair, std::vector<SampleLine>{{"abc", 0, 0, 100, 20, 20, false}});
}

// Four justified lines of 11 pt, 14 pt apart, the last one short.
Json paragraph_area(const DocumentFontReport& font) {
  const std::vector<std::string> texts{"abcde fghij klmno pqrst uvwxy zabcd efghi", "jklmn opqrs tuvwx yzabc defgh ijklm nopqr",
                                       "stuvw xyzab cdefg hijkl mnopq rstuv wxyza", "bcdef ghijk lmnop"};
  Json lines = Json::array();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const double width = k + 1 < texts.size() ? 209 : 90.75;
    lines.push_back({{"texto", texts[k]}, {"caixa", {36, 100 + 14 * k, width, 12}}, {"tinta", {10, 10, 10 + k}},
                     {"negrito", false}, {"tamanho", 11}, {"medidas", nullptr}, {"posicao", {{"base", 9}, {"esquerda", 0.44}}}});
  }
  return Json{{"papel", {255, 255, 255}}, {"linhas", lines}, {"fontes", {font.report["fontes"][0]}},
              {"documento", {{"comum", 0}}}};
}

struct Answer {
  Json report;
  Bytes package;
};

Answer apply(const Json& built, const Bytes& package) {
  const Json options = Json::parse(built.dump());
  const ByteView inputs[] = {package};
  const auto r =
      run_operation_with(MotorRequest{Operation::AplicarTexto, copied_input_files(inputs), options},
                         default_services());
  EXPECT_TRUE(r) << (r ? "" : motor_error_line(r.error()));
  if (!r) return {};
  return {Json::parse(r->report), r->pdf.value_or(Bytes{})};
}

TEST(ScannedParagraphVariants, AskedForWidthsThenLaidOutInOneRecord) {
  const DocumentFontReport font = built_font();
  ASSERT_FALSE(font.report["fontes"].empty()) << font.report.dump();
  const Json lido = paragraph_area(font);
  // Without measured widths the page is asked for them, each pair once.
  const Answer asked = apply({{"lido", lido}}, font.bytes);
  ASSERT_TRUE(asked.report.contains("precisa")) << asked.report.dump();
  const Json& medidas = asked.report["precisa"]["medidas"];
  ASSERT_EQ(medidas.size(), 1u) << medidas.dump();
  std::vector<std::string> texts = medidas[0]["textos"].get<std::vector<std::string>>();
  const std::size_t n = texts.size();
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::unique(texts.begin(), texts.end()) - texts.begin(), static_cast<std::ptrdiff_t>(n));
  ASSERT_EQ(asked.report["variantes"].size(), 1u);
  EXPECT_EQ(medidas[0]["fonte"], asked.report["variantes"][0]["chave"]);
  // With measures, even none, the paragraph is one record in the variant.
  const Answer laid = apply({{"lido", lido}, {"medidas", Json::array()}}, font.bytes);
  const Json& drafts = laid.report["rascunhos"];
  ASSERT_EQ(drafts.size(), 5u) << laid.report.dump();
  const Json& paragraph = drafts[4];
  EXPECT_EQ(paragraph["fonte"], Json::parse(R"({"variante":0})"));
  EXPECT_EQ(paragraph["rascunho"]["fontSize"], 11.0);
  EXPECT_EQ(paragraph["rascunho"]["fontColor"], "0a0a0c");
  EXPECT_EQ(paragraph["rascunho"]["verticalAlign"], "top");
  const Json& runs = paragraph["rascunho"]["richText"]["paragraphs"];
  ASSERT_EQ(runs.size(), 1u) << runs.dump();
  EXPECT_EQ(runs[0]["align"], "justify");
  EXPECT_EQ(runs[0]["runs"][0]["text"],
            "abcde fghij klmno pqrst uvwxy zabcd efghi jklmn opqrs tuvwx yzabc defgh ijklm nopqr "
            "stuvw xyzab cdefg hijkl mnopq rstuv wxyza bcdef ghijk lmnop");
  EXPECT_EQ(laid.report["blocos"], Json::array());
  // The page's answer, in em as the tables are (0.5 a letter, 0.25 a
  // space), lays the paragraph out as the tables do.
  Json larguras = Json::array();
  for (const Json& t : medidas[0]["textos"]) {
    const std::string text = t.get<std::string>();
    const auto spaces = static_cast<double>(std::count(text.begin(), text.end(), ' '));
    larguras.push_back({text, 0.5 * (static_cast<double>(text.size()) - spaces) + 0.25 * spaces});
  }
  const Answer answered =
      apply({{"lido", lido}, {"medidas", {{{"fonte", medidas[0]["fonte"]}, {"larguras", larguras}}}}}, font.bytes);
  EXPECT_EQ(answered.report, laid.report);
  // The box runs from the first ascender to the last descender.
  const Json& box = paragraph["rascunho"]["box"];
  EXPECT_NEAR(box["x"].get<double>(), 36, 0.5);
  EXPECT_LT(box["y"].get<double>(), 109);
  EXPECT_GT(box["y"].get<double>() + box["height"].get<double>(), 151);

  // The variant is a font fontTools opens, whose cmap covers the text, and
  // the variants' ranges tile the package.
  ASSERT_EQ(laid.report["variantes"].size(), 1u);
  const Json& dados = laid.report["variantes"][0]["dados"];
  EXPECT_EQ(dados, Json::array({0, laid.package.size()}));
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import fontTools'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-fonttools");
  const base_testing::TempDir tmp("variante");
  const auto file = tmp.file("v.ttf");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(laid.package.data()), static_cast<std::streamsize>(laid.package.size()));
  const auto r = base_testing::run_command(
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
      "m = f.getBestCmap(); print(all(ord(c) in m for c in 'abcdefghijklmnopqrstuvwxyz '))\" " +
          base_testing::shell_quote(file.string()),
      60);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "True\n");
}

// A paragraph whose first line starts 30.25 pt in: the laid-out text starts
// with the variant's indent character, which the variant draws as wide as
// the indent, so the first line keeps its start and the others theirs.
TEST(ScannedParagraphVariants, FirstLineKeepsItsIndent) {
  const DocumentFontReport font = built_font();
  Json lido = paragraph_area(font);
  lido["linhas"][0]["texto"] = "abcde fghij klmno pqrst uvwxy zabcd";
  lido["linhas"][0]["caixa"] = {66.25, 100, 178.75, 12};
  const Answer laid = apply({{"lido", lido}, {"medidas", Json::array()}}, font.bytes);
  const Json& drafts = laid.report["rascunhos"];
  ASSERT_EQ(drafts.size(), 5u) << laid.report.dump();
  const Json& paragraph = drafts[4]["rascunho"];
  ASSERT_EQ(paragraph["subtype"], "free-text") << paragraph.dump();
  // Each record names the lines it paints: a square its line, the paragraph all four.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(drafts[k]["linhas"], Json::array({k})) << k;
  EXPECT_EQ(drafts[4]["linhas"], Json::array({0, 1, 2, 3}));
  const std::string text = paragraph["richText"]["paragraphs"][0]["runs"][0]["text"];
  EXPECT_TRUE(text.starts_with("\u2003abcde fghij klmno pqrst uvwxy zabcd jklmn")) << text;
  EXPECT_EQ(text.find("\u2003", 1), std::string::npos) << text;
  // The paragraph's box starts at the other lines' left.
  EXPECT_NEAR(paragraph["box"]["x"].get<double>(), 36, 0.5);
  // Asked for widths, the page measures the first line with its indent.
  const Answer asked = apply({{"lido", lido}}, font.bytes);
  ASSERT_TRUE(asked.report.contains("precisa")) << asked.report.dump();
  const auto asked_texts = asked.report["precisa"]["medidas"][0]["textos"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(asked_texts.begin(), asked_texts.end(), "\u2003abcde fghij klmno pqrst uvwxy zabcd"), asked_texts.end());
  // The variant draws the indent: 30.25 pt at 11 pt is 2.75 em.
  ASSERT_EQ(laid.report["variantes"].size(), 1u);
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import fontTools'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-fonttools");
  const base_testing::TempDir tmp("recuo");
  const auto file = tmp.file("v.ttf");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(laid.package.data()), static_cast<std::streamsize>(laid.package.size()));
  const auto r = base_testing::run_command(
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
      "g = f.getBestCmap()[0x2003]; print(round(f['hmtx'][g][0] / f['head'].unitsPerEm, 3))\" " +
          base_testing::shell_quote(file.string()),
      60);
  EXPECT_EQ(r.status, 0) << r.output;
  // fontTools warns on stderr about the font's zero dates; the last line is the answer.
  EXPECT_TRUE(r.output.ends_with("\n2.75\n") || r.output == "2.75\n") << r.output;
}

// A thousand two-line paragraphs, each with a line spacing of its own: each
// would want variants of its own, and a call builds at most 128.
TEST(HeavyScannedParagraphVariants, VariantsAreCappedPerCall) {
  const DocumentFontReport font = built_font();
  Json lido = paragraph_area(font);
  Json lines = Json::array();
  for (int k = 0; k < 1000; ++k) {
    const double top = 40.0 * k;
    const double spacing = 13 + 0.002 * k;
    for (int i = 0; i < 2; ++i) {
      lines.push_back({{"texto", i == 0 ? "abcde fghij klmno pqrst uvwxy zabcd efghi" : "jklmn opqrs"},
                       {"caixa", {36, top + spacing * i, i == 0 ? 209 : 60.5, 12}}, {"tinta", {0, 0, 0}},
                       {"negrito", false}, {"tamanho", 11}, {"medidas", nullptr}, {"posicao", {{"base", 9}, {"esquerda", 0.44}}}});
    }
  }
  lido["linhas"] = lines;
  const Answer a = apply({{"lido", lido}, {"medidas", Json::array()}}, font.bytes);
  ASSERT_TRUE(a.report.contains("rascunhos"));
  EXPECT_EQ(a.report["variantes"].size(), variant_limit);
  EXPECT_LE(a.package.size(), variant_package_limit);
  // Two short lines are set line by line, with the paragraph as their
  // fall-back; past the cap a paragraph has none.
  ASSERT_EQ(a.report["blocos"].size(), 1000u);
  std::size_t laid = 0;
  for (const Json& b : a.report["blocos"]) laid += b.contains("reserva") ? 1 : 0;
  EXPECT_GT(laid, 0u);
  EXPECT_LT(laid, 1000u);
  EXPECT_EQ(a.report["rascunhos"].size(), 4000u);
}

}  // namespace
