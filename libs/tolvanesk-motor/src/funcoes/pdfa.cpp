// converter-pdfa: the document saved as PDF/A through the engine's edit, in
// one batch under its own history label. verificar-pdfa: what the PDF/A
// check finds in the document, each finding with whether the conversion
// mends it.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/pdfa_quebrado.hpp"
#include "funcoes/pdfa_textos.hpp"
#include "funcoes/sessao.hpp"

#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/document_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace preflight = varnosta::preflight;

namespace {

// The most findings one report lists; the count says how many there were.
constexpr std::size_t finding_limit = 1000;

// "nivel": "2b" (the default), "2u" or "3b"; "1b" is a level this build
// can't make or check.
MotorResult<preflight::PdfaLevel> level_option(const Json& options) {
  // A missing or null `nivel` means 2b, while a value that is not a string becomes an empty text
  // and falls through to the option error. So `2` as a number is refused, not read as a level.
  const Json* value = member(options, "nivel");
  if (value == nullptr || value->is_null()) return preflight::PdfaLevel::Pdfa2b;
  const std::string text = value->is_string() ? value->get<std::string>() : std::string();
  if (text == "2b") return preflight::PdfaLevel::Pdfa2b;
  if (text == "2u") return preflight::PdfaLevel::Pdfa2u;
  if (text == "3b") return preflight::PdfaLevel::Pdfa3b;
  // 1b is recognised apart from the unknown texts so that the caller hears that the level is
  // unavailable, not that the option is misspelt.
  if (text == "1b") return std::unexpected(not_available("PDF/A-" + text));
  return std::unexpected(option_error("nivel: 1b, 2b, 2u ou 3b"));
}

// The inverse of level_option, for the report's `nivel`. A level added to the enum without a case
// here would be reported as 2b.
std::string level_text(preflight::PdfaLevel level) {
  switch (level) {
    case preflight::PdfaLevel::Pdfa3b: return "3b";
    case preflight::PdfaLevel::Pdfa2u: return "2u";
    case preflight::PdfaLevel::Pdfa2b: break;
  }
  return "2b";
}

// The page is left out of the comparison: the same clause and message on page 2 and on page 5
// count as one finding. Both the before-and-after comparison and the check's `corrigivel` rest on
// this.
bool same_finding(const preflight::PdfaFinding& a, const preflight::PdfaFinding& b) {
  return a.clause == b.clause && a.message == b.message;
}

// `mended` is decided by the caller, since a finding alone does not tell what the conversion does
// to it.
Json finding_json(const preflight::PdfaFinding& finding, bool mended) {
  Json entry{{"clausula", std::string(finding.clause)},
             {"texto", pdfa_finding_texto(finding)},
             {"mensagem", finding.message},
             {"corrigivel", mended}};
  // Pages are indexed from 0 in the finding and from 1 in the report, so index 0 is written as 1.
  // A finding tied to no page gets null, and the key is still there.
  entry["pagina"] = finding.page ? Json(*finding.page + 1) : Json(nullptr);
  return entry;
}

}  // namespace

// The early returns run from the cheap questions to the costly ones: the new file is opened only
// once the sent one is known to declare a level, and the sent one is checked only when the new one
// has findings.
nlohmann::json pdfa_break_notes(std::shared_ptr<const std::vector<std::uint8_t>> sent,
                                std::shared_ptr<const std::vector<std::uint8_t>> made) {
  Json notes = Json::array();
  if (!sent || !made) return notes;
  const pdf::SharedBuffer sent_shared = std::move(sent);
  const auto before = pdf::open_document(sent_shared, pdf::SecurityCredentials::with_password(""));
  // Only whether the sent file declares a level matters here; which one it was is not kept.
  if (!before || !preflight::declared_pdfa_level(*before)) return notes;
  const auto after =
      pdf::open_document(std::move(made), pdf::SecurityCredentials::with_password(""));
  if (!after) return notes;
  // The claim the new file makes is the one a reader takes it at.
  const std::optional<preflight::PdfaLevel> level = preflight::declared_pdfa_level(*after);
  if (!level) return notes;
  // The new file is checked first: a conformant one needs no comparison.
  const std::vector<preflight::PdfaFinding> now = preflight::check_pdfa_document(*after, *level);
  if (now.empty()) return notes;
  // The sent file is checked at the level the new file declares, not at its own, so that the two
  // lists answer the same rules. If a 2b file came out declaring 2u, a 2u fault it already had
  // would be in both lists and not be blamed on the change.
  const std::vector<preflight::PdfaFinding> was = preflight::check_pdfa_document(*before, *level);
  std::vector<std::string> textos;
  std::vector<std::string> messages;
  for (const preflight::PdfaFinding& f : now) {
    if (std::ranges::any_of(was,
                            [&](const preflight::PdfaFinding& w) { return same_finding(w, f); }))
      continue;
    // One message can come back on several pages or under another clause; the person is told it
    // once. Both lists are filled together, so the Portuguese and English texts keep the same
    // order.
    if (std::ranges::find(messages, f.message) != messages.end()) continue;
    messages.push_back(f.message);
    textos.push_back(pdfa_finding_texto(f));
  }
  // The new file can have findings that were all in the sent one; then there is nothing to tell.
  if (messages.empty()) return notes;
  const std::string_view name = preflight::pdfa_level_name(*level);
  // The Portuguese texts are whole sentences with their full stop, so a space joins them; the
  // English messages have none and are joined with semicolons.
  notes.push_back(
      aviso(fmt::format("O PDF se declara {}, mas a mudança o deixou fora dessa norma: {}", name,
                        fmt::join(textos, " ")),
            fmt::format("the document declares {}, and the change left it short of it: {}", name,
                        fmt::join(messages, "; "))));
  return notes;
}

// The level is read before the input is opened, so a bad option fails without that work.
MotorResult<MotorOutput> op_converter_pdfa(const MotorRequest& request) {
  const Json& options = request.options;
  auto level = level_option(options);
  if (!level) return std::unexpected(std::move(level.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  engine::ConvertToPdfA action;
  // At most one of the two flags is set; 2b leaves both false.
  action.pdfa3b = *level == preflight::PdfaLevel::Pdfa3b;
  action.unicode = *level == preflight::PdfaLevel::Pdfa2u;
  if (auto ran = run_batch_for_operation(*opened, action); !ran) return std::unexpected(std::move(ran.error()));
  // The bytes are taken after the batch has run, since it is the edited document that is answered.
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"nivel", level_text(*level)}}, *opened), std::move(*bytes));
}

// Answers a report and no PDF. The document is measured against the level asked for, whatever
// level it declares itself.
MotorResult<MotorOutput> op_verificar_pdfa(const MotorRequest& request) {
  const Json& options = request.options;
  auto level = level_option(options);
  if (!level) return std::unexpected(std::move(level.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  engine::SessionDocument& document = **found;
  if (!document.document) {
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel, "the document could not be parsed"));
  }
  const std::vector<preflight::PdfaFinding> findings = preflight::check_pdfa_document(*document.document, *level);
  // The conversion, run on a copy, tells which findings it mends and what
  // it would leave.
  pdf::CosDocument copy = *document.document;
  // A conversion that fails is not an error of this operation: the findings still stand, and the
  // reason goes into the report below.
  const auto converted = preflight::convert_to_pdfa(copy, *level);
  std::vector<preflight::PdfaFinding> left;
  if (converted) {
    left = converted->findings;
  } else {
    // With no conversion, all the findings stay. Nothing is then marked as mended, and the second
    // loop finds nothing new to list.
    left = findings;
  }
  Json list = Json::array();
  for (const preflight::PdfaFinding& f : findings) {
    // The limit cuts the list, not the count: with 1500 findings, `achados` holds 1000 and `total`
    // says 1500.
    if (list.size() == finding_limit) break;
    // Because the page is not compared, a finding present on two pages and mended on only one of
    // them is told as not mended on both.
    const bool stays = std::any_of(left.begin(), left.end(), [&](const preflight::PdfaFinding& l) { return same_finding(l, f); });
    list.push_back(finding_json(f, converted && !stays));
  }
  // `conforme` speaks of the document as it is, `convertivel` of the converted copy, which must
  // have no findings at all. A document with findings that are all mended gives false and true.
  Json report{{"nivel", level_text(*level)},
              {"conforme", findings.empty()},
              {"convertivel", converted && left.empty()},
              {"total", findings.size()},
              {"achados", std::move(list)}};
  // What the conversion would leave that the document doesn't show now.
  Json after = Json::array();
  for (const preflight::PdfaFinding& l : left) {
    // The limit counts the entries added, so findings already known use up none of it.
    if (after.size() == finding_limit) break;
    const bool known = std::any_of(findings.begin(), findings.end(), [&](const preflight::PdfaFinding& f) { return same_finding(l, f); });
    if (!known) after.push_back(finding_json(l, false));
  }
  // This key is there only when the conversion would bring findings of its own, and `conversao`
  // only when it failed.
  if (!after.empty()) report["apos_conversao"] = std::move(after);
  if (!converted) report["conversao"] = converted.error().text();
  return report_only(with_avisos(std::move(report), *opened));
}

}  // namespace tolvanesk::motor
