// The window state file as start-up reads it: whatever the file holds, a size
// is within its bounds, a position comes only with a size, and the state
// written back from what was read reads back the same.
#include "tolvanesk-shell/estado.hpp"
#include "fuzz_check.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool dentro(int v) { return v >= -100000 && v <= 100000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  using namespace tolvanesk::shell;
  const EstadoDaJanela e = ler_estado_da_janela(std::string_view(reinterpret_cast<const char*>(data), size));
  if (e.tamanho) check(e.tamanho->first >= 420 && e.tamanho->second >= 560 && dentro(e.tamanho->first) && dentro(e.tamanho->second));
  if (e.posicao) check(e.tamanho.has_value() && dentro(e.posicao->first) && dentro(e.posicao->second));
  nlohmann::ordered_json escrito = {{"maximizada", e.maximizada}};
  if (e.tamanho) {
    escrito["largura"] = e.tamanho->first;
    escrito["altura"] = e.tamanho->second;
  }
  if (e.posicao) {
    escrito["x"] = e.posicao->first;
    escrito["y"] = e.posicao->second;
  }
  check(ler_estado_da_janela(escrito.dump()) == e);
  return 0;
}
