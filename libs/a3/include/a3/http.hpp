#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP exchange over libcurl with the settings its caller chooses. Only
// https is spoken, and plain http only to this machine (127.0.0.1,
// localhost, [::1]) when the caller allows it; server certificates are
// checked against the roots built into the program (Debian's ca-certificates
// at build time) and any extra PEM the caller trusts, never the machine's
// store. Answers of every status are answers.
namespace tolvanesk::a3 {

struct ClienteHttp {
  // The whole call, from connecting to the end of the body.
  std::chrono::milliseconds limite{std::chrono::seconds(40)};
  std::string user_agent;
  // Bodies longer than this are cut off and flagged (`corpo_excedeu`).
  std::uint64_t corpo_maximo = 10u << 20;
  // How many redirects are followed (each checked like the first address);
  // 0 answers a 3xx as it came, and so does the answer past the last one.
  // A redirect from https to plain http is refused; one to another origin
  // (scheme, host or port) carries only Accept, Accept-Language,
  // Content-Type and Content-Language of the request's headers.
  int redirecionamentos = 0;
  // Plain http to this machine.
  bool http_na_maquina = false;
  // PEM certificates trusted beside the built-in roots (tests only).
  std::string certificados_extra;
  // A stop request ends the call at once ("interrompido").
  std::stop_token parada;
};

struct PedidoHttp {
  std::string metodo = "POST";
  std::string endereco;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
};

struct RespostaHttp {
  long status = 0;
  std::string corpo;
  bool corpo_excedeu = false;
};

// What the header lines of one answer said so far, read a line at a time
// as the transfer hands them over: a status line ("HTTP/" and a code of up
// to three digits) starts a new answer and forgets the length; a
// Content-Length of digits (spaces and tabs around them) sets the announced
// length, anything else in it, or a number past 64 bits, leaves it unknown.
struct CabecalhoDaResposta {
  long status = 0;
  std::optional<std::uint64_t> total;
};
void ler_linha_do_cabecalho(CabecalhoDaResposta& r, std::string_view linha);

// Whether the client may call this address: https, or http to this machine
// when allowed. The refusal names the fault.
std::expected<void, std::string> endereco_permitido(const ClienteHttp& cliente, std::string_view endereco);

// Sends the request; a transport failure (no answer, TLS, time limit, an
// address the client refuses) is the client's text.
std::expected<RespostaHttp, std::string> enviar(const ClienteHttp& cliente, const PedidoHttp& pedido);

// A GET whose body goes piece by piece to `pedaco` (the piece and the total
// length when the server announced one); `pedaco` answers false to stop,
// which is a failure ("interrompido"). Answers the final status; bodies
// beyond `corpo_maximo` fail.
using AoReceber = std::function<bool(std::span<const std::uint8_t>, std::optional<std::uint64_t>)>;
std::expected<long, std::string> receber(const ClienteHttp& cliente, const std::string& endereco,
                                         const AoReceber& pedaco);

// The JSON text of a request body: two spaces per level, keys in ascending
// byte order, only the needed escapes, no final line break.
std::string json_indentado(const nlohmann::json& valor);

// POSTs the value as the body (indented form), adding Content-Type
// "application/json; charset=utf-8" unless the request carries one.
std::expected<RespostaHttp, std::string> http_post_json(const ClienteHttp& cliente, PedidoHttp pedido,
                                                        const nlohmann::json& valor);

// The failure of a call to the site's API.
struct ErroDoServidor {
  enum class Tipo : std::uint8_t { Rede, Recusou };
  Tipo tipo = Tipo::Rede;
  std::string texto;        // Rede: the client's text; Recusou: the message
  std::uint16_t status = 0;  // Recusou

  // "sem conexão com o Tolvanesk: " text, or
  // "o servidor recusou a conexão (" status "): " message.
  std::string mensagem() const;
};

// The API's address: the site's origin and "/api", which must be https, or
// http to 127.0.0.1, localhost or [::1]; otherwise "o endereço do servidor é
// válido" (a fault of the build's settings).
std::expected<std::string, std::string> a3_api_base(std::string_view origem_do_site);

}  // namespace tolvanesk::a3
