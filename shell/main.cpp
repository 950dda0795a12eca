#include "tolvanesk-shell/aplicacao.hpp"

#include "base/command_line.hpp"

int main(int argc, char** argv) {
  // The program takes PDF files and tolvanesk:// links; everything after
  // "--" is a file, whatever its name.
  // --gapplication-service is how the bus starts it for a D-Bus activated
  // desktop entry, which then hands the link over the bus.
  constexpr const char* uso =
      "uso: tolvanesk [ARQUIVO.pdf...] [tolvanesk://...]\n"
      "  abre o Tolvanesk com os PDFs no editor, ou segue o link\n";
  if (auto resposta = base::answer_usage(argc, argv, uso, {{"--gapplication-service"}}))
    return *resposta;
  return tolvanesk::shell::run(argc, argv);
}
