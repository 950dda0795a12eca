// Prints the content security policy that the shell sends with every local
// page, for the browser tests that serve the built front end under it.
#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include <cstdio>

int main() {
  std::fputs(tolvanesk::app::politica_de_conteudo().c_str(), stdout);
  return 0;
}
