#pragma once

#include "a3/estado.hpp"
#include "a3/http.hpp"
#include "a3/painel.hpp"
#include "a3/pkcs11.hpp"
#include "a3/varredura.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// One signing request of the web panel, from the accepted link to its
// outcome, and the token window's side of it.
namespace tolvanesk::a3 {

// The token window as the run and the commands see it; the shell's is a
// GTK window, the tests' a fake.
class JanelaDoToken {
 public:
  virtual ~JanelaDoToken() = default;
  // Shows and focuses the window, building it when there is none; the
  // failure's text when it could not be built.
  virtual std::expected<void, std::string> mostrar_ou_criar() = 0;
  // Closes it when it exists; a failure is ignored.
  virtual void fechar() = 0;
  virtual bool existe() = 0;
};

// Everything a run reaches: the shared record, the window, the clock, the
// panel's address and the token settings.
struct ContextoDoA3 {
  std::shared_ptr<A3> a3;
  std::shared_ptr<JanelaDoToken> janela;
  std::shared_ptr<Relogio> relogio;
  std::string versao;
  // The panel API's base (a3_api_base's answer).
  std::string endereco_da_api;
  // Trust beside the built-in roots and the stop token of every call.
  ClienteHttp cliente;
  // The modules tried; bibliotecas_candidatas() when empty.
  std::function<std::vector<BibliotecaDoToken>()> bibliotecas;
  OpcoesDaVarredura varredura;
  // Where log lines go (without their line break); standard error when
  // empty.
  std::function<void(const std::string&)> registrar;
  // Ends sleeps, the PIN wait and calls at quit.
  std::stop_token parada;
  // Starts `corpo` on a thread of its own; the reason when it could not.
  // A detached std::thread when empty.
  std::function<std::expected<void, std::string>(std::function<void()> corpo)> iniciar_fio;
  // The seconds since the epoch at which certificates are read; the clock
  // when empty.
  std::function<std::int64_t()> agora_unix;
  // Stand-ins of the fuzz target, when set: the panel's HTTP exchange, the
  // token scan and the signing on the token.
  TransporteHttp transporte;
  std::function<VarreduraDeTokens()> varrer;
  std::function<std::expected<std::vector<std::uint8_t>, ErroDoToken>(
      const ChaveNoToken&, PinSecreto, std::span<const std::uint8_t>, bool)>
      assinar;
  // The check of the token before the PIN is asked
  // (conferir_certificado_no_token when empty).
  std::function<std::expected<void, ErroDoToken>(const ChaveNoToken&,
                                                 std::span<const std::uint8_t>)>
      conferir;
};

// Constants of the run.
inline constexpr std::chrono::nanoseconds intervalo_do_pedido{1'500'000'000};
inline constexpr std::chrono::seconds limite_do_pedido{660};
inline constexpr int falhas_toleradas = 5;
inline constexpr std::chrono::seconds pausa_depois_de_assinado{3};
// The shortest PIN wait: a window that never opened cannot hold the request.
inline constexpr std::chrono::seconds espera_minima_do_pin{120};

// The texts of the run.
inline constexpr const char* texto_codigo_diferente =
    "O código deste pedido não confere com o da página. Comece de novo pela página.";
inline constexpr const char* texto_tempo_acabou =
    "O tempo para assinar com o token acabou. Comece de novo pela página.";
inline constexpr const char* texto_pagina_com_erro = "A página encerrou o pedido com um erro.";
inline constexpr const char* texto_pedido_mudou =
    "A página respondeu com outro código ou outro documento do que os deste pedido. Nada foi "
    "assinado. "
    "Comece de novo pela página.";
inline constexpr const char* texto_formato_desconhecido =
    "O servidor mandou os dados a assinar num formato que o app não conhece.";
inline constexpr const char* texto_assinatura_recusada = "O servidor não aceitou a assinatura.";
inline constexpr const char* texto_nao_sao_atributos =
    "O servidor pediu para assinar algo que não é uma assinatura de documento. Nada foi assinado.";
inline constexpr const char* texto_token_de_outra_pessoa =
    "O certificado deste token é de outra pessoa: o CPF não é o que o pedido espera. Nada foi assinado.";
// A wrong PIN typed on the reader's own keypad ends the request: the run
// cannot tell a new try from the reader's from a repeat of its own.
inline constexpr const char* texto_pin_do_leitor_errado =
    "O token recusou o PIN digitado no teclado do leitor. Comece de novo pela página.";
inline constexpr const char* texto_ultima_tentativa =
    " Na próxima tentativa errada o PIN será bloqueado.";
inline constexpr const char* texto_chave_de_outro_certificado =
    "A chave do token não é a do certificado escolhido. A assinatura não foi enviada.";

inline constexpr const char* texto_certificado_ainda_nao_vale =
    "O certificado escolhido ainda não começou a valer (confira a data e a hora do computador). "
    "Nada foi assinado.";
inline constexpr const char* texto_certificado_vencido =
    "O certificado escolhido está vencido: uma assinatura feita com ele não seria aceita. Nada foi assinado.";
inline constexpr const char* texto_certificado_sem_uso_de_assinatura =
    "O certificado escolhido não permite assinatura digital: uma assinatura feita com ele não seria aceita. "
    "Nada foi assinado.";
inline constexpr const char* texto_certificado_sem_finalidade =
    "O certificado escolhido não foi emitido para assinar documentos: uma assinatura feita com ele não "
    "seria aceita. Nada foi assinado.";

inline constexpr const char* texto_anterior_espera_o_token =
    "A assinatura anterior ainda espera pelo token, e este pedido não foi aberto. Espere ela "
    "terminar, ou feche o Tolvanesk e abra de novo, e comece de novo pela página.";
// How long a later link waits for the token lock before it takes the
// earlier run for one stuck in a call of the token's module.
inline constexpr std::chrono::seconds prazo_do_token_livre{1};

void registrar(const ContextoDoA3& c, const std::string& linha);

// Replaces the window state and then makes the window visible.
void publicar_janela(const ContextoDoA3& c, EstadoDaJanela e);
// Shows (or builds) the window unless the request was cancelled.
void janela_do_token(const ContextoDoA3& c);

// Claims the request for a parsed link and starts its run on a thread of
// its own. A link that comes while a run is in progress shows the window
// again; where that run may be stuck in a call of the token's module (the
// person gave up on it, or the link is another request's and the token lock
// stays taken) the window tells that the earlier signing still waits on the
// token and this request was not opened.
void iniciar_pedido(std::shared_ptr<const ContextoDoA3> c, LinkDoPedido link);

// Runs one request to its end on the calling thread and answers its outcome
// (already logged, the record released).
Resultado a3_fluxo(const ContextoDoA3& c, const LinkDoPedido& link);

// Publishes the PIN state and waits for the window's answer until `limite`.
std::optional<PinSecreto> esperar_pin(const ContextoDoA3& c, const EstadoDaJanela& e,
                                      Relogio::Instante limite);

}  // namespace tolvanesk::a3
