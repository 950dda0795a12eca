/*
 * Talks to the HTTP API behind one signing order and turns the outcomes into states for the
 * window. Calls to the order meet in chamar, which builds the address and headers, picks the way
 * out to the network and hands the reply to ler_resposta; the public methods then read the JSON as
 * a Vista or a Fim and pass errors on unchanged. The free functions at the end keep no state: they
 * take a window state by value and return it altered.
 */
#include "a3/painel.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

namespace tolvanesk::a3 {

// The pid is written in decimal and the time in hexadecimal: pid 42 with 255 nanoseconds gives
// "app-42-ff".
std::string formar_instancia(long pid, std::uint64_t nanos) {
  return fmt::format("app-{}-{:x}", pid, nanos);
}

std::string instancia_nova() {
  const auto desde = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(desde).count();
  // A clock set before 1970 gives a negative count, which the cast alone would wrap to a huge
  // number; it becomes 0 instead.
  return formar_instancia(static_cast<long>(::getpid()), ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

// Starts from a fresh ClienteHttp and takes only certificados_extra and parada from base, so other
// settings made on base do not reach these calls.
ClienteHttp agente_do_painel(std::string_view versao, std::string_view endereco_da_api,
                             const ClienteHttp& base) {
  ClienteHttp c;
  c.limite = std::chrono::seconds(40);
  c.user_agent = "Tolvanesk-app/" + std::string(versao) + " (A3)";
  // 10u << 20 is 10,485,760 bytes.
  c.corpo_maximo = 10u << 20;
  c.redirecionamentos = 0;
  c.http_na_maquina = endereco_da_api.starts_with("http://");
  c.certificados_extra = base.certificados_extra;
  c.parada = base.parada;
  return c;
}

ClienteDoPainel::ClienteDoPainel(std::string endereco_da_api, LinkDoPedido link,
                                 std::string instancia, ClienteHttp agente, TransporteHttp transporte)
    : endereco_da_api_(std::move(endereco_da_api)),
      link_(std::move(link)),
      instancia_(std::move(instancia)),
      agente_(std::move(agente)),
      transporte_(std::move(transporte)) {}

std::string ClienteDoPainel::endereco_do_pedido(std::string_view sufixo) const {
  // Trailing slashes go first, so "x//" with pedido "7" and sufixo "/evento" gives
  // "x/a3/pedidos/7/evento" and not a path with empty segments.
  std::string_view base = endereco_da_api_;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string s(base);
  s += "/a3/pedidos/";
  s += link_.pedido;
  s += sufixo;
  return s;
}

// A null corpo means a request without a body. A non-null one is only borrowed and must live until
// the call returns.
std::expected<JsonLido, ErroDaApi> ClienteDoPainel::chamar(const char* metodo, std::string_view sufixo,
                                                          const nlohmann::json* corpo) const {
  PedidoHttp p;
  p.metodo = metodo;
  p.endereco = endereco_do_pedido(sufixo);
  p.cabecalhos = {{"X-A3-Segredo", link_.segredo}, {"X-A3-Instancia", instancia_}};
  // An injected transport receives the finished request, so the content type and the serialised
  // body are set here; on the other path http_post_json gets the JSON separately.
  if (transporte_) {
    if (corpo != nullptr) {
      p.cabecalhos.emplace_back("Content-Type", "application/json; charset=utf-8");
      p.corpo = json_indentado(*corpo);
    }
    return ler_resposta(transporte_(p));
  }
  if (corpo != nullptr) return ler_resposta(http_post_json(agente_, std::move(p), *corpo));
  return ler_resposta(enviar(agente_, p));
}

std::expected<Vista, ErroDaApi> ClienteDoPainel::buscar_pedido() const {
  auto r = chamar("GET", "", nullptr);
  if (!r) return std::unexpected(std::move(r.error()));
  return ler_vista(std::move(*r));
}

std::expected<Vista, ErroDaApi> ClienteDoPainel::enviar_certificados(const VarreduraDeTokens& v) const {
  const nlohmann::json corpo = corpo_certificados(v);
  auto r = chamar("POST", "/certificados", &corpo);
  if (!r) return std::unexpected(std::move(r.error()));
  return ler_vista(std::move(*r));
}

std::expected<Fim, ErroDaApi> ClienteDoPainel::enviar_assinatura(
    std::string_view certificado, std::span<const std::uint8_t> assinatura) const {
  const nlohmann::json corpo = corpo_assinatura(assinatura, certificado);
  auto r = chamar("POST", "/assinatura", &corpo);
  if (!r) return std::unexpected(std::move(r.error()));
  return ler_fim(std::move(*r));
}

std::expected<Vista, ErroDaApi> ClienteDoPainel::enviar_evento(const Evento& e) const {
  const nlohmann::json corpo = corpo_evento(e);
  auto r = chamar("POST", "/evento", &corpo);
  if (!r) return std::unexpected(std::move(r.error()));
  return ler_vista(std::move(*r));
}

// Only SemConexao leaves the switch, to get the connection prefix before its message; the other
// kinds carry e.mensagem as it came.
Resultado resultado_do_erro(const ErroDaApi& e) {
  using T = ErroDaApi::Tipo;
  switch (e.tipo) {
    case T::PedidoSumiu:
    case T::Conflito:
      return {Resultado::Tipo::Acabou, e.mensagem};
    case T::Recusado:
      return {Resultado::Tipo::Erro, e.mensagem};
    case T::SemConexao:
      break;
  }
  return {Resultado::Tipo::Erro, "sem conexão com o Tolvanesk: " + e.mensagem};
}

EstadoDaJanela com_etapa(EstadoDaJanela e, std::string etapa) {
  e.etapa = std::move(etapa);
  return e;
}

EstadoDaJanela estado_da_varredura(EstadoDaJanela e, const VarreduraDeTokens& v) {
  using S = VarreduraDeTokens::Situacao;
  switch (v.situacao) {
    case S::NadaEncontrado:
      e.etapa = "sem-token";
      break;
    case S::CertificadosEncontrados:
      e.etapa = "na-pagina";
      // Only the first certificate names the device. With an empty list the device already in e
      // stays.
      if (!v.certificados.empty()) e.dispositivo = v.certificados.front().dispositivo;
      break;
    case S::SemDriver:
      e.etapa = "sem-driver";
      e.dispositivo = v.dispositivo_sem_driver;
      break;
  }
  return e;
}

EstadoDaJanela estado_final(EstadoDaJanela e, const Resultado& r) {
  using T = Resultado::Tipo;
  switch (r.tipo) {
    case T::Assinado:
      e.etapa = "pronto";
      break;
    case T::Bloqueado:
      e.etapa = "bloqueado";
      break;
    case T::Cancelado:
      e.etapa = "cancelado";
      break;
    // Both kinds look the same in the window, and they alone replace mensagem; the other outcomes
    // keep the text e came with.
    case T::Acabou:
    case T::Erro:
      e.etapa = "erro";
      e.mensagem = r.texto;
      break;
  }
  return e;
}

// Returns a copy, so the result stays valid after the object behind t is gone.
std::optional<TokenEncontrado> copiar_token(const TokenEncontrado* t) {
  if (t == nullptr) return std::nullopt;
  return *t;
}

}  // namespace tolvanesk::a3
