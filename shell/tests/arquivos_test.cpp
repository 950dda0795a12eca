// Saving through a temporary sibling, the per-target locks, and reading a
// whole file within a limit.
#include "tolvanesk-shell/arquivos.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;
using base_testing::TempDir;

std::span<const std::uint8_t> b(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modo_de(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::size_t entradas(const fs::path& pasta) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) ++n;
  return n;
}

TEST(TempSiblingPath, ReplacesWholeAndLeavesNoSibling) {
  const TempDir d("tvk-salvar");
  const fs::path alvo = d / "relatorio.pdf";
  EXPECT_EQ(caminho_temporario(alvo), d / "relatorio.pdf.tolvanesk-salvando");
  ASSERT_TRUE(temp_sibling_path(alvo, b("primeiro")));
  EXPECT_EQ(conteudo(alvo), "primeiro");
  // A leftover of a failed save is replaced, not appended to.
  std::ofstream(caminho_temporario(alvo)) << "resto de uma falha que era bem mais longo";
  ASSERT_TRUE(temp_sibling_path(alvo, b("segundo")));
  EXPECT_EQ(conteudo(alvo), "segundo");
  EXPECT_FALSE(fs::exists(caminho_temporario(alvo)));
  EXPECT_EQ(entradas(d.path()), 1u);
  ASSERT_TRUE(temp_sibling_path(alvo, {}));
  EXPECT_EQ(fs::file_size(alvo), 0u);
}

TEST(TempSiblingPath, Failures) {
  const TempDir d("tvk-salvar");
  // The folder is missing: nothing is created.
  auto r = temp_sibling_path(d / "nao" / "a.pdf", b("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não deu para salvar: o arquivo ou a pasta não existe");
  EXPECT_EQ(entradas(d.path()), 0u);
  // The target is a folder: the rename fails and the sibling goes.
  fs::create_directories(d / "pasta.pdf");
  r = temp_sibling_path(d / "pasta.pdf", b("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Não deu para salvar: ")) << r.error();
  EXPECT_TRUE(fs::is_directory(d / "pasta.pdf"));
  EXPECT_EQ(entradas(d.path()), 1u);
  // A folder that cannot be written: the target is left as it was.
  if (::geteuid() != 0) {
    fs::create_directories(d / "fechada");
    std::ofstream(d / "fechada" / "a.pdf") << "antigo";
    fs::permissions(d / "fechada", fs::perms::owner_read | fs::perms::owner_exec);
    r = temp_sibling_path(d / "fechada" / "a.pdf", b("novo"));
    EXPECT_EQ(r.error(), "Não deu para salvar: sem permissão para isso nesta pasta ou neste arquivo");
    EXPECT_EQ(conteudo(d / "fechada" / "a.pdf"), "antigo");
    fs::permissions(d / "fechada", fs::perms::owner_all);
  }
}

TEST(TextoDoErro, TheCommonSystemErrorsInThePersonsWords) {
  const std::pair<int, std::string_view> casos[] = {
      {ENOSPC, "não há espaço livre no disco"},
      {EACCES, "sem permissão para isso nesta pasta ou neste arquivo"},
      {EPERM, "sem permissão para isso nesta pasta ou neste arquivo"},
      {EROFS, "o disco só permite leitura"},
      {EFBIG, "o arquivo ficou grande demais para este disco"},
      {ENOENT, "o arquivo ou a pasta não existe"},
  };
  for (const auto& [erro, texto] : casos) EXPECT_EQ(texto_do_erro(erro), texto) << erro;
  // Any other keeps the system's text.
  EXPECT_EQ(texto_do_erro(EXDEV), std::strerror(EXDEV));
}

TEST(TempSiblingPath, APlantedLinkIsNotFollowed) {
  const TempDir d("tvk-salvar");
  const TempDir fora("tvk-fora");
  std::ofstream(fora / "alheio") << "alheio";
  const fs::path alvo = d / "a.pdf";
  fs::create_symlink(fora / "alheio", caminho_temporario(alvo));
  ASSERT_TRUE(temp_sibling_path(alvo, b("meu")));
  EXPECT_EQ(conteudo(fora / "alheio"), "alheio");
  EXPECT_EQ(conteudo(alvo), "meu");
  EXPECT_FALSE(fs::is_symlink(alvo));
  // A link that points nowhere is not created through either.
  fs::create_symlink(fora / "novo", caminho_temporario(alvo));
  ASSERT_TRUE(temp_sibling_path(alvo, b("de novo")));
  EXPECT_FALSE(fs::exists(fora / "novo"));
  EXPECT_EQ(conteudo(alvo), "de novo");
}

TEST(TempSiblingPath, PermissionBits) {
  const TempDir d("tvk-salvar");
  const fs::path privado = d / "privado.pdf";
  std::ofstream(privado) << "x";
  fs::permissions(privado, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(temp_sibling_path(privado, b("y")));
  EXPECT_EQ(modo_de(privado), 0600);
  const fs::path grupo = d / "grupo.pdf";
  std::ofstream(grupo) << "x";
  ::chmod(grupo.c_str(), 0640);
  ASSERT_TRUE(temp_sibling_path(grupo, b("y")));
  EXPECT_EQ(modo_de(grupo), 0640);
  // A new file takes 0666 less the umask, as any file the program creates.
  const mode_t antes = ::umask(027);
  ASSERT_TRUE(temp_sibling_path(d / "novo.pdf", b("y")));
  ::umask(antes);
  EXPECT_EQ(modo_de(d / "novo.pdf"), 0640);
  // An explicit mode wins.
  ASSERT_TRUE(temp_sibling_path(grupo, b("z"), 0600));
  EXPECT_EQ(modo_de(grupo), 0600);
}

// A save of a linked file changes the file: the symbolic link (relative,
// absolute, or a chain) stays a link, a hard link stays one file.
TEST(TempSiblingPath, LinksKeepTheirFile) {
  const TempDir d("tvk-salvar");
  const TempDir outra("tvk-outra");
  std::ofstream(outra / "real.pdf") << "antigo";
  ::chmod((outra / "real.pdf").c_str(), 0640);
  fs::create_symlink(outra / "real.pdf", d / "absoluto.pdf");
  fs::create_symlink("absoluto.pdf", d / "cadeia.pdf");
  fs::create_directories(d / "sub");
  fs::create_symlink("../absoluto.pdf", d / "sub" / "relativo.pdf");
  for (const char* ligacao : {"absoluto.pdf", "cadeia.pdf", "sub/relativo.pdf"}) {
    const std::string novo = std::string("por ") + ligacao;
    ASSERT_TRUE(temp_sibling_path(d / ligacao, b(novo))) << ligacao;
    EXPECT_TRUE(fs::is_symlink(d / ligacao)) << ligacao;
    EXPECT_EQ(conteudo(outra / "real.pdf"), novo);
    EXPECT_EQ(modo_de(outra / "real.pdf"), 0640);
  }
  // The sibling was written beside the file, not beside the links.
  EXPECT_EQ(entradas(outra.path()), 1u);
  EXPECT_EQ(entradas(d.path()), 3u);
  // A link that points nowhere yet creates the file it names.
  fs::create_symlink(outra / "futuro.pdf", d / "futuro.pdf");
  ASSERT_TRUE(temp_sibling_path(d / "futuro.pdf", b("novo")));
  EXPECT_TRUE(fs::is_symlink(d / "futuro.pdf"));
  EXPECT_EQ(conteudo(outra / "futuro.pdf"), "novo");
  // A loop of links is refused, nothing written.
  fs::create_symlink("volta-b", d / "volta-a");
  fs::create_symlink("volta-a", d / "volta-b");
  const auto laco = temp_sibling_path(d / "volta-a", b("x"));
  ASSERT_FALSE(laco);
  EXPECT_EQ(laco.error(), "Não deu para salvar: " + std::string(std::strerror(ELOOP)));
  // Hard links: both names show the new content.
  std::ofstream(d / "dura.pdf") << "antigo";
  fs::create_hard_link(d / "dura.pdf", outra / "outro-nome.pdf");
  ASSERT_TRUE(temp_sibling_path(d / "dura.pdf", b("junto")));
  EXPECT_EQ(conteudo(outra / "outro-nome.pdf"), "junto");
  EXPECT_EQ(fs::hard_link_count(d / "dura.pdf"), 2u);
  EXPECT_FALSE(fs::exists(caminho_temporario(d / "dura.pdf")));
}

// Owner, group and extended attributes survive the replacement.
TEST(TempSiblingPath, KeepsOwnerAndAttributes) {
  const TempDir d("tvk-salvar");
  const fs::path alvo = d / "marcado.pdf";
  std::ofstream(alvo) << "antigo";
  const bool com_atributos = ::setxattr(alvo.c_str(), "user.tolvanesk.teste", "valor", 5, 0) == 0;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(alvo.c_str(), 4321, 4322), 0);
  }
  if (!com_atributos && !root) GTEST_SKIP() << "no extended attributes here and not root";
  ASSERT_TRUE(temp_sibling_path(alvo, b("novo")));
  EXPECT_EQ(conteudo(alvo), "novo");
  if (com_atributos) {
    char valor[16] = {};
    EXPECT_EQ(::getxattr(alvo.c_str(), "user.tolvanesk.teste", valor, sizeof valor), 5);
    EXPECT_STREQ(valor, "valor");
  }
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

// A new file never replaces what holds its name when it is published: a
// file another program put there survives, and the save takes the next
// numbered name.
TEST(SalvarComNomeLivre, NeverReplaces) {
  const TempDir d("tvk-livre");
  const TempDir fora("tvk-fora");
  std::ofstream(d / "a.pdf") << "de outro programa";
  std::ofstream(fora / "alvo") << "alheio";
  fs::create_symlink(fora / "alvo", d / "a (1).pdf");
  const auto r = salvar_com_nome_livre(d.path(), "a.pdf", b("meu"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, d / "a (2).pdf");
  EXPECT_EQ(conteudo(d / "a.pdf"), "de outro programa");
  EXPECT_EQ(conteudo(fora / "alvo"), "alheio");
  EXPECT_TRUE(fs::is_symlink(d / "a (1).pdf"));
  EXPECT_EQ(conteudo(d / "a (2).pdf"), "meu");
  EXPECT_FALSE(fs::exists(caminho_temporario(d / "a.pdf")));
  // A free name is taken as it stands.
  TravasDeSalvamento travas;
  EXPECT_EQ(travas.salvar_livre(d.path(), "b.pdf", b("b")), d / "b.pdf");
  // A missing folder fails and leaves nothing.
  EXPECT_FALSE(salvar_com_nome_livre(d / "nao", "c.pdf", b("c")));
}

// The program's data folder is the user's alone, also one an earlier
// version made 0755 or one a link of the user's names.
TEST(CriarPastaPrivada, ModesAndWhatIsNotAFolder) {
  const TempDir d("tvk-pasta");
  const fs::path dados = d / "dados" / "tolvanesk";
  const mode_t antes = ::umask(0);
  EXPECT_FALSE(criar_pasta_privada(dados));
  ::umask(antes);
  EXPECT_EQ(modo_de(d / "dados"), 0700);
  EXPECT_EQ(modo_de(dados), 0700);
  ::chmod(dados.c_str(), 0755);
  EXPECT_FALSE(criar_pasta_privada(dados));
  EXPECT_EQ(modo_de(dados), 0700);
  std::ofstream(d / "arquivo") << "x";
  EXPECT_TRUE(criar_pasta_privada(d / "arquivo"));
  fs::create_symlink(dados, d / "ligacao");
  ::chmod(dados.c_str(), 0755);
  EXPECT_FALSE(criar_pasta_privada(d / "ligacao"));
  EXPECT_EQ(modo_de(dados), 0700);
}

TEST(TempSiblingPath, LongNamesSave) {
  const TempDir d("tvk-salvar");
  std::string nome(251, 'n');
  nome += ".pdf";
  ASSERT_EQ(nome.size(), 255u);
  const fs::path tmp = caminho_temporario(d / nome);
  EXPECT_LE(tmp.filename().string().size(), 255u);
  EXPECT_TRUE(tmp.filename().string().ends_with(".tolvanesk-salvando"));
  ASSERT_TRUE(temp_sibling_path(d / nome, b("longo")));
  EXPECT_EQ(conteudo(d / nome), "longo");
  EXPECT_EQ(entradas(d.path()), 1u);
  // Cut at a character boundary: 85 three-byte characters are 255 bytes.
  std::string cjk;
  for (int i = 0; i < 85; ++i) cjk += "\xe6\x96\x87";
  const std::string curto = caminho_temporario(d / cjk).filename().string();
  EXPECT_LE(curto.size(), 255u);
  const std::string prefixo = curto.substr(0, curto.size() - std::string(".tolvanesk-salvando").size() - 9);
  EXPECT_EQ(prefixo.size() % 3, 0u);
  EXPECT_EQ(curto[prefixo.size()], '-');
  // Two long names that share their prefix have different siblings.
  EXPECT_NE(caminho_temporario(d / (std::string(240, 'a') + "1.pdf")), caminho_temporario(d / (std::string(240, 'a') + "2.pdf")));
  ASSERT_TRUE(temp_sibling_path(d / cjk, b("文")));
  EXPECT_EQ(conteudo(d / cjk), "文");
}

// The tool's system calls, seen by strace: the sibling is created with
// O_EXCL|O_NOFOLLOW, flushed, renamed, and the folder flushed after.
TEST(TolvaneskSalvar, SystemCallsInOrder) {
  TOLVANESK_REQUIRE_PROGRAM("strace");
  const TempDir d("tvk-strace");
  std::ofstream(d / "in") << "%PDF-1.7 conteúdo";
  const std::string salvar = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-salvar";
  // LeakSanitizer cannot run under ptrace.
  const auto r = base_testing::run_command("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat,fsync,rename,renameat2 " + salvar + " " +
                                           (d / "out.pdf").string() + " < " + (d / "in").string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(conteudo(d / "out.pdf"), "%PDF-1.7 conteúdo");
  const std::string tmp = (d / "out.pdf.tolvanesk-salvando").string();
  const std::size_t criar = r.output.find("openat(AT_FDCWD, \"" + tmp + "\", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600)");
  ASSERT_NE(criar, std::string::npos) << r.output;
  const std::size_t fsync_do_arquivo = r.output.find("fsync(", criar);
  ASSERT_NE(fsync_do_arquivo, std::string::npos) << r.output;
  std::size_t renomear = r.output.find("rename(\"" + tmp + "\"", fsync_do_arquivo);
  if (renomear == std::string::npos) renomear = r.output.find("renameat2(AT_FDCWD, \"" + tmp + "\"", fsync_do_arquivo);
  ASSERT_NE(renomear, std::string::npos) << r.output;
  const std::size_t pasta = r.output.find("openat(AT_FDCWD, \"" + d.path().string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)", renomear);
  ASSERT_NE(pasta, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("fsync(", pasta), std::string::npos) << r.output;
  // A failure: its text, exit 2.
  const auto falha = base_testing::run_command(salvar + " " + (d / "nao" / "x.pdf").string() + " < /dev/null");
  EXPECT_EQ(falha.status, 2);
  EXPECT_EQ(falha.output, "Não deu para salvar: o arquivo ou a pasta não existe\n");
  EXPECT_EQ(base_testing::run_command(salvar).status, 64);
}

TEST(TravasDeSalvamento, OneTargetAtATime) {
  TravasDeSalvamento travas;
  const TempDir d("tvk-travas");
  std::atomic<int> dentro{0};
  std::atomic<bool> juntos{false};
  auto guarda = std::make_optional(travas.travar(d / "a.pdf"));
  // Another target is free meanwhile; the same target, written another way,
  // is not.
  std::atomic<bool> outro{false}, mesmo{false};
  std::thread t1([&] {
    const auto g = travas.travar(d / "b.pdf");
    outro = true;
  });
  std::thread t2([&] {
    const auto g = travas.travar(d.path() / "." / "a.pdf");
    mesmo = true;
  });
  t1.join();
  EXPECT_TRUE(outro);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(mesmo);
  guarda.reset();
  t2.join();
  EXPECT_TRUE(mesmo);
  // Many saves of one file never overlap, and the file ends whole.
  std::vector<std::thread> ts;
  const std::string grande(1 << 20, 'g');
  for (int i = 0; i < 6; ++i) {
    ts.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        const auto g = travas.travar(d / "c.pdf");
        if (dentro.fetch_add(1) != 0) juntos = true;
        const std::string texto = std::string(1, static_cast<char>('0' + i)) + grande;
        EXPECT_TRUE(temp_sibling_path(d / "c.pdf", b(texto)));
        dentro.fetch_sub(1);
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_FALSE(juntos);
  EXPECT_EQ(fs::file_size(d / "c.pdf"), grande.size() + 1);
  EXPECT_FALSE(fs::exists(caminho_temporario(d / "c.pdf")));
}

TEST(LerArquivoLimitado, LimitsAndKinds) {
  const TempDir d("tvk-ler");
  const std::uint64_t limite = 209715200;
  // Sparse files of exactly the limit and one byte more.
  for (const std::uint64_t tamanho : {limite, limite + 1}) {
    const fs::path p = d / ("esparso-" + std::to_string(tamanho));
    {
      std::ofstream(p) << "%PDF-1.7";
    }
    fs::resize_file(p, tamanho);
    auto r = ler_arquivo_limitado(p, limite);
    if (tamanho == limite) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->size(), limite);
      EXPECT_EQ(std::string(r->begin(), r->begin() + 8), "%PDF-1.7");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().tipo, FalhaDeLeitura::Tipo::Grande);
    }
  }
  auto r = ler_arquivo_limitado(d / "nada", limite);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "o arquivo ou a pasta não existe");
  r = ler_arquivo_limitado(d.path(), limite);
  EXPECT_EQ(r.error().texto, "é uma pasta, não um arquivo");
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  r = ler_arquivo_limitado(d / "fifo", limite);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "não é um arquivo comum");
  // Nor is a device read, however much it would give.
  r = ler_arquivo_limitado("/dev/zero", limite);
  EXPECT_EQ(r.error().texto, "não é um arquivo comum");
  std::ofstream(d / "pequeno") << "12345";
  EXPECT_EQ(ler_arquivo_limitado(d / "pequeno", 5)->size(), 5u);
  EXPECT_EQ(ler_arquivo_limitado(d / "pequeno", 4).error().tipo, FalhaDeLeitura::Tipo::Grande);
}

}  // namespace
