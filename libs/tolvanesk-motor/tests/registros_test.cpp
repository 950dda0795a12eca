/*
 * Checks how OCR lines, page boxes, editable lines and colours are read from JSON and written
 * back. The readers return either the value or an error text, and the tests compare that text
 * exactly, so a change of wording in a reader shows here. Records can come as an object with named
 * members or as an array in a fixed order; the writers give objects. The small helpers parse a
 * literal and reduce a result to its message, which lets the tables of cases hold only input and
 * expected text.
 */
#include "funcoes/escaneado/registros.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

Json j(std::string_view text) { return Json::parse(text); }

std::string line_error(std::string_view text) {
  // An accepted line yields "(ok)", which equals none of the expected messages, so a case that
  // should fail cannot pass unnoticed.
  const auto r = read_ocr_line(j(text));
  return r ? std::string("(ok)") : r.error();
}

// Both forms can be mixed inside one line: the first corner is an object, with its members out of
// order and an unknown w that is ignored, the second an array in the order u, v. A line as an
// array is texto, then cantos, and no corners at all is valid.
TEST(OcrLines, ObjectAndArrayForms) {
  const auto l = read_ocr_line(j(R"({"cantos":[{"v":2,"u":15e-2,"w":9},[0.5,0.25]],"texto":"Olá"})"));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->texto, "Olá");
  EXPECT_EQ(l->cantos, (std::vector<Canto>{{0.15, 2}, {0.5, 0.25}}));
  const auto empty = read_ocr_line(j(R"(["x", []])"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->cantos.empty());
}

// Reading stops at the first error. Parsed objects hold their members in name order, so with both
// members wrong it is cantos that is reported, although texto comes first in the text. An array
// that is too short and one that is too long have different messages, and 2.0 is named a floating
// point while -3 is an integer.
TEST(OcrLines, Messages) {
  struct Case {
    std::string_view text, message;
  };
  const Case cases[] = {
      {R"(["x"])", "invalid length 1, expected struct LinhaDoOcr with 2 elements"},
      {R"(["x", [], 3])", "invalid length 3, expected fewer elements in array"},
      {R"({"cantos":[]})", "missing field `texto`"},
      {R"({"texto":5,"cantos":7})", "invalid type: integer `7`, expected a sequence"},
      {R"({"texto":"a","cantos":[{"u":"x","v":1}]})", "invalid type: string \"x\", expected f64"},
      {R"({"texto":"a","cantos":[[1]]})", "invalid length 1, expected struct Canto with 2 elements"},
      {R"({"texto":"a","cantos":[null]})", "invalid type: null, expected struct Canto"},
      {R"({"texto":true,"cantos":[]})", "invalid type: boolean `true`, expected a string"},
      {R"({"texto":-2.5,"cantos":[]})", "invalid type: floating point `-2.5`, expected a string"},
      {R"({"texto":2.0,"cantos":[]})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"texto":-3,"cantos":[]})", "invalid type: integer `-3`, expected a string"},
      {R"({"texto":{},"cantos":[]})", "invalid type: map, expected a string"},
      {R"("linha")", "invalid type: string \"linha\", expected struct LinhaDoOcr"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_error(c.text), c.message) << c.text;
  EXPECT_EQ(read_ocr_line_list(j("{}")).error(), "invalid type: map, expected a sequence");
  EXPECT_TRUE(read_ocr_line_list(j("[]"))->empty());
}

// The array order is x, y, width, height. Unknown names are ignored, so the box with largura and
// altura fails for lack of width. Infinity is written as null, and whole numbers are written with
// their decimal, 12.0.
TEST(PageBox, ReadAndWrite) {
  EXPECT_EQ(read_page_box(j("[1,2,3,4]")), (CaixaNaPagina{1, 2, 3, 4}));
  EXPECT_EQ(read_page_box(j("[1,2,3]")).error(), "invalid length 3, expected struct CaixaNaPagina with 4 elements");
  EXPECT_EQ(read_page_box(j(R"({"x":1,"y":2,"largura":3,"altura":4})")).error(), "missing field `width`");
  EXPECT_EQ(read_page_box(Json()).error(), "invalid type: null, expected struct CaixaNaPagina");
  EXPECT_EQ(write_page_box({1, 2, std::numeric_limits<double>::infinity(), 12}).dump(),
            R"({"height":12.0,"width":null,"x":1.0,"y":2.0})");
}

std::string editable_error(std::string_view text) {
  const auto r = read_editable_line_list(j(text));
  return r ? std::string("(ok)") : r.error();
}

// The smallest object accepted: the other members of an editable line may be left out.
constexpr std::string_view minimal_line =
    R"({"texto":"a","caixa":[0,0,10,5],"tinta":{"r":0,"g":0,"b":0},"negrito":false,"tamanho":9})";

TEST(EditableLines, MinimalObjectRoundTrip) {
  const auto r = read_editable_line_list(j("[" + std::string(minimal_line) + "]"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const LinhaEditavel& l = (*r)[0];
  EXPECT_FALSE(l.papel || l.pedacos_do_papel || l.medidas || l.em_pixels || l.posicao || l.documento || l.inclinacao);
  // An absent medidas is still written, as null, while the other absent members are omitted. The
  // box came in as an array and goes out as an object.
  EXPECT_EQ(write_editable_line_list(*r).dump(),
            R"([{"caixa":{"height":5.0,"width":10.0,"x":0.0,"y":0.0},"medidas":null,"negrito":false,"tamanho":9.0,)"
            R"("texto":"a","tinta":{"b":0.0,"g":0.0,"r":0.0}}])");
  // Written again, it reads back as the same line.
  EXPECT_EQ(read_editable_line_list(write_editable_line_list(*r)), r);
}

// In an object the missing member reported is the first in the record's own order, so texto comes
// before tamanho. In an array the number is the position of the first element that may not be left
// out: papel and the one after it may be, so three or four elements both give length 5, where
// negrito belongs. emPixels expects largura, unlike caixa, which expects width.
TEST(EditableLines, Messages) {
  struct Case {
    std::string_view text, message;
  };
  const Case cases[] = {
      {R"([{"texto":"a","caixa":[0,0,1,1],"tinta":[0,0,0],"negrito":true}])", "missing field `tamanho`"},
      {R"([{"caixa":[0,0,1,1],"tinta":[0,0,0],"negrito":true}])", "missing field `texto`"},
      {R"([{"tamanho":1}])", "missing field `texto`"},
      {R"([["a",[0,0,1,1],[0,0,0],null,null,true,9]])", "invalid length 7, expected struct LinhaEditavel with 12 elements"},
      {R"([["a",[0,0,1,1],[0,0,0]]])", "invalid length 5, expected struct LinhaEditavel with 12 elements"},
      {R"([["a",[0,0,1,1],[0,0,0],null]])", "invalid length 5, expected struct LinhaEditavel with 12 elements"},
      {R"([["a",[0,0,1,1],[0,0,0],[1,2]]])", "invalid length 2, expected struct Cor with 3 elements"},
      {R"([{"texto":"a","caixa":[0,0,1,1],"tinta":[0,0,0],"negrito":true,"tamanho":1,"documento":-1}])",
       "invalid value: integer `-1`, expected usize"},
      {R"([{"texto":"a","caixa":[0,0,1,1],"tinta":[0,0,0],"negrito":true,"tamanho":1,"documento":2.0}])",
       "invalid type: floating point `2.0`, expected usize"},
      {R"([{"texto":"a","caixa":[0,0,1,1],"tinta":[0,0,0],"negrito":true,"tamanho":1,"emPixels":{"x":0,"y":0,"width":1,"altura":1}}])",
       "missing field `largura`"},
  };
  for (const Case& c : cases) EXPECT_EQ(editable_error(c.text), c.message) << c.text;
}

TEST(EditableLines, ArrayDefaultsAndNulls) {
  // The eighth element has to be present, though it may be null; the four after it can be left
  // out.
  const auto eight = read_editable_line_list(j(R"([["a",[0,0,1,1],[0,0,0],null,null,true,9,null]])"));
  ASSERT_TRUE(eight) << eight.error();
  // An explicit null reads as absent, so inclinacao is not written back, whereas an empty
  // pedacosDoPapel stays an empty list. The ink of 300 is neither refused nor clamped.
  const auto full = read_editable_line_list(j(
      R"([{"texto":"a","caixa":[0,0,1,1],"tinta":[300,0,0],"negrito":true,"tamanho":1,"inclinacao":null,"documento":2,)"
      R"("papel":[1,2,3],"pedacosDoPapel":[],"posicao":[1,2]}])"));
  ASSERT_TRUE(full) << full.error();
  const LinhaEditavel& l = (*full)[0];
  EXPECT_FALSE(l.inclinacao);
  EXPECT_EQ(l.documento, 2u);
  EXPECT_EQ(l.papel, (Cor{1, 2, 3}));
  EXPECT_EQ(l.tinta.r, 300);
  EXPECT_EQ(write_editable_line_list(*full).dump(),
            R"([{"caixa":{"height":1.0,"width":1.0,"x":0.0,"y":0.0},"documento":2,"medidas":null,"negrito":true,)"
            R"("papel":{"b":3.0,"g":2.0,"r":1.0},"pedacosDoPapel":[],"posicao":{"base":1.0,"esquerda":2.0},)"
            R"("tamanho":1.0,"texto":"a","tinta":{"b":0.0,"g":0.0,"r":300.0}}])");
}

// Null is refused for a colour itself, unlike a null papel inside a line, which means no paper
// colour.
TEST(ColourRecord, MissingIsNull) {
  EXPECT_EQ(read_colour_record(Json()).error(), "invalid type: null, expected struct Cor");
}

}  // namespace
