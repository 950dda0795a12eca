// tolvanesk-salvar ALVO: writes its standard input to ALVO the way the
// program saves the files the user opens again (a temporary sibling,
// flushed, renamed over the target). A failure prints its text and exits 2.
#include "tolvanesk-shell/arquivos.hpp"

#include "base/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  constexpr const char* uso = "uso: tolvanesk-salvar ALVO < BYTES\n";
  if (auto resposta = base::answer_usage(argc, argv, uso)) return *resposta;
  if (argc != 2) {
    std::fputs(uso, stderr);
    return 64;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "Não deu para ler a entrada: %s\n", std::strerror(errno));
      return 2;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (auto ok = tolvanesk::shell::temp_sibling_path(argv[1], bytes); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    return 2;
  }
  return 0;
}
