/*
 * Tables of JSON options run through the shared option readers, with the expected value or the
 * exact message beside each input. Page lists, numbers and colours refuse a value of the wrong
 * type and quote it back as JSON, whereas the string and boolean readers fall back without
 * complaint. An absent key or a null is no error for the strict readers: it means the default,
 * which for pages is the whole document.
 */
#include "funcoes/opcoes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

Json obj(std::string_view text) { return Json::parse(text); }

// Reads error() only after a failure, so a result that holds a value can be printed too.
std::string error_of(const MotorResult<std::vector<std::uint32_t>>& r) {
  return r ? std::string("(ok)") : r.error().message;
}

TEST(PageListOption, Table) {
  struct Case {
    std::string_view options;
    std::uint32_t pages;
    std::vector<std::uint32_t> want;
    std::string_view error;
  };
  // Pages are counted from 1 in the options and from 0 in the result. With [3,1,3] the answer is
  // {2, 0}: the order given is kept and the repeat is dropped. An empty list is refused, unlike an
  // absent one.
  const Case cases[] = {
      {R"({"paginas":[3,1,3]})", 5, {2, 0}, ""},
      {R"({})", 3, {0, 1, 2}, ""},
      {R"({"paginas":null})", 2, {0, 1}, ""},
      {R"({"paginas":[]})", 5, {}, "paginas: nenhuma página"},
      {R"({"paginas":[0]})", 5, {}, "paginas: 0 não é um número de página"},
      {R"({"paginas":[2.0]})", 5, {}, "paginas: 2.0 não é um número de página"},
      {R"({"paginas":["2"]})", 5, {}, "paginas: \"2\" não é um número de página"},
      {R"({"paginas":[-1]})", 5, {}, "paginas: -1 não é um número de página"},
      {R"({"paginas":[9]})", 5, {}, "paginas: a página 9 não existe (o documento tem 5)"},
      {R"({"paginas":3})", 5, {}, "paginas: 3 não é uma lista de páginas"},
      {R"({"paginas":{"a":1}})", 5, {}, "paginas: {\"a\":1} não é uma lista de páginas"},
      {R"({"paginas":true})", 5, {}, "paginas: true não é uma lista de páginas"},
  };
  for (const Case& c : cases) {
    const auto r = page_list_option(obj(c.options), "paginas", c.pages);
    // An empty error column marks a row that must succeed.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.options << " " << error_of(r);
      EXPECT_EQ(*r, c.want) << c.options;
    } else {
      ASSERT_FALSE(r) << c.options;
      EXPECT_EQ(r.error().kind, MotorErrorKind::Opcoes);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // The key names the message.
  EXPECT_EQ(page_list_option(obj(R"({"de":[]})"), "de", 2).error().message, "de: nenhuma página");
}

TEST(NumberOption, Table) {
  // The last three arguments are the default, the minimum and the maximum, so 1000 comes down to
  // 72 and -5 goes up to 4.
  EXPECT_EQ(number_option(obj(R"({"t":1000})"), "t", 9, 4, 72), 72);
  EXPECT_EQ(number_option(obj(R"({"t":-5})"), "t", 9, 4, 72), 4);
  EXPECT_EQ(number_option(obj(R"({"t":12.5})"), "t", 9, 4, 72), 12.5);
  EXPECT_EQ(number_option(obj(R"({"t":null})"), "t", 9, 4, 72), 9);
  EXPECT_EQ(number_option(obj(R"({})"), "t", 100, 4, 72), 100);  // the default is not clamped
  // Options that are not an object give the default.
  EXPECT_EQ(number_option(Json("x"), "t", 1, 0, 2), 1);
  const auto s = number_option(obj(R"({"tamanho":"12"})"), "tamanho", 9, 4, 72);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "tamanho: \"12\" não é um número");
  EXPECT_EQ(number_option(obj(R"({"t":[1]})"), "t", 9, 4, 72).error().message, "t: [1] não é um número");
}

TEST(ColourOption, Table) {
  const Colour orange{1, 128 / 255.0, 0};
  // The # may be left out, either case is read, and blanks at the ends are trimmed.
  for (std::string_view text : {R"({"cor":"#FF8000"})", R"({"cor":"ff8000"})", R"({"cor":"  #ff8000 "})"}) {
    EXPECT_EQ(read_colour_option(obj(text), {}), orange) << text;
  }
  // Each digit of the short form is doubled: f80 is ff8800, and 0x88 is 136.
  EXPECT_EQ(read_colour_option(obj(R"({"cor":" f80 "})"), {}), (Colour{1, 136 / 255.0, 0}));
  EXPECT_EQ(read_colour_option(obj(R"({"cor":null})"), orange), orange);
  EXPECT_EQ(read_colour_option(obj(R"({})"), orange), orange);
  struct Bad {
    std::string_view options, message;
  };
  // The message quotes the text as it was given. In "ffé000" there are six characters but seven
  // bytes, and "##fff" still holds a # once the first is taken off.
  const Bad bad[] = {
      {R"({"cor":"#ff80"})", "cor: \"#ff80\" não é uma cor #RRGGBB"},
      {R"({"cor":"red"})", "cor: \"red\" não é uma cor #RRGGBB"},
      {R"({"cor":0})", "cor: 0 não é uma cor #RRGGBB"},
      {R"({"cor":"ffé000"})", "cor: \"ffé000\" não é uma cor #RRGGBB"},
      {R"({"cor":"gg0000"})", "cor: \"gg0000\" não é uma cor #RRGGBB"},
      {R"({"cor":"##fff"})", "cor: \"##fff\" não é uma cor #RRGGBB"},
  };
  for (const Bad& b : bad) {
    const auto r = read_colour_option(obj(b.options), {});
    ASSERT_FALSE(r) << b.options;
    EXPECT_EQ(r.error().message, b.message);
  }
}

TEST(CleanOptionText, ControlsAndLimit) {
  // The line feed stays, while the tab, the carriage return, U+0085 and U+007F are removed.
  EXPECT_EQ(clean_option_text("a\nb\tc\rd\u0085e\u007f"), "a\nbcde");
  EXPECT_EQ(clean_option_text(" keeps spaces "), " keeps spaces ");
  std::string five_hundred;
  // 500 characters are 1000 bytes here, and they pass.
  for (int i = 0; i < 500; ++i) five_hundred += "é";
  EXPECT_TRUE(clean_option_text(five_hundred));
  // These tabs would all be removed, yet the text is refused: the limit applies to the text before
  // it is cleaned.
  std::string controls(501, '\t');
  const auto r = clean_option_text(controls);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "texto com mais de 500 caracteres");
}

TEST(LenientOptions, StringsAndBooleans) {
  const Json o = obj(R"({"nome":"a.pdf","n":3,"b":true,"s":"true"})");
  EXPECT_EQ(string_option(o, "nome"), "a.pdf");
  EXPECT_EQ(string_option(o, "n"), "");
  EXPECT_EQ(string_option(o, "none"), "");
  EXPECT_TRUE(bool_option(o, "b", false));
  // The string "true" is not a boolean, so the default stands.
  EXPECT_FALSE(bool_option(o, "s", false));
  EXPECT_TRUE(bool_option(o, "none", true));
}

}  // namespace
