// minisign key and signature texts, and a check of a small package.
#include "tolvanesk-shell/atualizacao.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanesk::shell;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  auto chave = ler_chave_minisign(texto);
  (void)ler_chave_das_configuracoes(texto);
  if (auto a = ler_assinatura_minisign(texto)) {
    const std::uint8_t pacote[] = {1, 2, 3};
    (void)verificar_bytes(pacote, *a, chave.value_or(ChaveMinisign{}), std::string("1.0.7"));
  }
  return 0;
}
