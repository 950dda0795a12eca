/*
 * Turns an error kind and its optional message into the code, the user's text and the combined
 * refusal line, and maps a code back to its kind. Codes and the message flag come from one table
 * indexed by the kind, while the texts come from a switch, so a new kind needs a change in both.
 */
#include "motor-protocol/motor_error.hpp"

#include <array>
#include <utility>

namespace tolvanesk::motor {

namespace {

struct KindRow {
  std::string_view code;
  bool has_message;
};

// Row order must equal the enumerator values, since lookups cast in both directions. The rows
// marked true are the kinds whose text below uses the message; the two must agree, or motor_error
// would clear a message that the text needs.
constexpr std::array<KindRow, 13> kinds = {{
    {"nao-e-pdf", false},
    {"grande-demais", false},
    {"senha", false},
    {"nao-permitido", false},
    {"ilegivel", true},
    {"falhou", true},
    {"opcoes", true},
    {"edicao", true},
    {"assinado", false},
    {"nada", true},
    {"formato", true},
    {"sem-libreoffice", false},
    {"so-no-app", false},
}};

}  // namespace

std::string_view motor_error_code(MotorErrorKind kind) {
  return kinds[static_cast<std::size_t>(kind)].code;
}

std::optional<MotorErrorKind> motor_error_kind_by_code(std::string_view code) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].code == code) return static_cast<MotorErrorKind>(i);
  }
  return std::nullopt;
}

bool motor_error_has_message(MotorErrorKind kind) {
  return kinds[static_cast<std::size_t>(kind)].has_message;
}

std::string engine_error_text(const MotorError& e) {
  switch (e.kind) {
    case MotorErrorKind::NaoEPdf: return "isso não é um PDF";
    case MotorErrorKind::GrandeDemais: return "o PDF passa de 200 MB";
    case MotorErrorKind::Senha: return "o PDF está protegido por senha";
    case MotorErrorKind::NaoPermitido:
      return "as permissões do PDF não deixam copiar o texto e as imagens";
    case MotorErrorKind::Ilegivel: return "não deu para ler o PDF: " + e.message;
    case MotorErrorKind::Falhou: return "o motor falhou: " + e.message;
    case MotorErrorKind::Opcoes: return e.message;
    case MotorErrorKind::Edicao: return "o motor recusou a mudança: " + e.message;
    case MotorErrorKind::Assinado:
      return "o PDF tem assinatura digital, e a mudança a invalidaria";
    case MotorErrorKind::Nada: return e.message;
    // The message comes first here, so the full line has a second ": ", as in "formato: a.xyz:
    // este tipo...".
    case MotorErrorKind::Formato: return e.message + ": este tipo de arquivo não vira PDF";
    case MotorErrorKind::SemLibreoffice:
      return "Word, Excel e PowerPoint viram PDF pelo LibreOffice, que não está instalado";
    case MotorErrorKind::SoNoApp:
      return "Word, Excel e PowerPoint viram PDF só no app de computador";
  }
  // Reached only by a value outside the enumerators.
  return e.message;
}

// No code contains ": ", so the first one in the line always ends the code, whatever the message
// holds.
std::string motor_error_line(const MotorError& e) {
  std::string out(motor_error_code(e.kind));
  out += ": ";
  out += engine_error_text(e);
  return out;
}

MotorError option_error(std::string_view text) {
  return MotorError{MotorErrorKind::Opcoes, std::string(text)};
}

MotorError option_error_from_string(std::string text) {
  return MotorError{MotorErrorKind::Opcoes, std::move(text)};
}

MotorError motor_error(MotorErrorKind kind, std::string message) {
  // Clearing keeps equality meaningful, as MotorError compares messages too: two Senha errors
  // built here are equal whatever text was passed.
  if (!motor_error_has_message(kind)) message.clear();
  return MotorError{kind, std::move(message)};
}

}  // namespace tolvanesk::motor
