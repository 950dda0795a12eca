// tirar-senha: the protection taken off a document sent as it is, opened
// with the password the person gives; only the owner's password, or a
// document whose permissions allow everything, lets it go. In the second
// case the report tells that the owner's password was not asked for.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "engine/edit_permissions.hpp"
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
  // Read before the protection goes: who opened the document.
  std::optional<engine::DocumentPermissions> permissions;
  if ((*doc)->document) permissions = engine::document_permissions(*(*doc)->document);
  if (auto ran = run_batch_for_operation(*opened, engine::RemoveSecurity{}); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  Json report = Json::object();
  if (permissions && !permissions->owner) {
    add_aviso(
        report,
        aviso("a proteção saiu sem a senha do dono: as permissões do PDF deixavam fazer tudo, "
              "então quem abria o arquivo também podia tirá-la"));
  }
  return report_and_pdf(with_avisos(std::move(report), *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
