/*
 * Checks that tomar_argumentos overwrites links in the process's own argument memory while its
 * result keeps them, first in a real launch and then on an argument area built by hand. For the
 * launch, the test binary starts itself again with an environment variable set. A constructor sees
 * the variable before main, writes what the kernel shows and both lists to a file, and exits
 * before any test runs. The parent waits for that exit and compares the file.
 */
#include "tolvanesk-shell/aplicacao.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/temp_dir.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::shell;

// como_lancamento may run before this global is built, so it must take the link from argv and not
// from here.
const std::string link_a3 =
    "tolvanesk://assinar-a3?pedido=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
    "&segredo=abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234&codigo=1234";

// Each string ends in a NUL, as in the kernel's layout, so an empty argument still leaves its
// mark.
std::string juntos(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += a + '\0';
  return s;
}

void escrever_tudo(int fd, const std::string& s) {
  // write may take fewer bytes than asked, so it goes on from where it stopped.
  for (std::size_t feito = 0; feito < s.size();) {
    const ssize_t n = ::write(fd, s.data() + feito, s.size() - feito);
    if (n <= 0) ::_exit(3);
    feito += static_cast<std::size_t>(n);
  }
}

// Run again by the test below as a launch of its own: takes the process's
// real arguments, as the kernel holds them, before the tests start, and
// writes what /proc/self/cmdline shows then, and the copy.
__attribute__((constructor)) void como_lancamento(int argc, char** argv) {
  // glibc passes argc and argv to constructors. Without the variable this returns at once and the
  // ordinary test run goes on.
  const char* saida = std::getenv("TOLVANESK_TESTE_ARGUMENTOS");
  if (saida == nullptr) return;
  const ArgumentosDoProcesso a = tomar_argumentos(argc, argv);
  std::string mostrado;
  // Opened after tomar_argumentos, since the kernel reads the argument memory as it stands at that
  // moment.
  const int in = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (in < 0) ::_exit(2);
  char bloco[4096];
  for (ssize_t n; (n = ::read(in, bloco, sizeof bloco)) > 0;)
    mostrado.append(bloco, static_cast<std::size_t>(n));
  ::close(in);
  const int out = ::open(saida, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) ::_exit(2);
  escrever_tudo(out, mostrado + "|" + juntos(a.todos) + "|" + juntos(a.para_reiniciar));
  ::close(out);
  ::_exit(0);
}

TEST(ArgumentosDoProcesso, TheKernelNoLongerShowsTheLinkAndTheCopyKeepsItWhole) {
  base_testing::TempDir pasta("argumentos");
  const std::string saida = (pasta / "saida").string();
  const std::string arquivo = (pasta / "um.pdf").string();
  // The child runs this same binary through /proc/self/exe; status 127 means that the exec failed.
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    ::setenv("TOLVANESK_TESTE_ARGUMENTOS", saida.c_str(), 1);
    ::execl("/proc/self/exe", "tolvanesk", link_a3.c_str(), arquivo.c_str(), "--opcao",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(filho, &status, 0), filho);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The link is overwritten in place with as many x's as it has bytes, so the other arguments do
  // not move. The restart list drops it altogether.
  const std::string mostrado =
      juntos({"tolvanesk", std::string(link_a3.size(), 'x'), arquivo, "--opcao"});
  EXPECT_EQ(base_testing::read_file_text(saida),
            mostrado + "|" + juntos({"tolvanesk", link_a3, arquivo, "--opcao"}) + "|" +
                juntos({"tolvanesk", arquivo, "--opcao"}));
}

TEST(ArgumentosDoProcesso, EveryFormTheProgramReadsAsALinkIsWipedAndNothingElse) {
  struct Caso {
    std::string argumento;
    bool link;
  };
  // Capitals, leading blanks or control characters, and a tab inside the scheme still make a link;
  // the scheme's name later in a path, a host or another scheme's address does not.
  const std::vector<Caso> casos = {
      {link_a3, true},
      {"TOLVANESK://assinar-a3?segredo=s", true},
      {" \x01tolvanesk://conectar?c=s", true},
      {"tol\tvanesk://assinar-a3?\nsegredo=s", true},
      {"\xc2\xa0tolvanesk://abrir?tela=/documentos", true},
      {"tolvanesk:", true},
      {"/home/ana/tolvanesk:um.pdf", false},
      {"https://tolvanesk.example/assinar-a3?segredo=s", false},
      {"outro:tolvanesk://x", false},
      {"--", false},
      {"", false},
  };
  // The kernel's layout: the strings one after another, each ended by a NUL.
  std::vector<std::string> originais = {"tolvanesk://argv0"};
  // argv[0] looks like a link too, yet is expected to stay as it is.
  for (const Caso& c : casos) originais.push_back(c.argumento);
  std::string area = juntos(originais);
  std::vector<char*> argv;
  // The pointers lead into area itself, so the overwriting shows there. For "ab\0c\0" the starts
  // are 0 and 3; the next would be 5, the size, and the loop ends.
  for (std::size_t inicio = 0; inicio < area.size(); inicio = area.find('\0', inicio) + 1)
    argv.push_back(&area[inicio]);
  argv.push_back(nullptr);

  // The closing null pointer is not counted in argc.
  const ArgumentosDoProcesso a = tomar_argumentos(static_cast<int>(argv.size() - 1), argv.data());

  std::vector<std::string> mostrados = {originais[0]}, restantes = {originais[0]};
  for (const Caso& c : casos) {
    EXPECT_EQ(argumento_e_link(c.argumento), c.link) << c.argumento;
    // "tolvanesk:" becomes ten x's.
    mostrados.push_back(c.link ? std::string(c.argumento.size(), 'x') : c.argumento);
    if (!c.link) restantes.push_back(c.argumento);
  }
  // Comparing the whole area also catches a write over a NUL or a neighbouring argument.
  EXPECT_EQ(area, juntos(mostrados));
  EXPECT_EQ(a.todos, originais);
  EXPECT_EQ(a.para_reiniciar, restantes);
  // No arguments at all (a launch with an empty argv).
  char* vazio[] = {nullptr};
  EXPECT_TRUE(tomar_argumentos(0, vazio).todos.empty());
}

}  // namespace
