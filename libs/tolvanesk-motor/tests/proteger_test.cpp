/*
 * Checks how JSON options are read into values and how the JSON reports are written, comparing
 * refusals and reports as exact text. Each options test parses a literal, calls the reader, and
 * looks either at the value or, through a shared helper, at the error line. Page numbers are
 * 1-based in the options and 0-based in the values read.
 */
#include "funcoes/proteger.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

Json j(std::string_view t) { return Json::parse(t); }

template <typename T>
std::string error_of(const MotorResult<T>& r) {
  // A success becomes "(ok)", so a reader that wrongly accepts its input fails the comparison with
  // both texts shown.
  return r ? std::string("(ok)") : motor_error_line(r.error());
}

TEST(Categories, Reading) {
  // A missing key or a value that is no list gives an empty choice, while an empty list is refused
  // below. Names must match exactly, with no trimming or change of case.
  EXPECT_FALSE(sanitizar_categories(j("{}")).value());
  EXPECT_FALSE(sanitizar_categories(j(R"({"categorias":"metadata"})")).value());
  EXPECT_EQ(sanitizar_categories(j(R"({"categorias":["comments","comments","metadata"]})")).value(),
            (std::vector<std::uint8_t>{2, 2, 0}));
  EXPECT_EQ(error_of(sanitizar_categories(j(R"({"categorias":[]})"))), "opcoes: categorias: nenhuma");
  EXPECT_EQ(error_of(sanitizar_categories(j(R"({"categorias":["Metadata"]})"))), "opcoes: categorias: \"Metadata\" não existe");
  EXPECT_EQ(error_of(sanitizar_categories(j(R"({"categorias":[" metadata"]})"))), "opcoes: categorias: \" metadata\" não existe");
  EXPECT_EQ(error_of(sanitizar_categories(j(R"({"categorias":[3]})"))), "opcoes: categorias: 3 não existe");
}

TEST(Categories, Reports) {
  // Categories with nothing found are still listed, in index order, with a zero.
  CategoryCounts none{};
  EXPECT_EQ(json_text(oculto_report(none, {})),
            R"J({"categorias":[{"id":"metadata","nome":"Metadados (autor, título, programa, datas)","quantos":0},)J"
            R"J({"id":"attachments","nome":"Anexos","quantos":0},{"id":"comments","nome":"Comentários e marcações","quantos":0},)J"
            R"J({"id":"form-fields","nome":"Campos de formulário","quantos":0},{"id":"hidden-text","nome":"Texto escondido","quantos":0},)J"
            R"J({"id":"hidden-layers","nome":"Camadas escondidas","quantos":0},{"id":"bookmarks","nome":"Marcadores (sumário)","quantos":0},)J"
            R"J({"id":"links-actions-scripts","nome":"Links, ações e JavaScript","quantos":0},)J"
            R"J({"id":"private-data","nome":"Dados de outros programas","quantos":0}],"total":0})J");
  CategoryCounts before{}, after{};
  before[2] = 3;
  after[2] = 1;
  before[0] = 1;
  after[0] = 4;  // more after than before: never negative
  const std::uint8_t listed[] = {2, 2, 0};
  // Rows follow the list given, duplicates included, and each is floored at zero. The total is no
  // sum of rows (2 + 2 + 0): it agrees with 7 before minus 6 after, both counted over the three
  // entries.
  EXPECT_EQ(json_text(sanitizar_report(listed, before, after)),
            R"J({"categorias":[{"ficaram":1,"id":"comments","nome":"Comentários e marcações","removidos":2},)J"
            R"J({"ficaram":1,"id":"comments","nome":"Comentários e marcações","removidos":2},)J"
            R"J({"ficaram":4,"id":"metadata","nome":"Metadados (autor, título, programa, datas)","removidos":0}],"removidos":1})J");
}

TEST(Tarjar, AreasAndWholePages) {
  // Entries of the wrong type are dropped: 4 leaves the ignore list, and without "x" the rectangle
  // has its four numbers.
  const auto ok = tarjar_options(
      j(R"({"ignorar":["1:3",4,"2:0"],"paginas_inteiras":[],"areas":[{"pagina":2,"retangulo":[1,"x",2,5,6]}]})"), 3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->ignore, (std::vector<std::string>{"1:3", "2:0"}));
  EXPECT_TRUE(ok->whole_pages.empty());
  ASSERT_EQ(ok->areas.size(), 1u);
  EXPECT_EQ(ok->areas[0].page, 1u);
  EXPECT_EQ(ok->areas[0].rect, (std::array<double, 4>{1, 2, 5, 6}));
  EXPECT_EQ(tarjar_options(j(R"({"paginas_inteiras":[3,1]})"), 3)->whole_pages, (std::vector<std::uint32_t>{2, 0}));
  EXPECT_TRUE(tarjar_options(j(R"({"paginas_inteiras":null,"areas":"x"})"), 3)->areas.empty());
  EXPECT_EQ(error_of(tarjar_options(j(R"({"paginas_inteiras":"1"})"), 3)),
            "opcoes: paginas_inteiras: \"1\" não é uma lista de páginas");
  for (std::string_view area : {R"({"pagina":0,"retangulo":[0,0,1,1]})", R"({"pagina":-1,"retangulo":[0,0,1,1]})",
                                R"({"pagina":2.5,"retangulo":[0,0,1,1]})", R"({"pagina":4,"retangulo":[0,0,1,1]})",
                                R"({"retangulo":[0,0,1,1]})", R"(7)"}) {
    EXPECT_EQ(error_of(tarjar_options(Json{{"areas", {j(area)}}}, 3)),
              "opcoes: areas: " + json_text(j(area)) + " sem uma página que exista")
        << area;
  }
  // Page 1 exists in each of these, so the refusal comes from the rectangle: no width, three
  // numbers, none at all, or a coordinate of 1e300.
  for (std::string_view area : {R"({"pagina":1,"retangulo":[10,10,10,20]})", R"({"pagina":1,"retangulo":[0,0,1]})",
                                R"({"pagina":1})", R"({"pagina":1,"retangulo":[0,0,1e300,1]})"}) {
    EXPECT_EQ(error_of(tarjar_options(Json{{"areas", {j(area)}}}, 3)),
              "opcoes: areas: " + json_text(j(area)) + " sem um retângulo [x0, y0, x1, y1]")
        << area;
  }
}

}  // namespace
