#pragma once

#include "a3/estado.hpp"
#include "a3/http.hpp"
#include "a3/registros.hpp"
#include "a3/resposta.hpp"
#include "a3/varredura.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The panel API client of one signing request, and the small helpers with
// which the run turns a failed call into its outcome and sets what the token
// window shows.
namespace tolvanesk::a3 {

// A parsed A3 link.
struct LinkDoPedido {
  std::string pedido;   // a UUID's text
  std::string segredo;  // 43 characters of URL-safe Base64
  std::string codigo;   // 4 digits

  friend bool operator==(const LinkDoPedido&, const LinkDoPedido&) = default;
};

// "app-", the process id, "-", the nanoseconds since the epoch in hex.
std::string formar_instancia(long pid, std::uint64_t nanos);
std::string instancia_nova();

// The client settings of the panel's calls: `base`'s trust and stop token,
// the user agent "Tolvanesk-app/" version " (A3)", 40 s per call, 10 MiB,
// no redirect followed, plain http only to this machine and only when the
// API base is http.
ClienteHttp agente_do_painel(std::string_view versao, std::string_view endereco_da_api,
                             const ClienteHttp& base);

// An HTTP exchange in place of the client's (the fuzz target's stand-in).
using TransporteHttp = std::function<std::expected<RespostaHttp, std::string>(const PedidoHttp&)>;

class ClienteDoPainel {
 public:
  ClienteDoPainel(std::string endereco_da_api, LinkDoPedido link, std::string instancia,
                  ClienteHttp agente, TransporteHttp transporte = {});

  const std::string& instancia() const { return instancia_; }
  const LinkDoPedido& link_do_pedido() const { return link_; }
  // The base without its trailing "/", "/a3/pedidos/", the request id and
  // the suffix.
  std::string endereco_do_pedido(std::string_view sufixo) const;

  std::expected<Vista, ErroDaApi> buscar_pedido() const;
  std::expected<Vista, ErroDaApi> enviar_certificados(const VarreduraDeTokens& v) const;
  std::expected<Fim, ErroDaApi> enviar_assinatura(std::string_view certificado,
                                                  std::span<const std::uint8_t> assinatura) const;
  std::expected<Vista, ErroDaApi> enviar_evento(const Evento& e) const;

 private:
  std::expected<JsonLido, ErroDaApi> chamar(const char* metodo, std::string_view sufixo,
                                           const nlohmann::json* corpo) const;

  std::string endereco_da_api_;
  LinkDoPedido link_;
  std::string instancia_;
  ClienteHttp agente_;
  TransporteHttp transporte_;
};

// PedidoSumiu and Conflito: Acabou with the text; Recusado: Erro with it;
// SemConexao: Erro "sem conexão com o Tolvanesk: " and the text.
Resultado resultado_do_erro(const ErroDaApi& e);

EstadoDaJanela com_etapa(EstadoDaJanela e, std::string etapa);
// What the window shows after a scan.
EstadoDaJanela estado_da_varredura(EstadoDaJanela e, const VarreduraDeTokens& v);
// What the window shows at the end.
EstadoDaJanela estado_final(EstadoDaJanela e, const Resultado& r);
std::optional<TokenEncontrado> copiar_token(const TokenEncontrado* t);

}  // namespace tolvanesk::a3
