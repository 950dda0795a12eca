#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// When the panel cannot reach the site: which failed loads mean that, and the
// local page shown in its place.
namespace tolvanesk::shell {

enum class FalhaDoPainel : std::uint8_t { Rede, Tls };

// The local page's path.
inline constexpr std::string_view caminho_sem_conexao = "/app/sem-conexao";

// The local page for a failed load of `endereco`: its path with the address
// to try again (`endereco`) and, for a certificate fault, `motivo=tls`.
std::string endereco_sem_conexao(std::string_view endereco, FalhaDoPainel falha);

// Whether a failed load is one the panel answers with the local page: every
// failure of the network or of TLS, not a cancelled load (a new navigation,
// a policy decision, a download) nor one the engine's plugins take.
// `dominio` is the error's quark name ("WebKitNetworkError", "g-io-error-quark", …).
bool eh_falta_de_conexao(std::string_view dominio, int codigo);

}  // namespace tolvanesk::shell
