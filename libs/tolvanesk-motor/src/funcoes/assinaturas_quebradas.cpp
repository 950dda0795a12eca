/*
 * Validates the PDF an operation received and the PDF it made, and turns signatures that were not
 * invalid before and are missing or invalid after into avisos. Both buffers go through
 * validate_file, whose reports are then paired by field and signed length. A second function
 * merges the resulting notes into a report that is already serialized as text.
 */
#include "funcoes/assinaturas_quebradas.hpp"

#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"

#include "engine/signed_document.hpp"
#include "pdf/open_document.hpp"
#include "sign/validate_signatures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

namespace {

struct Validated {
  bool is_signed = false;
  std::vector<sign::SignatureReport> reports;
};

// The signatures of a file, judged with no trusted certificates (trust does
// not decide whether an edit breaks a signature) at one time for both.
std::optional<Validated> validate_file(const pdf::SharedBuffer& shared, const sign::DerTime& now) {
  if (!shared) return std::nullopt;
  auto document = pdf::open_document(shared, pdf::SecurityCredentials::with_password(""));
  if (!document) return std::nullopt;
  Validated out;
  out.is_signed = varnosta::engine::document_is_signed(*document);
  // An unsigned file is a valid result with empty reports, distinct from nullopt, which means the
  // file could not be read.
  if (!out.is_signed) return out;
  sign::ValidationCache cache;
  out.reports = sign::validate_signatures(*document, *shared, {}, cache, now);
  return out;
}

// The sentence that says why the signature no longer holds: its failure.
std::optional<std::string> failure_sentence(const sign::SignatureReport& report) {
  // Searched from the end, so the last explanation that tells of an alteration wins; with none,
  // the first explanation stands in.
  for (auto it = report.explanations.rbegin(); it != report.explanations.rend(); ++it) {
    if (it->text.starts_with("The document has been altered")) return it->text;
  }
  if (report.explanations.empty()) return std::nullopt;
  return report.explanations.front().text;
}

}  // namespace

nlohmann::json signature_break_notes(std::shared_ptr<const std::vector<std::uint8_t>> sent,
                                     std::shared_ptr<const std::vector<std::uint8_t>> made) {
  nlohmann::json notes = nlohmann::json::array();
  const sign::DerTime now = sign::current_time();
  const std::optional<Validated> before = validate_file(sent, now);
  // Checked before the new PDF is opened, so an unsigned document costs no second parse.
  if (!before || !before->is_signed) return notes;
  const std::optional<Validated> after = validate_file(made, now);
  if (!after) return notes;
  for (const sign::SignatureReport& old : before->reports) {
    if (!old.is_signed || old.unread_fields || old.status == sign::ValidationStatus::Invalid)
      continue;
    // The field name alone is not enough: a field "A" signed over 1000 bytes before and 2000 after
    // holds another signature, so the old one counts as missing.
    const auto now_report = std::ranges::find_if(after->reports, [&](const sign::SignatureReport& r) {
      return r.is_signed && r.field_name == old.field_name && r.signed_length == old.signed_length;
    });
    if (now_report == after->reports.end()) {
      notes.push_back(aviso(fmt::format("A assinatura digital «{}» não está no PDF novo.", old.field_name)));
    } else if (now_report->status == sign::ValidationStatus::Invalid) {
      notes.push_back(aviso(
          fmt::format("A assinatura digital «{}» deixa de valer no PDF novo: a mudança a invalida.", old.field_name),
          failure_sentence(*now_report)));
    }
  }
  return notes;
}

std::string report_with_notes(const std::string& report, const nlohmann::json& notes) {
  if (notes.empty()) return report;
  // Parsing without exceptions: text that is not a JSON object goes back unchanged, and the notes
  // are dropped.
  nlohmann::json value = nlohmann::json::parse(report, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return report;
  for (const nlohmann::json& note : notes) add_aviso(value, note);
  return json_text(value);
}

}  // namespace tolvanesk::motor
