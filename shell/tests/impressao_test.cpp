#include "tolvanesk-shell/impressao.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::shell;

TEST(PaginasDaImpressao, TheDialogsChoiceAsPagesOfTheDocument) {
  struct Caso {
    ModoDasPaginas modo;
    std::vector<std::pair<int, int>> intervalos;  // from 0, as the toolkit gives them
    std::uint32_t total, atual;
    std::string paginas;
  };
  const Caso casos[] = {
      {ModoDasPaginas::Todas, {}, 12, 3, "1-12"},
      {ModoDasPaginas::Atual, {}, 12, 3, "3"},
      {ModoDasPaginas::Atual, {}, 12, 40, "12"},
      // Pages 5 to 8 of a book.
      {ModoDasPaginas::Intervalos, {{4, 7}}, 12, 1, "5-8"},
      // Sorted, joined where they touch or overlap, cut to the document.
      {ModoDasPaginas::Intervalos, {{9, 30}, {0, 1}, {2, 2}, {5, 6}, {6, 7}}, 12, 1, "1-3,6-8,10-12"},
      // An end below its start is the start alone; past the end, nothing.
      {ModoDasPaginas::Intervalos, {{3, 1}, {20, 25}}, 12, 1, "4"},
      {ModoDasPaginas::Intervalos, {{20, 25}}, 12, 1, ""},
      {ModoDasPaginas::Todas, {}, 0, 1, ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(texto_das_paginas(paginas_da_impressao(c.modo, c.intervalos, c.total, c.atual)), c.paginas) << c.paginas;
  }
}

}  // namespace
