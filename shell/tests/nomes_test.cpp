#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <glib.h>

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
      {". . .", "documento-.pdf"},
      {". .. .", "documento-.pdf"},
      {". .x", ".x"},
      {"  nota. ", "nota.pdf"},
      {"a\tb\x7f" "c.pdf", "a-b-c.pdf"},
      {"x\xc2\x85y.pdf", "x-y.pdf"},
      {"<>|*\".pdf", "-----.pdf"},
      // Marks that reorder what is shown: "\u202Efdp.sh" reads "hs.pdf".
      {"\u202Efdp.sh", "-fdp.sh"},
      {"a\u2066b\u2069\u200Fc\u061C.pdf", "a-b--c-.pdf"},
      {"\u202Bعقد\u202C.pdf", "-عقد-.pdf"},
      {longo_tronco + ".pdf", std::string(140, 'x') + ".pdf"},
  };
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(limpar_nome(entrada), saida) << entrada;
  // 150 characters stay; the count is of characters, not bytes.
  const std::string cento_e_cinquenta = std::string(146, 'y') + ".pdf";
  EXPECT_EQ(limpar_nome(cento_e_cinquenta), cento_e_cinquenta);
  std::string acentos;
  for (int i = 0; i < 120; ++i) acentos += "é";
  EXPECT_EQ(limpar_nome(acentos + ".pdf"), acentos + ".pdf");
}

TEST(LimparNome, FitsInBytesWithRoomForAVariant) {
  const auto e_acento = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "é";
    return s;
  };
  const auto wen = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xe6\x96\x87";  // 文
    return s;
  };
  const auto emoji = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  };
  struct Caso {
    std::string entrada, saida;
  };
  const Caso casos[] = {
      // 146 two-byte characters: 296 bytes, cut to 244 + ".pdf".
      {e_acento(146) + ".pdf", e_acento(122) + ".pdf"},
      // Four-byte characters are never split: 61 of them and ".pdf" are 248 bytes.
      {emoji(100) + ".pdf", emoji(61) + ".pdf"},
      // White space left at the end of the cut stem goes.
      {e_acento(121) + "  x" + e_acento(20) + ".pdf", e_acento(121) + ".pdf"},
      // An extension of more than 32 bytes: the whole name is cut.
      {"a." + std::string(300, 'x'), "a." + std::string(246, 'x')},
      {std::string(100, 'r') + "." + std::string(200, 'x'), std::string(100, 'r') + "." + std::string(147, 'x')},
      {e_acento(100) + "." + std::string(30, 'x') + e_acento(19), e_acento(100) + "." + std::string(30, 'x') + e_acento(8)},
      // ... and when nothing is left of its extension, it gets ".pdf" again.
      {emoji(140) + "." + std::string(40, 'x'), emoji(61) + ".pdf"},
      // ... also when the cut leaves a dot at its end.
      {e_acento(123) + "a." + std::string(40, 'x'), e_acento(122) + ".pdf"},
      {wen(70) + "." + std::string(36, 'y') + "." + std::string(33, 'x'), wen(70) + "." + std::string(36, 'y')},
      // One of 32 bytes is kept whole and the stem gives way.
      {e_acento(120) + "." + std::string(31, 'x'), e_acento(108) + "." + std::string(31, 'x')},
  };
  for (const auto& c : casos) {
    const std::string n = limpar_nome(c.entrada);
    EXPECT_EQ(n, c.saida);
    EXPECT_LE(n.size(), maximo_do_nome);
    EXPECT_LE((separar_extensao(n).first + " (9999)" + separar_extensao(n).second).size(), 255u);
  }
}

TEST(LimparNome, ManyWideCharactersStillSave) {
  std::string cjk;
  for (int i = 0; i < 150; ++i) cjk += "\xe6\x96\x87";  // 文
  const std::string n = limpar_nome(cjk + ".pdf");
  EXPECT_LE(n.size(), maximo_do_nome);
  EXPECT_TRUE(base::is_valid_utf8(n));
  EXPECT_TRUE(n.ends_with(".pdf"));
  EXPECT_EQ(n.size(), 81 * 3 + 4u);  // as many whole characters as fit
  // And it is a name the file system takes, with its sibling and variants.
  const base_testing::TempDir pasta("tvk-cjk");
  std::ofstream(pasta / n) << "x";
  EXPECT_TRUE(fs::exists(pasta / n));
  std::ofstream(pasta / (separar_extensao(n).first + " (9999).pdf")) << "x";
  EXPECT_TRUE(fs::exists(pasta / (separar_extensao(n).first + " (9999).pdf")));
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
  // A link, even one that points nowhere, takes its name.
  fs::create_symlink(pasta / "nada", pasta / "ligado.pdf");
  EXPECT_EQ(nome_livre(pasta, "ligado.pdf"), pasta / "ligado (1).pdf");
  std::ofstream(pasta / "relatorio.pdf") << "x";
  EXPECT_EQ(nome_livre(pasta, "relatorio.pdf"), pasta / "relatorio (1).pdf");
  std::ofstream(pasta / "relatorio (1).pdf") << "x";
  fs::create_directories(pasta / "relatorio (2).pdf");
  EXPECT_EQ(nome_livre(pasta, "relatorio.pdf"), pasta / "relatorio (3).pdf");
  std::ofstream(pasta / "sem") << "x";
  EXPECT_EQ(nome_livre(pasta, "sem"), pasta / "sem (1)");
  fs::remove_all(pasta);
}

std::string conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CriarArquivoLivre, NeverOverwritesNorFollowsALink) {
  const base_testing::TempDir pasta("tvk-criar");
  const auto gravar = [&](std::string_view nome, std::string_view bytes) -> std::expected<fs::path, std::string> {
    auto a = criar_arquivo_livre(pasta.path(), nome);
    if (!a) return std::unexpected(a.error());
    const fs::path p = a->caminho();
    if (auto ok = a->gravar_e_fechar(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())); !ok) {
      return std::unexpected(ok.error());
    }
    return p;
  };
  EXPECT_EQ(gravar("a.pdf", "um"), pasta / "a.pdf");
  EXPECT_EQ(gravar("a.pdf", "dois"), pasta / "a (1).pdf");
  EXPECT_EQ(conteudo(pasta / "a.pdf"), "um");
  // A link planted at the name, to a file outside: the link is left alone,
  // its target untouched, and the bytes go to the next free name.
  const base_testing::TempDir fora("tvk-fora");
  std::ofstream(fora / "alvo") << "alvo";
  fs::create_symlink(fora / "alvo", pasta / "b.pdf");
  fs::create_symlink(fora / "nao-existe", pasta / "b (1).pdf");
  EXPECT_EQ(gravar("b.pdf", "novo"), pasta / "b (2).pdf");
  EXPECT_EQ(conteudo(fora / "alvo"), "alvo");
  EXPECT_FALSE(fs::exists(fora / "nao-existe"));
  EXPECT_EQ(conteudo(pasta / "b (2).pdf"), "novo");
  // The name and its 9999 variants taken: refused, and nothing written over.
  std::ofstream(pasta / "c.pdf") << "original";
  for (int n = 1; n <= maximo_de_variantes; ++n) std::ofstream(pasta / ("c (" + std::to_string(n) + ").pdf")) << n;
  EXPECT_FALSE(nome_livre(pasta.path(), "c.pdf"));
  EXPECT_EQ(gravar("c.pdf", "por cima"), std::unexpected(std::string("nenhum nome livre para c.pdf")));
  EXPECT_EQ(conteudo(pasta / "c.pdf"), "original");
  EXPECT_EQ(conteudo(pasta / "c (9999).pdf"), "9999");
  EXPECT_FALSE(fs::exists(pasta / "c (10000).pdf"));
  // The first variant freed is the one taken.
  fs::remove(pasta / "c (5000).pdf");
  EXPECT_EQ(gravar("c.pdf", "livre"), pasta / "c (5000).pdf");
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

// The AppImage's path in the desktop entry, read back as the desktop reads
// it: the key file's string value, then the command line's first word.
TEST(ProgramaNoExec, ReadsBackAsThePath) {
  for (const char* caminho : {"/home/a/Tolvanesk.AppImage", "/home/a b/$HOME/`x`/\"q\"/back\\slash/Tolvanesk.AppImage",
                              "/home/ã/Documentos/Tolvanesk;x=y.AppImage"}) {
    const auto exec = programa_no_exec(caminho);
    ASSERT_TRUE(exec) << caminho;
    const std::string entrada = "[Desktop Entry]\nExec=" + *exec + " %u\n";
    GKeyFile* k = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(k, entrada.data(), entrada.size(), G_KEY_FILE_NONE, nullptr)) << entrada;
    gchar* valor = g_key_file_get_string(k, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(valor, nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(valor, nullptr, &argv, nullptr)) << valor;
    EXPECT_STREQ(argv[0], caminho);
    EXPECT_STREQ(argv[1], "%u");
    EXPECT_EQ(argv[2], nullptr);
    g_strfreev(argv);
    g_free(valor);
    g_key_file_free(k);
  }
  EXPECT_EQ(programa_no_exec("/a/100%.AppImage"), "\"/a/100%%.AppImage\"");
  for (const char* mau : {"/a/linha\nExec=/bin/sh", "/a/tab\t", "/a/\x7f", "/a/\xff", ""}) {
    EXPECT_FALSE(programa_no_exec(mau)) << mau;
  }
}

// The bus service that starts the program for a D-Bus activated entry: its
// Exec line splits (as the bus splits it, the shell's way) into the path and
// the service switch; a path it cannot carry leaves the entry to its Exec
// line alone, without DBusActivatable.
TEST(RegistroDoEsquema, TheServiceStartsThePathAsGApplicationsService) {
  for (const char* caminho :
       {"/home/a/Tolvanesk.AppImage", "/home/a b/$HOME/`x`/\"q\"/100%.AppImage"}) {
    const auto r = registro_do_esquema(caminho, "com.exemplo.app");
    ASSERT_TRUE(r && r->servico) << caminho;
    EXPECT_NE(r->entrada.find("\nDBusActivatable=true\n"), std::string::npos);
    GKeyFile* k = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(k, r->servico->data(), r->servico->size(),
                                          G_KEY_FILE_NONE, nullptr));
    gchar* nome = g_key_file_get_string(k, "D-BUS Service", "Name", nullptr);
    gchar* exec = g_key_file_get_value(k, "D-BUS Service", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_STREQ(nome, "com.exemplo.app");
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << exec;
    EXPECT_STREQ(argv[0], caminho);
    EXPECT_STREQ(argv[1], "--gapplication-service");
    EXPECT_EQ(argv[2], nullptr);
    g_strfreev(argv);
    g_free(exec);
    g_free(nome);
    g_key_file_free(k);
  }
  for (const char* sem_servico :
       {"/home/d'a/Tolvanesk.AppImage", "/home/back\\slash/Tolvanesk.AppImage"}) {
    const auto r = registro_do_esquema(sem_servico, "com.exemplo.app");
    ASSERT_TRUE(r) << sem_servico;
    EXPECT_FALSE(r->servico) << sem_servico;
    EXPECT_EQ(r->entrada.find("DBusActivatable"), std::string::npos);
    EXPECT_NE(r->entrada.find("Exec="), std::string::npos);
  }
  EXPECT_FALSE(registro_do_esquema("/a/linha\nExec=/bin/sh", "com.exemplo.app"));
}

}  // namespace
