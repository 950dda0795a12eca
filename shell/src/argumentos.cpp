#include "tolvanesk-shell/aplicacao.hpp"

#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include <algorithm>
#include <cstring>

namespace tolvanesk::shell {

namespace {

bool esquema_do_programa(std::string_view texto) {
  auto e = Endereco::ler(texto);
  return e && e->esquema == "tolvanesk";
}

}  // namespace

bool argumento_e_link(std::string_view argumento) {
  // Every way a launch's argument is read as a link: the raw prefix a later
  // launch looks for, and the address reader (which drops spaces, controls,
  // tabs and line breaks and reads the scheme in any case), on the text as
  // given and trimmed.
  return argumento.starts_with("tolvanesk:") || esquema_do_programa(argumento) ||
         esquema_do_programa(aparar(argumento));
}

ArgumentosDoProcesso tomar_argumentos(int argc, char** argv) {
  ArgumentosDoProcesso a;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    a.todos.emplace_back(argv[i]);
    if (i > 0 && argumento_e_link(a.todos.back())) {
      // Only the characters: each string keeps its length and its end, so
      // the area the kernel shows keeps its layout.
      std::fill_n(argv[i], std::strlen(argv[i]), 'x');
    } else {
      a.para_reiniciar.push_back(a.todos.back());
    }
  }
  return a;
}

}  // namespace tolvanesk::shell
