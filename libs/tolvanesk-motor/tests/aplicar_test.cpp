// New text over scanned areas: lines grouped into paragraphs, and the
// records aplicar-texto answers for the page to paint, judged on the exact
// report.
#include "funcoes/escaneado/aplicar.hpp"
#include "funcoes/escaneado/blocos.hpp"
#include "funcoes/operacoes.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

// A line of size 10 with its baseline and ink edges.
LinhaEditavel placed(double baseline, double left, double right, bool bold = false, double size = 10) {
  // The box starts 8 above the baseline and `posicao` puts the baseline 8 below the top of the
  // box, so the two agree on `baseline`. A case can then think in baselines and ink edges alone:
  // placed(12, 0, 80) has its box at y 4, 80 wide.
  LinhaEditavel l;
  l.texto = "linha de texto";
  l.caixa = {left, baseline - 8, right - left, 10};
  l.posicao = Posicao{8, 0};
  l.negrito = bold;
  l.tamanho = size;
  return l;
}

// Keeps only the line indices of each group, in the group's reading order, so that a case can be
// compared as a plain list.
std::vector<std::vector<std::size_t>> members(const std::vector<LineGroup>& groups) {
  std::vector<std::vector<std::size_t>> out;
  for (const LineGroup& g : groups) out.push_back(g.lines);
  return out;
}

using Groups = std::vector<std::vector<std::size_t>>;

TEST(ScannedParagraphs, WhichLinesJoin) {
  struct Case {
    const char* what;
    std::vector<LinhaEditavel> lines;
    Groups groups;
  };
  // With lines of size 10, a distance of 12 joins, while 25 is too far and 9 too close. Groups
  // hold indices into the input, so lines given bottom first come back as {1, 0}. In the last two
  // cases the first spacing is 20: a next one of 12 is too different and pulls the middle line
  // into the new group, but 18 is near enough for all three to stay.
  const Case cases[] = {
      {"12 apart", {placed(0, 0, 100), placed(12, 0, 80)}, {{0, 1}}},
      {"25 apart", {placed(0, 0, 100), placed(25, 0, 80)}, {{0}, {1}}},
      {"9 apart", {placed(0, 0, 100), placed(9, 0, 80)}, {{0}, {1}}},
      {"read top to bottom", {placed(12, 0, 80), placed(0, 0, 100)}, {{1, 0}}},
      {"bold never joins regular", {placed(0, 0, 100), placed(12, 0, 80, true)}, {{0}, {1}}},
      {"a size 1.13 times larger", {placed(0, 0, 100), placed(12, 0, 80, false, 11.3)}, {{0}, {1}}},
      {"a third line spaced otherwise takes the second with it",
       {placed(0, 0, 100), placed(20, 0, 100), placed(32, 0, 60)}, {{0}, {1, 2}}},
      {"unless it is spaced close to the first spacing",
       {placed(0, 0, 100), placed(20, 0, 100), placed(38, 0, 60)}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(members(paragraph_groups(c.lines, {}, {})), c.groups) << c.what;
  }
}

TEST(ScannedParagraphs, Alignment) {
  struct Case {
    const char* what;
    std::vector<LinhaEditavel> lines;
    ParagraphAlignment alignment;
    double indent;
    double left;
  };
  // The last line of a paragraph may fall short without spoiling justification: right edges 100,
  // 98 and 60 are justified, 100, 80 and 60 are not. With two lines only one edge is left to judge
  // by, which is not enough. The centred lines share the middle 60, as in (10 + 110) / 2 and (30 +
  // 90) / 2. `left` is the smallest left edge, and an indent is measured from it: 20 - 0.
  const Case cases[] = {
      {"ragged right", {placed(0, 0, 100), placed(12, 0, 80), placed(24, 0, 60)}, ParagraphAlignment::left, 0, 0},
      {"justified", {placed(0, 0, 100), placed(12, 0, 98), placed(24, 0, 60)}, ParagraphAlignment::justify, 0, 0},
      {"two lines are not justified alone", {placed(0, 0, 100), placed(12, 0, 60)}, ParagraphAlignment::left, 0, 0},
      {"centred", {placed(0, 10, 110), placed(12, 20, 100), placed(24, 30, 90)}, ParagraphAlignment::center, 0, 10},
      {"right", {placed(0, 10, 100), placed(12, 30, 100), placed(24, 50, 100)}, ParagraphAlignment::right, 0, 10},
      {"indented first line",
       {placed(0, 20, 100), placed(12, 0, 100), placed(24, 0, 60)}, ParagraphAlignment::justify, 20, 0},
      {"indented and ragged",
       {placed(0, 20, 90), placed(12, 0, 100), placed(24, 0, 60)}, ParagraphAlignment::left, 20, 0},
  };
  for (const Case& c : cases) {
    const std::vector<LineGroup> g = paragraph_groups(c.lines, {}, {});
    // Stops the test before g[0] is read, since a case that splits into several groups, or gives
    // none, has no single alignment to compare.
    ASSERT_EQ(g.size(), 1u) << c.what;
    EXPECT_EQ(g[0].alignment, c.alignment) << c.what;
    EXPECT_EQ(g[0].first_line_indent, c.indent) << c.what;
    EXPECT_EQ(g[0].left, c.left) << c.what;
    EXPECT_TRUE(g[0].paragraph);
    EXPECT_EQ(g[0].line_spacing, 12) << c.what;
  }
}

TEST(ScannedParagraphs, BlockSize) {
  ScannedFontMetrics font;
  font.avancos = build_width_table({{"a", 0.5}, {"b", 0.5}});
  std::vector<LinhaEditavel> lines{placed(0, 0, 100), placed(12, 0, 100), placed(24, 0, 100)};
  lines[0].tamanho = 10.02;
  lines[1].tamanho = 10.04;
  lines[2].tamanho = 11;
  // The pointers go into `lines`, so the vector must not grow from here on. Changing its elements
  // in place is what lets the same pointers serve every step below.
  std::vector<const LinhaEditavel*> ptrs{&lines[0], &lines[1], &lines[2]};
  // No text longer than 7: the median, to 0.05.
  for (LinhaEditavel& l : lines) l.texto = "abab";
  // The texts have four letters, too few to estimate from their ink. The median of 10.02, 10.04
  // and 11 is 10.04, and the nearest multiple of 0.05 is 10.05.
  EXPECT_DOUBLE_EQ(block_font_size(font, ptrs, ParagraphAlignment::left), 10.05);
  // Long texts with their ink width: 8 letters of 0.5 em less 0.04 in
  // 39.6 pt is 10 pt; one estimate outside 0.8 to 1.25 of the median drops.
  for (LinhaEditavel& l : lines) {
    l.texto = "abababab";
    l.medidas = Medidas{0, 39.6, 0, 0, 0};
  }
  // The ink of eight letters is 8 × 0.5 - 0.04 = 3.96 em, and 43.56 / 3.96 = 11.
  lines[1].medidas->largura = 43.56;  // 11 pt
  // 60 / 3.96 is about 15.15, some 1.38 times the median estimate of 11, so it is dropped.
  lines[2].medidas->largura = 60;     // out of range
  // The estimates left are 10 and 11, and the size falls halfway between them.
  EXPECT_DOUBLE_EQ(block_font_size(font, ptrs, ParagraphAlignment::left), 10.5);
  // Justified: the smallest estimate of at least 0.96 of their median.
  EXPECT_DOUBLE_EQ(block_font_size(font, ptrs, ParagraphAlignment::justify), 11.0);
  // The second estimate becomes 40 / 3.96, about 10.1. Now 10 is within 0.96 of the median and,
  // being the smallest, is chosen; before this change it was too far below 11 and 11 won.
  lines[1].medidas->largura = 40.0;
  EXPECT_DOUBLE_EQ(block_font_size(font, ptrs, ParagraphAlignment::justify), 10.0);
}

// The outcome of one request. After a refusal `report` is null and `package` empty, so a test
// compares `line` with "(ok)" before it looks into the report.
struct Applied {
  std::string line;  // the refusal, or "(ok)"
  Json report;
  Bytes package;
};

// The options go through their text, as the page sends them.
Applied apply(const Json& built, Bytes package = {}) {
  const Json options = Json::parse(built.dump());
  // The package is always sent as the one input file; a test that gives none sends an empty file,
  // not an empty list. `inputs` only views these bytes, so `files` has to stay alive while the
  // request is built.
  std::vector<Bytes> files{std::move(package)};
  const std::vector<ByteView> inputs(files.begin(), files.end());
  const auto r =
      run_operation_with(MotorRequest{Operation::AplicarTexto, copied_input_files(inputs), options},
                         default_services());
  if (!r) return {motor_error_line(r.error()), {}, {}};
  return {"(ok)", Json::parse(r->report), r->pdf.value_or(Bytes{})};
}

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A line with every key filled in and no measurements. `extra` is written last, so it can replace
// a default, such as `tamanho`, as well as add a key.
Json line(std::string texto, std::vector<double> box, Json extra = Json::object()) {
  Json l{{"texto", texto}, {"caixa", box}, {"tinta", {10, 20, 30}}, {"negrito", false}, {"tamanho", 10},
         {"medidas", nullptr}};
  for (const auto& [k, v] : extra.items()) l[k] = v;
  return l;
}

// The read area around the lines, with a paper colour that the squares take when a line has none.
// As in line(), `extra` can add keys or replace the ones set here.
Json area(std::vector<Json> lines, Json extra = Json::object()) {
  Json lido{{"papel", {250, 251, 252}}, {"linhas", lines}};
  for (const auto& [k, v] : extra.items()) lido[k] = v;
  return lido;
}

// The squares come first in the report and the texts after them, so for an area of one line with
// no pieces of paper index 0 is the square and 1 the text. The pointer leads into `report` and is
// good only as long as that lives.
const Json* draft_of(const Json& report, std::size_t index) { return &report["rascunhos"][index]["rascunho"]; }

TEST(AppliedText, SquaresOverTheOldText) {
  const Applied a = apply({{"lido", area({line("a", {10, 20, 100, 10}),
                                          line("b", {10, 40, 100, 10}, {{"pedacosDoPapel", Json::array()}}),
                                          line("c", {10, 60, 100, 10},
                                               {{"papel", {0, 0, 0.5}}, {"pedacosDoPapel", {{1, 2, 3, 4}, {5, 6, 7, 8}}}})})}});
  ASSERT_EQ(a.line, "(ok)");
  const Json& r = a.report["rascunhos"];
  // The first line gives one square, the second none because its list of pieces is empty, and the
  // third one for each of its two pieces. With three texts that makes six. An empty list therefore
  // differs from a missing one, which means the whole box.
  ASSERT_EQ(r.size(), 6u) << a.report.dump();
  // The square passes the line's box by 1.5 on each side: 10 - 1.5 = 8.5 and 100 + 3 = 103. Its
  // colour is the area's paper, 250, 251, 252 in hexadecimal. The record is compared as text, so
  // number formats and missing keys count too.
  EXPECT_EQ(r[0].dump(), R"({"linhas":[0],"rascunho":{"box":{"height":13.0,"width":103.0,"x":8.5,"y":18.5},"color":null,)"
                         R"("interiorColor":"fafbfc","locked":true,"opacity":1,"readOnly":true,"strokeWidth":0,"subtype":"square"}})");
  // Pieces of paper are covered exactly as given, without the 1.5 margin a whole box gets.
  EXPECT_EQ(r[1]["rascunho"]["box"].dump(), R"({"height":4.0,"width":3.0,"x":1.0,"y":2.0})");
  // The line's own paper replaces the area's, and the blue of 0.5 rounds up to 1.
  EXPECT_EQ(r[1]["rascunho"]["interiorColor"], "000001");
  EXPECT_EQ(r[2]["rascunho"]["box"]["x"], 5.0);
  EXPECT_EQ(r[2]["linhas"], Json::array({2}));
  // The texts follow, one record a line, in the standard font.
  EXPECT_EQ(r[3].dump(), R"({"linhas":[0],"rascunho":{"box":{"height":10.0,"width":110.0,"x":10.0,"y":20.0},"contents":"a",)"
                         R"("fontColor":"0a141e","fontFamily":"helvetica","fontSize":10.0,"interiorColor":null,"locked":true,)"
                         R"("opacity":1,"strokeWidth":0,"subtype":"free-text","textAlign":"left","verticalAlign":"middle"}})");
  // The area names no document fonts, so no paragraph is laid out and no font variant is made.
  EXPECT_EQ(a.report["blocos"], Json::array());
  EXPECT_EQ(a.report["variantes"], Json::array());
  EXPECT_TRUE(a.package.empty());
}

TEST(AppliedText, FontsSizesAndPlaces) {
  // One pair in braces would read as an object: the pair lists are built.
  const auto pairs = [](const char* c, double w) { return Json::array({Json::array({c, w})}); };
  const Json catalogue{{"comum", {{"chave", "cat-regular"}, {"larguras", pairs("a", 0.5)}}},
                       {"negrito", {{"chave", "cat-bold"}, {"larguras", pairs("a", 0.6)}}}};
  // The regular half has an entry without a width. The bold half is sound, but the catalogue is
  // used whole or not at all.
  const Json bad_catalogue{{"comum", {{"chave", "cat-regular"}, {"larguras", {{"a", 0.5}, {"b"}}}}},
                           {"negrito", {{"chave", "cat-bold"}, {"larguras", pairs("a", 0.6)}}}};
  // `dados` places the font file in the package: 0 to 4 covers the four bytes of "FONT" that every
  // case sends.
  const Json font{{"chave", "doc-regular"}, {"dados", {0, 4}}, {"avancos", pairs("a", 0.5)},
                  {"esquerdas", pairs("a", 0.05)}, {"ascendente", 0.8}, {"descendente", -0.2}};
  struct Case {
    const char* what;
    Json options;
    std::string family;
    Json size;
    std::string extra = {};  // one more key of the record, as "key=value"
  };
  // Sizes go to the nearest half point, so 10.24 gives 10 and 10.25 gives 10.5. Four letters of
  // 0.5 em at size 10 are 20 wide; in a box of 20 / 1.3 the size falls to 10 / 1.3 = 7.69, then
  // 7.5. Being 1.2 times too wide in the document font changes nothing. Ten letters would need 2
  // pt to fit and stop at 4. In the rotated case the text runs along the box's height, so that is
  // the side it has to fit.
  const Case cases[] = {
      {"standard", {{"lido", area({line("aaaa", {0, 0, 100, 10}, {{"tamanho", 10.24}})})}}, "helvetica", 10.0},
      {"half points up", {{"lido", area({line("aaaa", {0, 0, 100, 10}, {{"tamanho", 10.25}})})}}, "helvetica", 10.5},
      {"times bold", {{"lido", area({line("a", {0, 0, 100, 10}, {{"negrito", true}})}, {{"familia", "times"}})}},
       "times-bold", 10.0},
      {"Times is not times", {{"lido", area({line("a", {0, 0, 100, 10}, {{"negrito", true}})}, {{"familia", "Times"}})}},
       "helvetica-bold", 10.0},
      {"courier", {{"lido", area({line("a", {0, 0, 100, 10})}, {{"familia", "courier"}})}}, "courier", 10.0},
      {"default widths shrink a standard line",
       {{"lido", area({line("a", {0, 0, 100, 10})})}, {"larguraPadrao", {130}}}, "helvetica", 7.5},
      {"1.3 times too wide in the catalogue font",
       {{"lido", area({line("aaaa", {0, 0, 20 / 1.3, 10})}, {{"catalogo", catalogue}})}}, "cat-regular", 7.5},
      {"an unreadable half leaves the catalogue out",
       {{"lido", area({line("aaaa", {0, 0, 20 / 1.3, 10})}, {{"catalogo", bad_catalogue}})}}, "helvetica", 10.0},
      {"1.2 times in a document font stays",
       {{"lido", area({line("aaaa", {0, 0, 20 / 1.2, 10})},
                      {{"fontes", {font}}, {"documento", {{"comum", 0}, {"negrito", 3}}}})}},
       "doc-regular", 10.0},
      {"an index past the fonts is no document font",
       {{"lido", area({line("aaaa", {0, 0, 20 / 1.3, 10})},
                      {{"fontes", {font}}, {"documento", {{"comum", 1}}}, {"catalogo", catalogue}})}},
       "cat-regular", 7.5},
      {"4 pt at least",
       {{"lido", area({line("aaaaaaaaaa", {0, 0, 10, 10})}, {{"catalogo", catalogue}})}}, "cat-regular", 4.0},
      {"rotated a quarter turn",
       {{"lido", area({line("aaaa", {0, 0, 10, 20 / 1.3})}, {{"catalogo", catalogue}})}, {"rotacao", 90}},
       "cat-regular", 7.5, "rotation=270"},
  };
  for (const Case& c : cases) {
    const Applied a = apply(c.options, bytes_of("FONT"));
    ASSERT_EQ(a.line, "(ok)") << c.what;
    const Json& record = *draft_of(a.report, 1);
    EXPECT_EQ(record["fontFamily"], c.family) << c.what << " " << a.report.dump();
    EXPECT_EQ(record["fontSize"], c.size) << c.what;
    if (!c.extra.empty()) {
      // The value is compared with the JSON text of the key, so a number is written bare:
      // "rotation=270" matches 270 and not "270" in quotes.
      const auto eq = c.extra.find('=');
      EXPECT_EQ(record[c.extra.substr(0, eq)].dump(), c.extra.substr(eq + 1)) << c.what;
    } else {
      // An upright record must leave the key out altogether, not carry a rotation of 0.
      EXPECT_FALSE(record.contains("rotation")) << c.what;
    }
  }
}

TEST(AppliedText, ShiftSlantAndLimits) {
  const Applied shifted = apply({{"lido", area({line("a", {10, 20, 100, 10})})}, {"deslocamento", 2}});
  // The shift moves only the new text. The square still covers the old ink, at 20 - 1.5 = 18.5,
  // while the text goes from 20 to 22; moving both would uncover part of what was there.
  EXPECT_EQ((*draft_of(shifted.report, 0))["box"]["y"], 18.5);
  EXPECT_EQ((*draft_of(shifted.report, 1))["box"]["y"], 22.0);
  // Two placed lines make a group unless the area leans more than 0.7°.
  for (const double slant : {0.7, 0.71}) {
    // The lines are 12 apart at size 10, so they would join by distance alone. The slant is the
    // only thing that differs between the two rounds, and 0.7 itself is still allowed.
    const Json placed_line{{"posicao", {{"base", 8}, {"esquerda", 0}}}, {"inclinacao", slant}};
    const Applied a = apply({{"lido", area({line("um", {0, 0, 100, 10}, placed_line), line("dois", {0, 12, 100, 10}, placed_line)},
                                          {{"documento", Json::object()}})}});
    ASSERT_EQ(a.line, "(ok)");
    if (slant == 0.7) {
      // One block with nothing in it: the lines are tied as a group, although `documento` names no
      // font. Records 2 and 3 are the texts, after the two squares, and both point to block 0.
      EXPECT_EQ(a.report["blocos"], Json::parse("[{}]"));
      EXPECT_EQ(a.report["rascunhos"][2]["bloco"], 0);
      EXPECT_EQ(a.report["rascunhos"][3]["bloco"], 0);
      EXPECT_EQ(a.report["rascunhos"][2]["margem"], 100.2);
    } else {
      EXPECT_EQ(a.report["blocos"], Json::array());
      // Without a group the key is absent, so the page has no block to look up.
      EXPECT_FALSE(a.report["rascunhos"][2].contains("bloco"));
    }
  }
  // Both limits are tested on each side of the edge: 2000 lines and 4000 characters pass, one more
  // of either is refused. The two refusals share one message, which names both limits.
  std::vector<Json> lines(2000, line("a", {0, 0, 10, 10}));
  EXPECT_EQ(apply({{"lido", area(lines)}}).line, "(ok)");
  lines.push_back(line("a", {0, 0, 10, 10}));
  const std::string limit = "opcoes: linhas: no máximo 2000, de até 4000 caracteres";
  EXPECT_EQ(apply({{"lido", area(lines)}}).line, limit);
  EXPECT_EQ(apply({{"lido", area({line(std::string(4000, 'a'), {0, 0, 10, 10})})}}).line, "(ok)");
  EXPECT_EQ(apply({{"lido", area({line(std::string(4001, 'a'), {0, 0, 10, 10})})}}).line, limit);
}

// The area names its document fonts by their place in `lido.fontes`: an
// entry whose file is not in the package (a font named but not sent) takes
// no font, and does not hand its place to the next one.
TEST(AppliedText, DocumentFontsKeepTheirPlaces) {
  const auto pairs = [](const char* c, double w) { return Json::array({Json::array({c, w})}); };
  const auto font = [&](const char* key, Json dados) {
    return Json{{"chave", key}, {"dados", dados}, {"avancos", pairs("a", 0.5)}, {"esquerdas", pairs("a", 0.05)},
                {"ascendente", 0.8}, {"descendente", -0.2}};
  };
  // The first entry asks for bytes up to 99 of a four-byte package, so it has no file; the second
  // has one. Both stay in the list, and `documento` counts them both.
  const Json fonts = Json::array({font("not-sent", {0, 99}), font("sent", {0, 4})});
  struct Case {
    Json documento;
    std::string family;
    Json ref;
  };
  // Index 1 finds the sent font and the record refers to it by that same number, not by its place
  // among the fonts received. In the last case the bold font is usable, but a regular line does
  // not borrow it and falls back to the standard face.
  const Case cases[] = {
      {{{"comum", 1}}, "sent", {{"documento", 1}}},
      {{{"comum", 0}}, "helvetica", nullptr},
      {{{"comum", 0}, {"negrito", 1}}, "helvetica", nullptr},
  };
  for (const Case& c : cases) {
    const Applied a = apply({{"lido", area({line("aaaa", {0, 0, 100, 10})}, {{"fontes", fonts}, {"documento", c.documento}})}},
                            bytes_of("FONT"));
    ASSERT_EQ(a.line, "(ok)") << c.documento;
    const Json& draft = a.report["rascunhos"][1];
    EXPECT_EQ(draft["rascunho"]["fontFamily"], c.family) << c.documento;
    // A record without a document font has no `fonte` key; the null default makes that absence
    // comparable with the null of the case.
    EXPECT_EQ(draft.value("fonte", Json()), c.ref) << c.documento;
  }
}

// Places and sizes no page holds, and metrics that carry a record's box out
// of range, are refused: the page skips a record it cannot paint, and the
// old text would stay covered with nothing written over it.
TEST(AppliedText, RecordsThePageCannotPaintAreRefused) {
  const auto pairs = [](const char* c, double w) { return Json::array({Json::array({c, w})}); };
  // Only the bearing varies: every other part of the font is usable, so a refusal can come from
  // nothing else.
  const auto font = [&](double bearing) {
    return Json{{"chave", "doc"}, {"dados", {0, 4}}, {"avancos", pairs("a", 0.5)}, {"esquerdas", pairs("a", bearing)},
                {"ascendente", 0.8}, {"descendente", -0.2}};
  };
  // Within this test the name hides the function placed() above. These keys give a line a
  // baseline, without which the document font's bearing would not move its box.
  const Json placed{{"posicao", {{"base", 8}, {"esquerda", 0}}}};
  const std::string box = "x e y de -1000000 a 1000000, largura e altura de 0 a 1000000 pontos";
  struct Case {
    const char* what;
    Json options;
    std::string line;
  };
  // The limits themselves are accepted, as are boxes of no size: 1000000 for places, sizes and
  // shift, 0 for width and height. 1e308 is still a finite number, so a test for infinity alone
  // would let it through. A size of 0.2 passes the input range but rounds to 0 half points, so it
  // is caught later, on the finished record, with another message.
  const Case cases[] = {
      {"the largest page", {{"lido", area({line("a", {-1e6, 1e6, 1e6, 1e6}, {{"tamanho", 1e6}})})}, {"deslocamento", -1e6}},
       "(ok)"},
      {"an empty box", {{"lido", area({line("a", {0, 0, 0, 0})})}}, "(ok)"},
      {"a negative width",
       {{"lido", area({line("a", {0, 0, 10, 10}), line("a", {0, 0, -100, 10})})}}, "opcoes: linhas[1].caixa: " + box},
      {"a box past any page", {{"lido", area({line("a", {0, 0, 1e308, 1e308})})}}, "opcoes: linhas[0].caixa: " + box},
      {"a piece of paper past any page",
       {{"lido", area({line("a", {0, 0, 10, 10}, {{"pedacosDoPapel", {{0, 0, 1, 1}, {0, 0, -5, 1}}}})})}},
       "opcoes: linhas[0].pedacosDoPapel: " + box},
      {"size 0", {{"lido", area({line("a", {0, 0, 10, 10}, {{"tamanho", 0}})})}},
       "opcoes: linhas[0].tamanho: de mais de 0 até 1000000 pontos"},
      {"a negative size", {{"lido", area({line("a", {0, 0, 10, 10}, {{"tamanho", -10}})})}},
       "opcoes: linhas[0].tamanho: de mais de 0 até 1000000 pontos"},
      {"a size that rounds to no half point", {{"lido", area({line("a", {0, 0, 10, 10}, {{"tamanho", 0.2}})})}},
       "opcoes: linhas[0]: as medidas da linha não dão uma caixa que a página pinte"},
      {"a baseline past any page",
       {{"lido", area({line("a", {0, 0, 10, 10}, {{"posicao", {{"base", 1e308}, {"esquerda", 0}}}})})}},
       "opcoes: linhas[0].posicao: números de -1000000 a 1000000"},
      {"ink past any page", {{"lido", area({line("a", {0, 0, 10, 10}, {{"medidas", {0, -1e300, 0, 0, 0}}})})}},
       "opcoes: linhas[0].medidas: números de -1000000 a 1000000"},
      {"a shift past any page", {{"lido", area({line("a", {0, 0, 10, 10})})}, {"deslocamento", 1e308}},
       "opcoes: deslocamento: de -1000000 a 1000000 pontos"},
      {"a document font's bearing that sends the box out of range",
       {{"lido", area({line("a", {0, 0, 10, 10}), line("aaaa", {0, 20, 100, 10}, placed)},
                      {{"fontes", {font(1e308)}}, {"documento", {{"comum", 0}}}})}},
       "opcoes: linhas[1]: as medidas da linha não dão uma caixa que a página pinte"},
      {"the same font with a bearing of its own",
       {{"lido", area({line("aaaa", {0, 20, 100, 10}, placed)}, {{"fontes", {font(0.05)}}, {"documento", {{"comum", 0}}}})}},
       "(ok)"},
  };
  // One bad line refuses the whole request, even when the lines before it are sound, and the
  // message gives its index in the area. Painting the good ones alone would leave the answer
  // incomplete without notice.
  for (const Case& c : cases) EXPECT_EQ(apply(c.options, bytes_of("FONT")).line, c.line) << c.what;
}

// The standard faces write WinAnsiEncoding, which has composed letters
// only: a letter typed with its combining mark goes in composed. Other
// texts, and the lines of a catalogue font, are written as typed.
TEST(AppliedText, StandardFacesWriteComposedLetters) {
  const Json catalogue{{"comum", {{"chave", "cat"}, {"larguras", Json::array({Json::array({"a", 0.5})})}}},
                       {"negrito", {{"chave", "cat-bold"}, {"larguras", Json::array({Json::array({"a", 0.6})})}}}};
  struct Case {
    std::string typed;
    Json extra;
    std::string written;
  };
  // Composing touches only the letters that have a composed form: the Hebrew letters, the euro
  // sign and the quotes stay as they are, while x with its diaeresis becomes one letter in the
  // same text. In the catalogue font the mark remains a character of its own.
  const Case cases[] = {
      {"cafe\u0301 na\u0303o", Json::object(), "caf\u00e9 n\u00e3o"},
      {"A\u030a \u20ac \u201cs\u00f3\u201d", {{"familia", "times"}}, "\u00c5 \u20ac \u201cs\u00f3\u201d"},
      {"\u05e9\u05dc\u05d5\u05dd x\u0308", Json::object(), "\u05e9\u05dc\u05d5\u05dd \u1e8d"},
      {"cafe\u0301", {{"catalogo", catalogue}}, "cafe\u0301"},
  };
  for (const Case& c : cases) {
    const Applied a = apply({{"lido", area({line(c.typed, {0, 0, 100, 10})}, c.extra)}});
    ASSERT_EQ(a.line, "(ok)") << c.typed;
    EXPECT_EQ((*draft_of(a.report, 1))["contents"], c.written) << c.typed;
  }
  // Painted as the editor page paints it, over a blank page: poppler reads
  // the letters back as typed, not as a letter and a box.
  for (const char* tool : {"pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  // The table above has run by now, so a machine without these modules or programs still checks
  // the records and misses only the painted page.
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import reportlab, pikepdf'").status == 0,
                    "python3-reportlab and python3-pikepdf");
  const Applied a = apply({{"lido", area({line("Caf\u00e9 e cafe\u0301 na\u0303o", {10, 20, 150, 12})})}});
  ASSERT_EQ(a.line, "(ok)");
  const base_testing::TempDir tmp("composto");
  const std::string dir = tmp.path().string();
  // The unnamed stream closes with the statement, so the answer is on disk before the painting
  // script reads it.
  std::ofstream(dir + "/resposta.json") << a.report.dump();
  // No record here uses a document font, so the package is an empty file; it is created because
  // the script's command line names it.
  std::ofstream(dir + "/pacote.bin");
  // Three steps joined by &&: make a blank page of 200 × 60, which holds the line's box, paint the
  // answer on it, and read it back to standard output. A failing step stops the rest and its
  // status is the one tested below.
  const std::string painted =
      "/usr/bin/python3 -c \"import pikepdf; p = pikepdf.new(); p.add_blank_page(page_size=(200, 60)); p.save('" + dir +
      "/branco.pdf')\" && /usr/bin/python3 " + base_testing::shell_quote(std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/pintar.py") +
      " " + dir + "/resposta.json " + dir + "/pacote.bin " + dir + "/branco.pdf " + dir + "/pintado.pdf && pdftotext " + dir +
      "/pintado.pdf -";
  const auto r = base_testing::run_command(painted, 120, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  // The line mixes a composed é with letters typed in two parts, and all must come back composed.
  // Error output is discarded, so what is searched is the text of the page.
  EXPECT_NE(r.output.find("Caf\u00e9 e caf\u00e9 n\u00e3o"), std::string::npos) << r.output;
}

TEST(AppliedText, WidthsAskedOnceUnlessMeasured) {
  const std::string font = "variante";
  WidthRequests asking;
  // The table width is in em: 1.5 at size 2 is 3. Without a font name there is nothing the page
  // could measure, so the width is used as it is and no request is noted.
  EXPECT_EQ(intern_string_pair(asking, nullptr, "abc", 1.5, 2), 3);
  EXPECT_TRUE(asking.missing.empty());
  // An unmeasured pair still gets the table's width, so layout can go on while the request waits
  // in `missing`. Asking for the same pair again adds nothing, and the requests keep the order in
  // which they were first made.
  EXPECT_EQ(intern_string_pair(asking, &font, "abc", 1.5, 2), 3);
  EXPECT_EQ(intern_string_pair(asking, &font, "abc", 1.5, 2), 3);
  EXPECT_EQ(intern_string_pair(asking, &font, "d", 0.5, 2), 1);
  const std::vector<std::pair<std::string, std::string>> once{{"variante", "abc"}, {"variante", "d"}};
  EXPECT_EQ(asking.missing, once);
  // Measured widths are in em, as the tables' are: both at the size asked.
  WidthRequests measured;
  // "abc" has a measured width and "d" an entry without one, as when the page could not measure
  // it.
  measured.measured = read_font_measures(Json::parse(R"([{"fonte":"variante","larguras":[["abc",2.5],["d"]]}])"));
  // The measured 2.5 em replaces the table's 1.5: 2.5 × 2 = 5.
  EXPECT_EQ(intern_string_pair(measured, &font, "abc", 1.5, 2), 5);
  // Without a usable measure the table's width is kept, 0.5 × 2 = 1. The pair is not asked for
  // again, as the check below shows, or a text the page cannot measure would be requested in every
  // round.
  EXPECT_EQ(intern_string_pair(measured, &font, "d", 0.5, 2), 1);
  EXPECT_TRUE(measured.missing.empty());
}

}  // namespace
