#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The dispatcher's error: one of thirteen kinds with a kebab-case code and a
// Portuguese text, some with a message inside the text.
namespace tolvanesk::motor {

enum class MotorErrorKind : std::uint8_t {
  NaoEPdf = 0,
  GrandeDemais = 1,
  Senha = 2,
  NaoPermitido = 3,
  Ilegivel = 4,
  Falhou = 5,
  Opcoes = 6,
  Edicao = 7,
  Assinado = 8,
  Nada = 9,
  Formato = 10,
  SemLibreoffice = 11,
  SoNoApp = 12,
};

struct MotorError {
  MotorErrorKind kind = MotorErrorKind::Falhou;
  // The message of the kinds that carry one; empty for the others.
  std::string message;

  friend bool operator==(const MotorError&, const MotorError&) = default;
};

template <typename T>
using MotorResult = std::expected<T, MotorError>;

// The code the page receives ("nao-e-pdf", "opcoes", ...).
std::string_view motor_error_code(MotorErrorKind kind);

// The kind whose code is exactly `code`; nothing for any other text.
std::optional<MotorErrorKind> motor_error_kind_by_code(std::string_view code);

// Whether the kind carries a message.
bool motor_error_has_message(MotorErrorKind kind);

// The text shown to the user ("o PDF está protegido por senha", "o motor
// recusou a mudança: " followed by the message, ...).
std::string engine_error_text(const MotorError& error);

// The code, ": " and the text, as the document commands answer the page.
std::string motor_error_line(const MotorError& error);

// An options error with a fixed text.
MotorError option_error(std::string_view text);

// An options error with a text built at run time, taken over.
MotorError option_error_from_string(std::string text);

// An error of a kind, with its message (ignored by kinds without one).
MotorError motor_error(MotorErrorKind kind, std::string message = {});

}  // namespace tolvanesk::motor
