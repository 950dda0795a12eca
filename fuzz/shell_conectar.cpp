// A tolvanesk://conectar link: the link kinds, the link's form and its query.
#include "tolvanesk-shell/entrar.hpp"
#include "tolvanesk-shell/links.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  (void)tolvanesk::shell::tipo_de_link(texto);
  (void)tolvanesk::shell::conectar_bem_formado(texto);
  if (auto l = tolvanesk::shell::ler_consulta_conectar(texto)) {
    if (l->codigo.size() != 43 || l->estado.size() < 16 || l->estado.size() > 128) __builtin_trap();
  }
  return 0;
}
