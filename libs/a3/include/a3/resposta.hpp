#pragma once

#include "a3/http.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// What one call to the panel's API came back with: the reply's JSON value
// or why there is none.
namespace tolvanesk::a3 {

// A reply's JSON value as it was read. Objects keep their members in the
// order of the text, a member given twice included (the record readers
// refuse it), which a parsed map would lose.
using JsonLido = nlohmann::ordered_json;

struct ErroDaApi {
  enum class Tipo : std::uint8_t {
    PedidoSumiu,  // 404 or 410
    Conflito,     // 409
    Recusado,     // any other status outside 200 to 299
    SemConexao,   // no reply, or a reply that is not the expected record
  };
  Tipo tipo = Tipo::SemConexao;
  std::string mensagem;
  std::uint16_t status = 0;  // Recusado

  friend bool operator==(const ErroDaApi&, const ErroDaApi&) = default;
};

// The body's text as JSON with every member kept; null for an empty body,
// text that is not one JSON document, or a body that was cut off.
JsonLido ler_corpo_json(std::string_view corpo);

// The outcome of one call (the reply, or the client's text) as the reply's
// JSON value (2xx) or the API's failure.
std::expected<JsonLido, ErroDaApi> ler_resposta(std::expected<RespostaHttp, std::string> resposta);

// The text without the NUL and space characters at both ends (the padded
// text fields of PKCS#11).
std::string trim_padded_text(std::string_view texto);

}  // namespace tolvanesk::a3
