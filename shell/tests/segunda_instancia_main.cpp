// A later launch for the tests: the shell's own run under the identity of the
// instance that the test keeps in-process (TOLVANESK_TESTE_APP_ID).
#include "tolvanesk-shell/aplicacao.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
  tolvanesk::shell::Ajustes ajustes;
  if (const char* id = std::getenv("TOLVANESK_TESTE_APP_ID")) ajustes.id_da_aplicacao = id;
  return tolvanesk::shell::run(argc, argv, std::move(ajustes));
}
