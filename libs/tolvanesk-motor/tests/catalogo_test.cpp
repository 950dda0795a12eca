/*
 * Reads a font catalogue from JSON bytes and checks the faces it yields, the exact wording and
 * position of its errors, and the tables of letter widths. A small helper passes the text on as
 * bytes, and another turns the result into a string so that a table of bad inputs can be compared
 * with messages. The width tables are checked both built directly and read through the catalogue.
 */
#include "funcoes/escaneado/catalogo.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

// The text goes in as raw bytes with its length, so control characters and invalid UTF-8 reach the
// parser unchanged.
std::expected<std::vector<Face>, std::string> read(std::string_view text) {
  return recognise_fonts_faces(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string error_of(std::string_view text) {
  const auto r = read(text);
  return r ? std::string("(ok)") : r.error();
}

// The top level may be an object or a list of its fields by position. Unknown keys are skipped
// whatever they hold.
TEST(Catalogue, EmptyForms) {
  EXPECT_TRUE(read("{}")->empty());
  EXPECT_TRUE(read(" [ ] ")->empty());
  EXPECT_TRUE(read(R"({"outro":[1,{"a":[]}],"fontes":[]})")->empty());
  EXPECT_TRUE(read("[[]]")->empty());
}

TEST(Catalogue, FaceDefaultsAndFields) {
  // Three forms of a face: the two required fields alone, an object with optional fields, and a
  // list by position, where "mono" falls on classe. A null is accepted for ascendente and
  // textoDigital and reads as absent.
  const auto r = read(R"({"fontes":[{"chave":"k","familia":"F"},)"
                      R"({"chave":"b","familia":"G","classe":"serif","peso":700,"italico":true,"alturaX":0.5,)"
                      R"("alturaMaiuscula":0.7,"ascendente":null,"descendente":-0.2,"larguras":{"a":1},)"
                      R"("escaneado":false,"textoDigital":null,"extra":[[[[1]]]]},)"
                      R"(["c","H","mono"]]})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  const Face& a = (*r)[0];
  EXPECT_EQ(a.classe, "");
  EXPECT_EQ(a.peso, 0);
  EXPECT_FALSE(a.italico || a.ascendente || a.descendente || a.escaneado || a.texto_digital);
  EXPECT_TRUE(a.larguras.pairs.empty());
  EXPECT_EQ(a.larguras.mean, 0);
  const Face& b = (*r)[1];
  EXPECT_EQ(b.peso, 700);
  EXPECT_TRUE(b.italico);
  EXPECT_FALSE(b.ascendente);
  EXPECT_EQ(b.descendente, -0.2);
  EXPECT_EQ(b.escaneado, false);
  EXPECT_FALSE(b.texto_digital);
  EXPECT_EQ(b.larguras.map.at(U'a'), 1);
  EXPECT_EQ((*r)[2].classe, "mono");
}

TEST(Catalogue, Messages) {
  // Columns count from 1 up to the character the parser stopped at, and start again after a line
  // break: in "{} {}" the second brace is the 4th character.
  struct Case {
    std::string_view text, message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct Arquivo at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[[], []]", "trailing characters at line 1 column 6"},
      {R"({"fontes":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"fontes":[],"fontes":[]})", "duplicate field `fontes` at line 1 column 21"},
      {R"({"fontes":[{"familia":"F"}]})", "missing field `chave` at line 1 column 26"},
      {R"({"fontes":[{"chave":"k"}]})", "missing field `familia` at line 1 column 24"},
      {"{\"fontes\":[\n{\"chave\":\"k\",\"chave\":\"j\",\"familia\":\"F\"}]}", "duplicate field `chave` at line 2 column 20"},
      {R"({"fontes":[["k"]]})", "invalid length 1, expected struct Face with 12 elements at line 1 column 16"},
      {R"({"fontes":[[]]})", "invalid length 0, expected struct Face with 12 elements at line 1 column 13"},
      {R"({"fontes":[{"chave":"k","familia":"F","peso":null}]})", "invalid type: null, expected f64 at line 1 column 49"},
      {R"({"fontes":[{"chave":"k","familia":"F","italico":null}]})", "invalid type: null, expected a boolean at line 1 column 52"},
      {R"({"fontes":[{"chave":"k","familia":"F","larguras":"x"}]})",
       "invalid type: string \"x\", expected um objeto de larguras at line 1 column 52"},
      {R"({"fontes":[{"chave":"k","familia":"F","larguras":[["a"]]}]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 55"},
      {R"({"fontes":[{"chave":"k","familia":"F","larguras":[["a",1,2]]}]})", "trailing characters at line 1 column 58"},
      {R"({"fontes":[1]})", "invalid type: integer `1`, expected struct Face at line 1 column 12"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"fontes" [})", "expected `:` at line 1 column 11"},
      {R"({"fontes":[tru]})", "expected ident at line 1 column 15"},
      {"{\"a\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"a\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
      {R"({"a":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"a":01})", "expected `,` or `}` at line 1 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(Catalogue, DepthLimit) {
  std::string deep = R"({"x":)";
  for (int i = 0; i < 200; ++i) deep += "[";
  // The 200 brackets are never closed, so the depth limit has to stop the parser before it reaches
  // the end of the input.
  const std::string e = error_of(deep);
  EXPECT_TRUE(e.starts_with("recursion limit exceeded at line 1 column ")) << e;
  std::string fine = R"({"x":)";
  for (int i = 0; i < 100; ++i) fine += "[";
  for (int i = 0; i < 100; ++i) fine += "]";
  fine += "}";
  EXPECT_TRUE(read(fine)) << error_of(fine);
}

TEST(WidthTable, KeyOrderMergingAndMean) {
  // Whole-number keys come first in ascending order, then the others by first appearance. The
  // second "b" replaces the value but keeps the place. "10" is no single character, so it gives no
  // pair, yet it counts in the mean: (3 + 5 + 4 + 1) / 4 = 3.25.
  const WidthTable t = build_width_table({{"b", 2}, {"10", 5}, {"a", 1}, {"2", 3}, {"b", 4}});
  const std::vector<std::pair<char32_t, double>> want = {{U'2', 3}, {U'b', 4}, {U'a', 1}};
  EXPECT_EQ(t.pairs, want);
  EXPECT_EQ(t.map.size(), 3u);
  EXPECT_DOUBLE_EQ(t.mean, 3.25);
  EXPECT_EQ(array_index_of_key("4294967295"), 4294967295u);
  // An index has to fit in 32 bits and be written plainly, without sign or leading zero.
  EXPECT_EQ(array_index_of_key("4294967296"), std::nullopt);
  for (std::string_view k : {"01", "+1", "-1", ""}) EXPECT_EQ(array_index_of_key(k), std::nullopt) << k;
  const auto r = read(R"({"fontes":[{"chave":"k","familia":"F","larguras":[["a",500],["ff",600]]}]})");
  ASSERT_TRUE(r) << r.error();
  const WidthTable& w = (*r)[0].larguras;
  EXPECT_EQ(w.pairs, (std::vector<std::pair<char32_t, double>>{{U'a', 500}}));
  // "ff" has no pair of its own but still weighs in the mean: (500 + 600) / 2.
  EXPECT_EQ(w.mean, 550);
}

}  // namespace
