// The styled stretches of a paragraph's new text: where they fall in the
// text the engine gets, their refusals, and one styled rewrite of a
// LibreOffice page judged by pdffonts and pdftotext and read back as one
// paragraph.
#include "funcoes/texto/editar.hpp"
#include "funcoes/texto/estilos.hpp"

#include "worker_process.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace tolvanesk::motor;
namespace edit = varnosta::edit;
using base_testing::shell_quote;

TEST(TextStyles, CharacterBoundariesInTheNormalisedText) {
  struct Case {
    const char* sent;
    std::vector<std::size_t> boundaries;
  };
  const Case cases[] = {
      {"", {0}},
      {"ab", {0, 1, 2}},
      // A line end of two characters becomes one line feed.
      {"a\r\nb", {0, 1, 2, 2, 3}},
      {"a\rb", {0, 1, 2, 3}},
      // The ligature becomes two letters; é takes two bytes.
      {"\xEF\xAC\x81x\xC3\xA9", {0, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const std::vector<std::size_t> got = normalised_boundaries(c.sent);
    EXPECT_EQ(got, c.boundaries);
    EXPECT_EQ(got.back(), normalise_new_text(c.sent).size());
  }
}

Json stretch(std::size_t start, std::size_t end, Json more = Json::object()) {
  more["inicio"] = start;
  more["fim"] = end;
  return more;
}

TEST(TextStyles, Refusals) {
  TextBlock block;
  block.font_base_name = "Helvetica";
  const std::string text = "um dois";
  struct Case {
    Json estilos;
    std::string message;
  };
  const Case cases[] = {
      {"negrito", "estilos: uma lista de trechos {inicio, fim, negrito, italico, cor, sublinhado}"},
      {Json::array({1}), "estilos: o trecho 1 não é um objeto"},
      {Json::array({stretch(2, 2, {{"negrito", true}})}),
       "estilos: o trecho 1 tem de ir de inicio a fim dentro do texto (7 caracteres)"},
      {Json::array({stretch(0, 8, {{"negrito", true}})}),
       "estilos: o trecho 1 tem de ir de inicio a fim dentro do texto (7 caracteres)"},
      {Json::array({Json{{"inicio", -1}, {"fim", 2}}}),
       "estilos: o trecho 1 tem de ir de inicio a fim dentro do texto (7 caracteres)"},
      {Json::array({stretch(0, 2, {{"negrito", true}}), stretch(3, 7), stretch(1, 4, {{"cor", "f00"}})}),
       "estilos: os trechos 1 e 3 se sobrepõem"},
      {Json::array({stretch(0, 2, {{"cor", "vermelho"}})}), "estilos: cor: \"vermelho\" não é uma cor #RRGGBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.estilos.dump());
    const auto r = read_text_styles(Json{{"estilos", c.estilos}}, text, block, {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  // The engine's bound: 1,024 stretches pass, 1,025 do not.
  const std::string long_text(2050, 'a');
  for (const std::size_t n : {std::size_t{1024}, std::size_t{1025}}) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(stretch(2 * i, 2 * i + 1, {{"sublinhado", true}}));
    const auto r = read_text_styles(Json{{"estilos", list}}, long_text, block, {}, {});
    if (n == 1024) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->size(), 1024u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "estilos: no máximo 1024 trechos");
    }
  }
}

TEST(TextStyles, StretchesAsTheEngineTakesThem) {
  TextBlock serif;
  serif.font_base_name = "BAAAAA+LiberationSerif-Italic";
  serif.italic = true;
  // "é um dois três": characters, not bytes, from the page.
  const std::string text = "\xC3\xA9 um dois tr\xC3\xAAs";
  const Json options{{"estilos", Json::array({stretch(2, 4, {{"negrito", true}}), stretch(5, 9, {{"cor", "#FF0000"}}),
                                              stretch(10, 14, {{"sublinhado", true}, {"italico", false}}),
                                              stretch(0, 1)})}};
  const auto r = read_text_styles(options, text, serif, {}, {});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 3u);  // the stretch that sets nothing is dropped
  const edit::StyleRange& bold = (*r)[0];
  EXPECT_EQ(text.substr(bold.start, bold.end - bold.start), "um");
  // Times, bold, and the paragraph's own italic.
  EXPECT_EQ(bold.font_choice, (edit::FontChoice{true, 1, true}));
  EXPECT_FALSE(bold.fill_color);
  const edit::StyleRange& red = (*r)[1];
  EXPECT_EQ(text.substr(red.start, red.end - red.start), "dois");
  EXPECT_EQ(red.fill_color, (edit::Rgb{1, 0, 0}));
  EXPECT_FALSE(red.font_choice);
  const edit::StyleRange& under = (*r)[2];
  EXPECT_EQ(text.substr(under.start, under.end - under.start), "tr\xC3\xAAs");
  EXPECT_EQ(under.underline, true);
  EXPECT_EQ(under.font_choice, (edit::FontChoice{false, 1, false}));
  EXPECT_TRUE(read_text_styles(Json{{"estilos", nullptr}}, text, serif, {}, {})->empty());
}

// A bold or italic stretch takes the family of the font its first character
// is drawn in, not the paragraph's first font.
TEST(TextStyles, TheFamilyOfTheStretchesOwnFont) {
  TextBlock block;
  block.font_base_name = "Times-Roman";
  std::vector<PageLine> lines(2);
  lines[0].font_base_name = "Times-Roman";
  lines[1].font_base_name = "ABCDEF+Consolas";
  const std::string text = "Type the ls dash";
  const std::vector<edit::StyleSource> sources = {{0, 9, 0}, {9, 16, 1}};
  struct Case {
    std::size_t start, end;
    std::vector<edit::StyleSource> sources;
    std::uint8_t family;
  };
  const Case cases[] = {
      {12, 16, sources, 2},       // in the second font's line
      {0, 4, sources, 1},         // in the first
      {5, 12, sources, 1},        // over both: the font of its first character
      {12, 16, {{0, 16, 7}}, 1},  // a line past the list: the paragraph's font
      {12, 16, {}, 1},            // no pieces: the paragraph's font
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const auto r = read_text_styles(
        Json{{"estilos", Json::array({stretch(c.start, c.end, {{"negrito", true}})})}}, text, block,
        c.sources, lines);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].font_choice, (edit::FontChoice{true, c.family, false}));
  }
}

TEST(TextStylesRun, ABoldAndARedWordOnALibreOfficePage) {
  for (const char* tool : {"pdftotext", "pdffonts", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const std::string in = std::string(TOLVANESK_SHARED_DIR) +
                         "/corpus/pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(in), "the shared corpus");
  base_testing::TempDir tmp;
  const std::string out = (tmp / "out.pdf").string();
  // The closing full stop is matched to another old line than the word
  // before it.
  const std::string fresh = "Lorem forte dolor sit amet, rubro consetetur sadipscing elitr.";
  const Json options{{"pagina", 1},
                     {"bloco", 0},
                     {"texto", fresh},
                     {"empurrar", false},
                     {"estilos", Json::array({stretch(6, 11, {{"negrito", true}}), stretch(28, 33, {{"cor", "ff0000"}})})}};
  const ProcessResult r =
      run_process(worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
  ASSERT_EQ(r.code(), 0) << r.err;
  // The bold word is drawn in a standard font on purpose: the paragraph
  // keeps its own font, and the label says so.
  EXPECT_EQ(Json::parse(r.out_text())["fonte"], "mesma") << r.out_text();
  EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
  const std::string fonts =
      base_testing::run_command("pdffonts " + shell_quote(out), 60, base_testing::ErrorOutput::discarded).output;
  EXPECT_NE(fonts.find("\nHelvetica-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSans "), std::string::npos) << fonts;
  const std::string text =
      base_testing::run_command("pdftotext -raw " + shell_quote(out) + " -", 60, base_testing::ErrorOutput::discarded)
          .output;
  EXPECT_TRUE(text.starts_with(fresh)) << text;
  // The paragraph reads back whole, so that it can be edited again.
  const ProcessResult listed = run_process(worker_path(), {"run", "blocos-de-texto", "--opcoes", R"({"pagina":1})", out}, {});
  ASSERT_EQ(listed.code(), 0) << listed.err;
  const Json blocks = Json::parse(listed.out_text())["blocos"];
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0]["texto"], fresh);
  EXPECT_EQ(blocks.size(), 1u) << blocks.dump();
}

}  // namespace
