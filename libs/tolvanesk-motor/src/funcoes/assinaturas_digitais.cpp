// assinaturas: the digital signatures of a PDF and what the engine's
// validation says of each (who, when, valid, unknown or invalid, and its
// sentences), for the editor page to show beside the document.
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document.hpp"
#include "sign/validate_signatures.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

namespace sign = varnosta::sign;

namespace {

std::string_view state_of(sign::ValidationStatus status) {
  switch (status) {
    case sign::ValidationStatus::Valid: return "valida";
    case sign::ValidationStatus::Invalid: return "invalida";
    case sign::ValidationStatus::Unknown: break;
  }
  return "desconhecida";
}

// A time as ISO 8601 in UTC ("2024-03-05T09:07:00Z").
std::string iso_time(const sign::DerTime& t) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

Json signature_entry(const sign::SignatureReport& r) {
  Json entry = {{"campo", r.field_name},
                {"estado", state_of(r.status)},
                {"carimboDoDocumento", r.document_timestamp},
                {"certificacao", r.certification}};
  if (r.signer_name) entry["quem"] = *r.signer_name;
  // The time a timestamp vouches for first, else the one the signer wrote.
  if (r.trusted_time) {
    entry["quando"] = iso_time(*r.trusted_time);
  } else if (r.signing_time) {
    entry["quando"] = iso_time(*r.signing_time);
  }
  if (r.reason) entry["motivo"] = *r.reason;
  Json sentences = Json::array();
  for (const sign::Explanation& e : r.explanations) sentences.push_back(e.text);
  entry["mensagens"] = std::move(sentences);
  return entry;
}

}  // namespace

MotorResult<MotorOutput> op_assinaturas(const MotorRequest& request) {
  auto opened = open_request_input(request, 0, "documento.pdf");
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const varnosta::engine::SessionDocument& doc = **found;
  // A file whose structure could not be read may hold signatures all the
  // same: an empty list would say it holds none.
  if (!doc.document) {
    return std::unexpected(motor_error_from_engine(varnosta::engine::EngineError::not_editable(doc.parse_failure)));
  }
  Json list = Json::array();
  const std::vector<sign::X509Certificate> none;
  const std::span<const sign::X509Certificate> trust = doc.trust_list ? std::span(*doc.trust_list) : std::span(none);
  for (const sign::SignatureReport& r :
       sign::validate_signatures(*doc.document, *doc.source, trust, *doc.validation_cache)) {
    // A field never signed and the note on an unread form are no signatures.
    if (!r.is_signed && !r.document_timestamp) continue;
    list.push_back(signature_entry(r));
  }
  const std::size_t total = list.size();
  return report_only(Json{{"assinaturas", std::move(list)}, {"total", total}});
}

}  // namespace tolvanesk::motor
