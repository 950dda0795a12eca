// The test override of the update address (TOLVANESK_ATUALIZACAO_URL): the
// first byte says whether the variable is set and whether the settings are
// an object. Only an http(s) address of this machine replaces the endpoint,
// plain http allowed exactly for http, and the settings are otherwise left
// as they were.
#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/inicio.hpp"
#include "fuzz_check.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Four decimal numbers, the first 127.
bool ipv4_da_maquina(const std::string& h) {
  int partes = 1;
  for (char c : h) {
    if (c == '.') {
      ++partes;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return partes == 4 && h.starts_with("127.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  using namespace tolvanesk::shell;
  const std::optional<std::string> valor =
      (data[0] & 1) != 0 ? std::nullopt : std::optional<std::string>(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const nlohmann::json antes = (data[0] & 2) != 0
                                   ? nlohmann::json(nullptr)
                                   : nlohmann::json{{"endpoints", {"https://versoes.exemplo/desktop/latest/latest.json"}}, {"pubkey", "x"}};
  nlohmann::json atualizador = antes;
  const std::string log = aplicar_endereco_de_atualizacao(atualizador, valor);
  if (!valor) check(log.empty());
  if (atualizador == antes) return 0;
  // Changed: one endpoint, an http(s) address of this machine.
  check(atualizador.is_object() && atualizador["pubkey"] == "x");
  check(atualizador["endpoints"].is_array() && atualizador["endpoints"].size() == 1);
  const std::string e = atualizador["endpoints"][0].get<std::string>();
  check(log == "[tolvanesk] atualização: manifesto de teste em " + e + "\n");
  const auto lido = Endereco::ler(e);
  check(lido && lido->tem_host && (lido->esquema == "http" || lido->esquema == "https"));
  check(lido->host == "localhost" || ipv4_da_maquina(lido->host) || lido->host == "::1");
  check(atualizador["dangerousInsecureTransportProtocol"] == (lido->esquema == "http"));
  return 0;
}
