/*
 * Exercises the FonteDoDocumento operation and compares its JSON report, the bytes returned beside
 * it and its error lines with exact values. Requests go through one helper that packs files and
 * options, and a second helper turns the result into a single string, so success and failure are
 * checked the same way. The first test covers the fallback fonts named under apoio. The second
 * builds a four-glyph font in memory, then hands its bytes and its base object back to the
 * operation under variar, so the output of one step is the input of the next. Files are referred
 * to by position in the list, so their order matters.
 */
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/operacoes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

MotorResult<MotorOutput> run(const std::vector<Bytes>& files, const Json& options) {
  // The views borrow the bytes of files, so files has to stay alive until the operation returns.
  std::vector<ByteView> inputs(files.begin(), files.end());
  return run_operation_with(
      MotorRequest{Operation::FonteDoDocumento, copied_input_files(inputs), options},
      default_services());
}

// Success becomes the fixed text "(ok)", which lets a table of cases hold expected successes and
// errors in one string column.
std::string message(const MotorResult<MotorOutput>& r) { return r ? "(ok)" : motor_error_line(r.error()); }

// The report of a report with the font bytes after it: the JSON object.
Json report_of(const MotorOutput& out) { return Json::parse(out.report); }

TEST(FonteDoDocumento, FallbackFontOptionsInOrder) {
  const std::string liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  // Stays empty when the system lacks this font, and the last check of the test is then skipped
  // rather than failed.
  Bytes font;
  if (std::filesystem::exists(liberation)) {
    std::ifstream in(liberation, std::ios::binary);
    font.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Four bytes for the 1 by 1 size given in the options. They take position 0 in the list, so
  // fallback fonts start at 1.
  const Bytes pixel(4, 255);
  struct Case {
    std::string apoio;
    std::vector<Bytes> extra;
    std::string line;
  };
  // An empty list of lines builds no face: the options are read, the report is made.
  const std::string not_available = "(ok)";
  // The rows follow the order of the checks: file number, file present, alturaX, alturaMaiuscula,
  // then opening the font. The one-byte font shows this, as the missing number is reported before
  // its bytes are. Number 0 is refused as a font although a file is there.
  const std::vector<Case> cases{
      {"3", {}, not_available},  // not an object: ignored
      {R"({"comum":null})", {}, not_available},
      {R"({"comum":[]})", {}, "opcoes: apoio: falta o arquivo da fonte"},
      {R"({"comum":{"arquivo":-1}})", {}, "opcoes: apoio: falta o arquivo da fonte"},
      {R"({"comum":{"arquivo":0,"alturaX":0.5,"alturaMaiuscula":0.7}})", {}, "opcoes: apoio: o arquivo 0 não veio"},
      {R"({"comum":{"arquivo":1,"alturaX":0.5,"alturaMaiuscula":0.7}})", {}, "opcoes: apoio: o arquivo 1 não veio"},
      {R"({"comum":{"arquivo":1,"alturaMaiuscula":0.7}})", {Bytes{1}}, "opcoes: alturaX: falta um número"},
      {R"({"comum":{"arquivo":1,"alturaX":0.5}})", {Bytes{1}}, "opcoes: alturaMaiuscula: falta um número"},
      {R"({"comum":{"arquivo":1,"alturaX":0.5,"alturaMaiuscula":0.7}})", {Bytes{1, 2}},
       "opcoes: a fonte de apoio não abre: the font data is too short"},
      {R"({"negrito":{"arquivo":1,"alturaX":0.5,"alturaMaiuscula":0.7}})", {Bytes{1, 2}},
       "opcoes: a fonte de apoio não abre: the font data is too short"},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> files{pixel};
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    // apoio is pasted in as raw JSON text, so a row can hold a value that is not an object, such
    // as 3.
    const Json options = Json::parse(R"({"largura":1,"altura":1,"linhas":[],"apoio":)" + c.apoio + "}");
    const auto r = run(files, options);
    EXPECT_EQ(message(r), c.line) << c.apoio;
    if (r) {
      // No face: no font bytes after the report, whose lists are empty.
      EXPECT_TRUE(!r->pdf || r->pdf->empty());
      // Compared as text, so key order and the absence of spaces count too.
      EXPECT_EQ(r->report, R"({"comum":null,"fontes":[],"negrito":null,"porLinha":[],"posicoes":[],"textos":[]})");
    }
  }
  if (!font.empty()) {
    const Json options = Json::parse(
        R"({"largura":1,"altura":1,"linhas":[],"apoio":{"comum":{"arquivo":1,"alturaX":0.5,"alturaMaiuscula":0.7},"negrito":{"arquivo":2,"alturaX":0.5,"alturaMaiuscula":0.7}}})");
    EXPECT_EQ(message(run({pixel, font, font}, options)), not_available);
  }
}

// A four-point contour followed by an empty one. dx moves only the two left points: with dx 10
// they sit at 60 while the right edge stays at 450.
BuiltGlyph glyph(std::uint32_t code, double advance, double dx) {
  return {code, {{{50 + dx, 0, true}, {50 + dx, 700, true}, {450, 700, true}, {450, 0, false}}, {}}, advance};
}

TEST(FonteDoDocumento, VariationOfABuiltFont) {
  // b comes before a on purpose: ordem must keep the order of the glyphs, not sort them. Lengths
  // are in thousandths, so 760 is reported as 0.76 and an advance of 600 as 0.6.
  BuiltFont base{{glyph('b', 600, 0), glyph('a', 500, 10), {' ', {}, 250}, glyph(0x2003, 900, 0)}, "r1", "k",
                 {760, -240, 520, 700}, 2, true};
  // The 260 replaces the space's own advance of 250, as the glyphs read back further down show.
  const BuiltFontFile file = name_built_font(base, std::nullopt, 260);
  FontAccumulator acc;
  ASSERT_EQ(add_built_font(acc, file, base), 0u);
  const Json object = acc.fontes[0];
  EXPECT_EQ(object["dados"], Json::array({0, file.dados.size()}));
  EXPECT_EQ(object["base"]["ordem"], "ba \u2003");
  EXPECT_EQ(object["base"]["apoio"], "k");
  EXPECT_EQ(object["avancos"][0], Json::array({"b", 0.6}));
  EXPECT_TRUE(object.dump().starts_with(R"({"ascendente":0.76,"avancos":)"));  // keys in byte order

  const Json variar = {{"ascendente", 0.9}, {"descendente", -0.25}, {"recuo", 1.5}};
  // Here the font itself is file 0, with no pixels before it. The base object must come from the
  // same font, since it tells how to read the bytes.
  const auto r = run({file.dados}, {{"variar", variar}, {"base", object["base"]}});
  ASSERT_TRUE(r) << message(r);
  const Json report = report_of(*r);
  ASSERT_EQ(report["fontes"].size(), 1u);
  const Json& v = report["fontes"][0];
  ASSERT_TRUE(r->pdf);
  EXPECT_EQ(v["dados"], Json::array({0, r->pdf->size()}));
  EXPECT_EQ(v["ascendente"], 0.9);
  EXPECT_EQ(v["descendente"], -0.25);
  EXPECT_EQ(v["negrito"], true);
  EXPECT_EQ(v["doDocumento"], 2);
  EXPECT_EQ(v["base"]["ordem"], "ba \u2003");
  // recuo sets the advance of U+2003, the last glyph: 1.5 in place of the 0.9 it was built with.
  EXPECT_EQ(v["avancos"].back(), Json::array({"\u2003", 1.5}));
  EXPECT_TRUE(v["chave"].get<std::string>().ends_with("-k"));
  // The glyphs read back are those written, but for the empty contour,
  // which the writer leaves out.
  const auto glyphs = read_built_font_glyphs(file.dados, U"ba ");
  ASSERT_TRUE(glyphs);
  EXPECT_EQ(*glyphs, (std::vector<BuiltGlyph>{
                         {'b', {{{50, 0, true}, {50, 700, true}, {450, 700, true}, {450, 0, false}}}, 600},
                         {'a', {{{60, 0, true}, {60, 700, true}, {450, 700, true}, {450, 0, false}}}, 500},
                         {' ', {}, 260}}));
  // The sign of descendente does not count.
  const Json positive = {{"ascendente", 0.9}, {"descendente", 0.25}, {"recuo", 1.5}};
  const auto same = run({file.dados}, {{"variar", positive}, {"base", object["base"]}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pdf, r->pdf);

  struct Case {
    Json options;
    std::vector<Bytes> files;
    std::string line;
  };
  // Each altered base is a copy, so object keeps the valid one for the other rows.
  Json missing_char = object["base"];
  missing_char["ordem"] = "bax";
  Json three = object["base"];
  // Still four entries, but the null leaves only three numbers, which is enough to reject the
  // metrics.
  three["metricas"] = Json::array({760, nullptr, 520, 700});
  Json no_space = object["base"];
  no_space.erase("espaco");
  // Most rows pass an empty variar, which would fail later at ascendente, so their messages also
  // prove that base, font and espaco are checked first. The last row gives whole numbers for
  // ascendente and descendente, which are accepted, and so reaches recuo.
  const std::vector<Case> cases{
      {{{"variar", nullptr}}, {file.dados}, "opcoes: variar: falta { ascendente, descendente, recuo }"},
      {{{"variar", Json::object()}}, {file.dados}, "opcoes: variar: falta o base da fonte"},
      {{{"variar", Json::object()}, {"base", object["base"]}}, {}, "opcoes: variar: falta a fonte"},
      {{{"variar", Json::object()}, {"base", Json::object()}}, {file.dados}, "opcoes: variar: o base não tem a ordem"},
      {{{"variar", Json::object()}, {"base", three}}, {file.dados}, "opcoes: variar: o base não tem as métricas"},
      {{{"variar", Json::object()}, {"base", missing_char}}, {file.dados}, "opcoes: variar: a fonte não é uma fonte do documento"},
      {{{"variar", Json::object()}, {"base", object["base"]}}, {Bytes(file.dados.begin(), file.dados.begin() + 200)},
       "opcoes: variar: a fonte não é uma fonte do documento"},
      {{{"variar", Json::object()}, {"base", no_space}}, {file.dados}, "opcoes: espaco: falta um número"},
      {{{"variar", Json::object()}, {"base", object["base"]}}, {file.dados}, "opcoes: ascendente: falta um número"},
      {{{"variar", {{"ascendente", 1}, {"descendente", 0}}}, {"base", object["base"]}}, {file.dados},
       "opcoes: recuo: falta um número"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(run(c.files, c.options)), c.line) << c.options.dump();
}

}  // namespace
