// Prints the content security policy that the shell sends with every local
// page, for the browser tests that serve the built front end under it.
#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include "base/command_line.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (auto resposta = base::answer_usage(argc, argv,
                                         "uso: tolvanesk-politica-de-conteudo\n  escreve a "
                                         "política de conteúdo das páginas locais\n")) {
    return *resposta;
  }
  std::fputs(tolvanesk::app::politica_de_conteudo().c_str(), stdout);
  return 0;
}
