#pragma once

#include "a3/estado.hpp"
#include "a3/fluxo.hpp"
#include "a3/pkcs11.hpp"
#include "a3/varredura.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The bodies of the A3 commands of the pages and of the token window's
// destruction, over the shared record.
namespace tolvanesk::a3 {

inline constexpr const char* texto_pin_invalido = "PIN inválido";
inline constexpr const char* texto_sem_pedido_de_pin = "A janela não está pedindo o PIN agora";
inline constexpr const char* texto_pedido_acabou = "O pedido já acabou";

// The window state's JSON.
nlohmann::ordered_json a3_janela_estado(const A3& a3);

// Hands the PIN to the waiting run when `pedido` names the PIN request that
// is open (the window state's pedidoDoPin); the refusal's text otherwise (an
// answer to a request that has passed is refused like one when none is
// open). The PIN is wiped on every path that does not deliver it.
std::expected<void, std::string> a3_janela_pin(A3& a3, PinSecreto pin, std::string_view pedido);

// The PIN command's body: the PIN and the request it answers.
struct CorpoDoPin {
  PinSecreto pin;
  std::string pedido;
};

// The members "pin" and "pedidoDoPin" of a command's JSON body, the PIN read
// straight into a PinSecreto; none when the body is not an object with one
// text "pin" and one text "pedidoDoPin". The body's bytes are overwritten
// with zeros in every case.
std::optional<CorpoDoPin> pin_do_corpo(std::span<char> corpo);

// Answers a waiting PIN request with none, or else sets the cancel flag and
// closes the window.
void a3_janela_cancelar(A3& a3, JanelaDoToken* janela);

// The window's destruction: the cancel flag, and none for a waiting PIN
// request.
void janela_fechada(A3& a3);

struct OpcoesDoEstado {
  // The modules tried; bibliotecas_candidatas() when empty.
  std::function<std::vector<BibliotecaDoToken>()> bibliotecas;
  OpcoesDaVarredura varredura;
  // Seconds since the epoch; the clock when empty.
  std::function<std::int64_t()> agora_unix;
};

// A scan's token state at `agora` (seconds since the epoch).
EstadoDoToken estado_do_token(const VarreduraDeTokens& v, std::int64_t agora);

// One scan turned into the pages' token state.
EstadoDoToken a3_estado_task(const OpcoesDoEstado& o);

// The token state: from the cache while a request runs, else from a scan,
// shared with a call that finds it running. Blocks.
EstadoDoToken a3_estado(A3& a3, const OpcoesDoEstado& o);

}  // namespace tolvanesk::a3
