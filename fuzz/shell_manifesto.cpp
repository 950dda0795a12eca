// The update manifest, its notes and date, and version texts.
#include "tolvanesk-shell/atualizacao.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Feeds the same bytes to the manifest reader and to the version reader, and traps if an update is
// offered that is not newer than a fixed current version.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanesk::shell;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  static const VersaoSemantica atual = *ler_versao("1.0.6");
  if (auto m = ler_manifesto(texto, atual); m && *m) {
    (void)notas_da_atualizacao(**m);
    (void)data_da_atualizacao(**m);
    auto v = ler_versao((*m)->versao);
    // Equality traps too: with 1.0.6 as current, an offered 1.0.6 fails and 1.0.7 passes.
    if (!v || comparar_versoes(*v, atual) <= 0) __builtin_trap();
  }
  if (auto v = ler_versao(texto)) {
    if (comparar_versoes(*v, *v) != 0) __builtin_trap();
  }
  return 0;
}
