// recentes.json as any program may have left it: the reader gives a list or
// nothing, never a list the text does not hold, and what it writes back reads
// back the same.
#include "tolvanesk-shell/recentes.hpp"
#include "fuzz_check.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  const std::vector<tolvanesk::shell::Recente> lista = tolvanesk::shell::ler_recentes(texto);
  if (lista.empty()) return 0;
  // A list came only from a JSON array of as many entries.
  const nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
  check(j.is_array() && j.size() == lista.size());
  if (auto escrito = tolvanesk::shell::escrever_recentes(lista)) {
    check(tolvanesk::shell::ler_recentes(*escrito) == lista);
  }
  (void)tolvanesk::shell::resposta_de_recentes(lista);
  return 0;
}
