// The stored session's readers: sessao.json and the API's answer, the store
// command's argument, and the token's validity test.
#include "tolvanesk-shell/entrar.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanesk::shell;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  if (auto s = ler_sessao_guardada_texto(texto)) {
    // What is written reads back as the same session.
    auto de_novo = ler_sessao_guardada_texto(sessao_compacta(*s));
    if (!de_novo || !(*de_novo == *s)) __builtin_trap();
    (void)ler_sessao_guardada(*s, 1700000000);
  }
  (void)ler_argumento_sessao(texto);
  // The whole input as a token.
  (void)ler_sessao_guardada(SessaoGuardada{std::string(texto), nlohmann::ordered_json::object()}, 0);
  return 0;
}
