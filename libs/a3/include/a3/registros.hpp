#pragma once

#include "a3/resposta.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The JSON records of the panel's API for one A3 signing request: those read
// from its replies and the bodies written to it.
namespace tolvanesk::a3 {

struct VarreduraDeTokens;

struct ParaAssinar {
  std::string certificado;
  std::string titular;
  std::string emissor;
  std::string atributos;  // standard Base64
  std::string algoritmo;  // "ec" for an elliptic-curve key

  friend bool operator==(const ParaAssinar&, const ParaAssinar&) = default;
};

struct Vista {
  std::string estado;
  std::string codigo;
  std::string expiraEm;
  std::string documento;
  std::optional<std::string> signatario;
  std::optional<std::string> cpfEsperado;
  std::optional<ParaAssinar> assinar;

  friend bool operator==(const Vista&, const Vista&) = default;
};

struct ErroNaPagina {
  std::string mensagem;

  friend bool operator==(const ErroNaPagina&, const ErroNaPagina&) = default;
};

struct Fim {
  std::string estado;
  std::optional<ErroNaPagina> erro;

  friend bool operator==(const Fim&, const Fim&) = default;
};

// The records from a reply's value (object or array form); the fault's
// text ("missing field `codigo`", "invalid type: null, expected struct
// Vista", ...) when the value is not the record.
std::expected<Vista, std::string> ler_registro_vista(const JsonLido& valor);
std::expected<ParaAssinar, std::string> ler_registro_para_assinar(const JsonLido& valor);
std::expected<Fim, std::string> ler_registro_fim(const JsonLido& valor);
std::expected<ErroNaPagina, std::string> ler_registro_erro_na_pagina(const JsonLido& valor);

// The same as an API failure: SemConexao with "resposta ilegível: " and the
// fault.
std::expected<Vista, ErroDaApi> ler_vista(JsonLido valor);
std::expected<Fim, ErroDaApi> ler_fim(JsonLido valor);

// How a found value is named in "invalid type: " faults (null, boolean
// `true`, integer `5`, string "x", sequence, map).
std::string descrever_valor_json(const JsonLido& valor);

// The certificates report of a scan: the device without its module, the
// certificates found, or no token.
nlohmann::json corpo_certificados(const VarreduraDeTokens& varredura);

// The signature body.
nlohmann::json corpo_assinatura(std::span<const std::uint8_t> assinatura,
                                std::string_view certificado);

struct Evento {
  enum class Tipo : std::uint8_t { Cancelado, PinErrado, PinBloqueado, SemToken, Erro };
  Tipo tipo = Tipo::Cancelado;
  std::optional<std::uint32_t> restantes;  // PinErrado
  std::string mensagem;                    // Erro
};

// The event body.
nlohmann::json corpo_evento(const Evento& evento);

}  // namespace tolvanesk::a3
