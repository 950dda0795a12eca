// tirar-senha: the protection taken off a document sent as it is, opened
// with the password the person gives; only the owner's password, or a
// document whose permissions allow everything, lets it go.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document.hpp"

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

MotorResult<MotorOutput> op_tirar_senha(const MotorRequest& request) {
  const Json& options = request.options;
  auto password = opening_password(options, "senha");
  if (!password) return std::unexpected(std::move(password.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"), *password);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!(*doc)->opened_encrypted) return std::unexpected(motor_error(MotorErrorKind::Nada, "o PDF não está protegido por senha"));
  if (auto ran = run_batch_for_operation(*opened, engine::RemoveSecurity{}); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json::object(), *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
