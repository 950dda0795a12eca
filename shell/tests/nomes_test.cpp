#include "tolvanesk-shell/nomes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;

TEST(DecodificarCabecalho, PercentEscapes) {
  const std::pair<const char*, const char*> casos[] = {
      {"Relat%C3%B3rio", "Relatório"}, {"%41", "A"},          {"a%4", "a%4"},   {"%zz", "%zz"},
      {"%", "%"},                     {"contrato%20final.pdf", "contrato final.pdf"},
      {"%ff", "\xef\xbf\xbd"},        {"100%", "100%"},       {"%2F..%2F", "/../"},
  };
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(decodificar_cabecalho(entrada), saida) << entrada;
}

TEST(LimparNome, Table) {
  const std::string longo_tronco(196, 'x');
  const std::pair<std::string, std::string> casos[] = {
      {"", "documento-.pdf"},
      {"../x/relatorio", "relatorio.pdf"},
      {"a\\b\\c.pdf", "c.pdf"},
      {"con.txt", "documento-con.txt"},
      {"a:b?.pdf", "a-b-.pdf"},
      {"nul", "documento-nul.pdf"},
      {"COM10.pdf", "COM10.pdf"},
      {"lpt9.doc", "documento-lpt9.doc"},
      {"Relatório", "Relatório.pdf"},
      {" . . ", "documento-.pdf"},
      {"...", "documento-.pdf"},
      {"  nota. ", "nota.pdf"},
      {"a\tb\x7f" "c.pdf", "a-b-c.pdf"},
      {"x\xc2\x85y.pdf", "x-y.pdf"},
      {"<>|*\".pdf", "-----.pdf"},
      {longo_tronco + ".pdf", std::string(140, 'x') + ".pdf"},
  };
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(limpar_nome(entrada), saida) << entrada;
  // 150 characters stay; the count is of characters, not bytes.
  const std::string cento_e_cinquenta = std::string(146, 'y') + ".pdf";
  EXPECT_EQ(limpar_nome(cento_e_cinquenta), cento_e_cinquenta);
  std::string acentos;
  for (int i = 0; i < 146; ++i) acentos += "é";
  EXPECT_EQ(limpar_nome(acentos + ".pdf"), acentos + ".pdf");
}

TEST(SepararExtensao, Table) {
  EXPECT_EQ(separar_extensao("a.tar.gz"), (std::pair<std::string, std::string>{"a.tar", ".gz"}));
  EXPECT_EQ(separar_extensao(".bashrc"), (std::pair<std::string, std::string>{".bashrc", ""}));
  EXPECT_EQ(separar_extensao("sem"), (std::pair<std::string, std::string>{"sem", ""}));
  EXPECT_EQ(separar_extensao("fim."), (std::pair<std::string, std::string>{"fim", "."}));
}

TEST(NomeLivre, NumberedVariants) {
  const fs::path pasta = fs::temp_directory_path() / ("tvk-livre-" + std::to_string(::getpid()));
  fs::remove_all(pasta);
  fs::create_directories(pasta);
  EXPECT_EQ(nome_livre(pasta, "relatorio.pdf"), pasta / "relatorio.pdf");
  std::ofstream(pasta / "relatorio.pdf") << "x";
  EXPECT_EQ(nome_livre(pasta, "relatorio.pdf"), pasta / "relatorio (1).pdf");
  std::ofstream(pasta / "relatorio (1).pdf") << "x";
  fs::create_directories(pasta / "relatorio (2).pdf");
  EXPECT_EQ(nome_livre(pasta, "relatorio.pdf"), pasta / "relatorio (3).pdf");
  std::ofstream(pasta / "sem") << "x";
  EXPECT_EQ(nome_livre(pasta, "sem"), pasta / "sem (1)");
  fs::remove_all(pasta);
}

TEST(Cabecalhos, OnlyVisibleValuesCount) {
  const Cabecalhos c = {{"x-tolvanesk-nome", "a\xc3\xa9.pdf"}, {"x-tolvanesk-nome", "b.pdf"}, {"x-a", "tab\tok"}};
  EXPECT_FALSE(cabecalho(c, "x-tolvanesk-nome"));  // the first one counts, and it has other bytes
  EXPECT_EQ(cabecalho(c, "x-a"), "tab\tok");
  EXPECT_FALSE(cabecalho(c, "x-b"));
  EXPECT_FALSE(valor_visivel("a\nb"));
  EXPECT_TRUE(valor_visivel(" ~"));
}

TEST(Aparar, UnicodeWhiteSpace) {
  EXPECT_EQ(aparar("\u3000\u00a0 juntar \u2029\t"), "juntar");
  EXPECT_EQ(aparar("\u200b x"), "\u200b x");  // zero width space is not White_Space
  EXPECT_EQ(aparar(""), "");
}

}  // namespace
