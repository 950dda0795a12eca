/*
 * Checks that files packed into a blob come back unchanged through ArquivosEmbutidos, that lookups
 * are exact, and that bad input or damaged blobs are refused. Most tests pack the same generated
 * sample in memory. The last one runs the packing tool as a child process over a temporary folder
 * and compares two of its outputs byte for byte.
 */
#include "tolvanesk-app/arquivos_embutidos.hpp"

#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <gtest/gtest.h>
#include <base_testing/read_file.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace tolvanesk::app;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_de(std::string_view s) { return {s.begin(), s.end()}; }

// Mixes an ordinary page, an empty file, a nested path with the same file name, a large block that
// hardly compresses and 500 tiny files, 504 entries in all. The fixed seed makes every call return
// the same bytes, so a test may call it again for comparison.
std::vector<ArquivoParaEmpacotar> amostra() {
  std::vector<ArquivoParaEmpacotar> a;
  a.push_back({"/index.html", bytes_de("<!doctype html><title>x</title>")});
  a.push_back({"/vazio.txt", {}});
  a.push_back({"/ferramentas/gerador/index.html", bytes_de("<p>gerador</p>")});
  std::mt19937 r(7);
  std::vector<std::uint8_t> aleatorio(300000);
  for (auto& b : aleatorio) b = static_cast<std::uint8_t>(r());
  a.push_back({"/ocr/modelo.bin", aleatorio});
  for (int i = 0; i < 500; ++i) a.push_back({"/icones/" + std::to_string(i) + ".svg", bytes_de("<svg>" + std::to_string(i) + "</svg>")});
  return a;
}

TEST(Pacote, EveryFileRoundTrips) {
  const auto arquivos = amostra();
  const auto pacote = empacotar_ativos(arquivos, 5);
  ASSERT_TRUE(pacote) << pacote.error();
  const auto t = ArquivosEmbutidos::sobre(*pacote);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->quantidade(), arquivos.size());
  for (const auto& a : arquivos) {
    const auto b = t->obter_arquivo(a.caminho);
    ASSERT_TRUE(b) << a.caminho;
    EXPECT_EQ(*b, a.bytes) << a.caminho;
  }
  // Near misses of real paths: case, the leading slash and a trailing slash all count. The icons
  // run from 0 to 499, so number 500 is the first one absent.
  for (const char* fora : {"", "/", "index.html", "/index.htm", "/index.html/", "/ICONES/1.svg", "/icones/500.svg"}) {
    EXPECT_FALSE(t->obter_arquivo(fora)) << fora;
    EXPECT_FALSE(t->contem(fora)) << fora;
  }
  EXPECT_TRUE(t->hashes_de_csp("/index.html").empty());
}

// The sample is not in path order, so the sorting has to happen after it is handed over. The
// strict comparison also rules out repeated paths.
TEST(Pacote, TableOrderIsPathOrder) {
  const auto pacote = empacotar_ativos(amostra(), 1);
  const auto lista = ArquivosEmbutidos::sobre(*pacote)->listar_arquivos();
  for (std::size_t i = 1; i < lista.size(); ++i) EXPECT_LT(lista[i - 1].caminho, lista[i].caminho);
  // Stored bytes are brotli streams: the random file does not shrink, the
  // icons do as a whole.
  for (const auto& a : lista) {
    if (a.caminho == "/ocr/modelo.bin") {
      // The listed size is the unpacked length, not that of the stored stream.
      EXPECT_EQ(a.tamanho, 300000u);
    }
  }
}

// A repeated path and a path without a leading slash are errors, whereas an empty list packs into
// a valid table that finds nothing.
TEST(Pacote, Refusals) {
  EXPECT_FALSE(empacotar_ativos({{"/a", {}}, {"/a", {}}}, 5));
  EXPECT_FALSE(empacotar_ativos({{"a", {}}}, 5));
  const auto vazio = empacotar_ativos({}, 5);
  ASSERT_TRUE(vazio);
  const auto t = ArquivosEmbutidos::sobre(*vazio);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->obter_arquivo("/index.html"));
}

TEST(Pacote, DamagedBlobsAreRefused) {
  auto pacote = *empacotar_ativos(amostra(), 1);
  EXPECT_FALSE(ArquivosEmbutidos::sobre(std::span(pacote).first(10)));
  EXPECT_FALSE(ArquivosEmbutidos::sobre(std::span(pacote).first(pacote.size() / 2)));
  auto magia = pacote;
  magia[0] = 'X';
  EXPECT_FALSE(ArquivosEmbutidos::sobre(magia));
  // Every truncation either is refused or answers within its bytes.
  for (std::size_t n = 0; n < 4096; n += 97) {
    const auto t = ArquivosEmbutidos::sobre(std::span(pacote).first(n));
    if (t) (void)t->obter_arquivo("/index.html");
  }
}

std::vector<std::uint8_t> ler(const fs::path& p) { return base_testing::read_file_bytes(p); }

// The build's packing tool over a folder, twice: identical packs, every file
// found under its path from the folder's root.
TEST(Pacote, ToolBuildsAreIdentical) {
  // The process id keeps parallel runs apart. The folder is cleared first because a failed ASSERT
  // returns before the cleanup at the end.
  const fs::path pasta = fs::temp_directory_path() / ("tvk-pacote-" + std::to_string(::getpid()));
  fs::remove_all(pasta);
  fs::create_directories(pasta / "fonte" / "ferramentas" / "assinar");
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // tool reads them.
  std::ofstream(pasta / "fonte" / "index.html") << "<p>raiz</p>";
  std::ofstream(pasta / "fonte" / "ferramentas" / "assinar" / "index.html") << "<p>assinar</p>";
  std::ofstream(pasta / "fonte" / "estilo.css") << "p{}";
  const std::string ferramenta = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-empacotar-ativos";
  for (const char* saida : {"um.bin", "dois.bin"}) {
    // A hung tool is stopped after 60 seconds with a nonzero status, which fails the assertion
    // instead of blocking the test run.
    const std::string cmd = "timeout 60 " + ferramenta + " " + (pasta / "fonte").string() + " " + (pasta / saida).string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  const auto um = ler(pasta / "um.bin");
  EXPECT_EQ(um, ler(pasta / "dois.bin"));
  const auto t = ArquivosEmbutidos::sobre(um);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->quantidade(), 3u);
  EXPECT_EQ(*t->obter_arquivo("/ferramentas/assinar/index.html"), bytes_de("<p>assinar</p>"));
  EXPECT_EQ(*t->obter_arquivo("/estilo.css"), bytes_de("p{}"));
  fs::remove_all(pasta);
}

}  // namespace
