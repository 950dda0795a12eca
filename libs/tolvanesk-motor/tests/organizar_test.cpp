/*
 * Pins the functions that turn a request's JSON options and a page count into a plan: page
 * indexes, boxes, labels or parts to join. They get counts and no PDF, so a wrong request can be
 * refused from numbers alone. Page numbers in the options count from 1 and the plans count from 0.
 * Refusals are compared as whole lines, so a change of wording or prefix fails here.
 */
#include "funcoes/organizar.hpp"
#include "funcoes/planos.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

Json j(std::string_view t) { return Json::parse(t); }

// A result that succeeded becomes "(ok)", so an unexpected success shows up as a text mismatch and
// error() is read only when there is an error.
template <typename T>
std::string error_of(const MotorResult<T>& r) {
  return r ? std::string("(ok)") : motor_error_line(r.error());
}

TEST(DocumentFileName, Table) {
  EXPECT_EQ(document_file_name(""), "documento.pdf");
  EXPECT_EQ(document_file_name("   "), "documento.pdf");
  EXPECT_EQ(document_file_name("pasta/"), "documento.pdf");
  // Both slash kinds separate folders, and the space left after the last one is trimmed too.
  EXPECT_EQ(document_file_name(" a/b\\ Contrato.pdf "), "Contrato.pdf");
  EXPECT_EQ(document_file_name("x.pdf"), "x.pdf");
}

TEST(Inverter, SortedAndAtLeastTwo) {
  EXPECT_EQ(inverter_pages(j(R"({"paginas":[5,2,9]})"), 10), (std::vector<std::uint32_t>{1, 4, 8}));
  EXPECT_EQ(error_of(inverter_pages(j("{}"), 1)), "nada: uma página só não tem ordem para inverter");
  // Repeats collapse before the count: [4,4] is one page, too few to reverse.
  EXPECT_EQ(error_of(inverter_pages(j(R"({"paginas":[4,4]})"), 5)), "nada: uma página só não tem ordem para inverter");
}

// Converting the colours of a document without pages would answer success
// having changed nothing.
TEST(ColourPlan, ADocumentWithoutPagesHasNothingToConvert) {
  EXPECT_EQ(error_of(colour_plan(j(R"({"para":"cmyk"})"), 0)), "nada: o PDF não tem páginas");
  // Page 1 is out of range here too, but the empty document is what gets reported.
  EXPECT_EQ(error_of(colour_plan(j(R"({"para":"cmyk","paginas":[1]})"), 0)),
            "nada: o PDF não tem páginas");
  EXPECT_EQ(colour_plan(j(R"({"para":"cmyk"})"), 3)->pages, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(Substituir, Pairs) {
  EXPECT_EQ(error_of(substituir_plan(j(R"({"de":[1]})"), 5, 5)), "opcoes: paginas: diga quais páginas trocar");
  // Without "de" the other PDF is read from its first page on: pages 2 and 3 receive its pages 1
  // and 2.
  const auto p = substituir_plan(j(R"({"paginas":[2,3],"nome_do_outro":"x/y/z.pdf"})"), 5, 4);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->targets, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(p->sources, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(p->source_name, "z.pdf");
  EXPECT_EQ(substituir_plan(j(R"({"paginas":[1]})"), 5, 4)->source_name, "documento.pdf");
  // The default sources stop at the other PDF's end, so four targets meet only two.
  EXPECT_EQ(error_of(substituir_plan(j(R"({"paginas":[1,2,3,4]})"), 5, 2)),
            "opcoes: são 4 páginas para trocar e 2 do outro PDF (que tem 2)");
  // "de" drops repeats as well: [1,1] counts as one source page.
  EXPECT_EQ(error_of(substituir_plan(j(R"({"paginas":[1,2],"de":[1,1]})"), 5, 2)),
            "opcoes: são 2 páginas para trocar e 1 do outro PDF (que tem 2)");
  EXPECT_EQ(error_of(substituir_plan(j(R"({"paginas":[1],"de":[3]})"), 5, 2)),
            "opcoes: de: a página 3 não existe (o documento tem 2)");
}

TEST(Rotulos, RangesAndStyles) {
  const auto all = rotulos_plan(j("{}"), 5);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->first, 0u);
  EXPECT_EQ(all->last, 4u);
  EXPECT_EQ(all->style, 0);
  EXPECT_EQ(all->start, 1u);
  // Out-of-range ends are clamped, not refused: 0 to 10 of 5 pages becomes 1 to 5, indexes 0 to 4,
  // both included.
  const auto clamped = rotulos_plan(j(R"({"de":0,"ate":10})"), 5);
  EXPECT_EQ(clamped->first, 0u);
  EXPECT_EQ(clamped->last, 4u);
  // Fractions are cut, not rounded: 2.9 is page 2, index 1.
  EXPECT_EQ(rotulos_plan(j(R"({"de":2.9})"), 5)->first, 1u);
  EXPECT_EQ(error_of(rotulos_plan(j(R"({"de":4,"ate":2})"), 5)), "opcoes: a última página vem antes da primeira");
  EXPECT_EQ(error_of(rotulos_plan(j(R"({"estilo":"ii"})"), 5)), "opcoes: estilo: \"ii\" (1, I, i, A, a ou nenhum)");
  const std::pair<std::string_view, std::uint8_t> styles[] = {{"1", 0}, {"I", 1}, {"i", 2}, {"A", 3}, {"a", 4}, {"nenhum", 5}};
  for (const auto& [name, style] : styles) {
    EXPECT_EQ(rotulos_plan(Json{{"estilo", name}}, 3)->style, style) << name;
  }
  const auto prefix = rotulos_plan(j(R"({"estilo":"nenhum","prefixo":"Anexo \t\u0085","inicio":2000000})"), 3);
  EXPECT_EQ(prefix->prefix, "Anexo ");
  EXPECT_EQ(prefix->start, 1000000u);
  Json long_prefix = {{"prefixo", std::string(70, 'x')}};
  EXPECT_EQ(rotulos_plan(long_prefix, 3)->prefix.size(), 60u);
  EXPECT_EQ(error_of(rotulos_plan(j(R"({"inicio":"3"})"), 3)), "opcoes: inicio: \"3\" não é um número");
}

TEST(Caixa, BoxesAndMargins) {
  const auto crop = caixa_plan(j(R"({"margens":[10,10,10,10]})"), 3);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->box, 1);
  EXPECT_EQ(crop->mode, 2);
  EXPECT_EQ(crop->pages.size(), 3u);
  // The text entry is passed over, leaving the four numbers required.
  EXPECT_TRUE(caixa_plan(j(R"({"margens":[10,"x",10,10,10]})"), 3));
  for (std::string_view bad : {R"({"margens":[10,10,10]})", R"({"margens":[10,-1,10,10]})", R"({})", R"({"margens":"10"})"}) {
    EXPECT_EQ(error_of(caixa_plan(j(bad), 3)), "opcoes: margens: 4 números, em pontos (esquerda, baixo, direita, cima)") << bad;
  }
  // Negative zero is neither refused as negative nor taken as a cut.
  EXPECT_EQ(error_of(caixa_plan(j(R"({"margens":[0,0,-0.0,0]})"), 3)),
            "nada: as quatro margens estão em zero: não há o que cortar");
  const auto removed = caixa_plan(j(R"({"remover":true})"), 3);
  EXPECT_EQ(removed->mode, 0);
  EXPECT_EQ(error_of(caixa_plan(j(R"({"caixa":"Corte","margens":[1,1,1,1]})"), 3)),
            "opcoes: caixa: \"Corte\" (corte, midia, sangria, refile ou arte)");
  const std::pair<std::string_view, std::uint8_t> boxes[] = {{"corte", 1}, {"midia", 0}, {"sangria", 2}, {"refile", 3}, {"arte", 4}};
  for (const auto& [name, box] : boxes) {
    // Removing a box needs no margins, so each name can be tried alone.
    EXPECT_EQ(caixa_plan(Json{{"caixa", name}, {"remover", true}}, 1)->box, box) << name;
  }
}

TEST(Juntar, PartsAndRangeRefusals) {
  // The count of 3 decides how many parts there are. A missing or non-text name becomes a numbered
  // one, and a blank or non-text range means the whole file.
  const auto parts = merge_parts(j(R"({"nomes":["a/b/Contrato.pdf",7],"intervalos":["3-1", " ", 5]})"), 3);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "Contrato.pdf");
  EXPECT_EQ(parts[1].name, "documento-2.pdf");
  EXPECT_EQ(parts[2].name, "documento-3.pdf");
  EXPECT_EQ(parts[0].range, "3-1");
  EXPECT_FALSE(parts[1].range);
  EXPECT_FALSE(parts[2].range);
  // A descending range keeps its order: "3-1" gives indexes 2, 1, 0.
  EXPECT_EQ(merge_part_pages(parts[0], 5), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(merge_part_pages(parts[1], 3), (std::vector<std::uint32_t>{0, 1, 2}));
  const MergePart second{"documento-2.pdf", "9"};
  EXPECT_EQ(error_of(merge_part_pages(second, 5)),
            "edicao: o motor recusou a mudança: documento-2.pdf: page 9 is out of range (1\u20135)");
  EXPECT_EQ(json_text(field_name_changes_json({{"a", "a_2"}})), R"([["a","a_2"]])");
  EXPECT_EQ(json_text(field_name_changes_json({})), "[]");
}

}  // namespace
