/*
 * Checks a PDF's signatures against the certificates in the trust files and returns the outcome as
 * JSON text or as a copy of the file with marks drawn in it. Both entry points go through
 * validate(), which reads the trust files, opens the document and hands back the document together
 * with its reports. validate_json turns the reports into objects through the small helpers above
 * it, while display_copy passes the same reports to the drawing code and counts the marks from
 * them afterwards. Failures travel up as text in std::expected, and the functions themselves print
 * nothing.
 */
#include "validate_commands.hpp"

#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/signature_appearance.hpp"
#include "sign/validate_signatures.hpp"
#include "sign_commands.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sign_tool {
namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using nlohmann::json;

// Each byte gives exactly two lower-case digits with a leading zero where needed, so bytes 10 and
// 255 become "0aff".
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

json certificate_json(const sign::X509Certificate& c) {
  // The sha256 is taken over the certificate's DER bytes, so it can be compared with a fingerprint
  // computed from the DER file.
  return {{"subject", sign::describe_certificate_name(c.subject.attributes)},
          {"serial", hex(c.serial.bytes())},
          {"sha256", hex(sign::compute_digest(sign::DigestAlgorithm::Sha256, {c.der.bytes()}))}};
}

// An absent value becomes null while an empty string stays "", so a reader can tell them apart.
// Both branches are wrapped in json because the conditional operator needs one common type.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json time_json(const std::optional<sign::DerTime>& time) { return time ? json(time->text()) : json(nullptr); }

json detail_json(const sign::ExplanationDetail& detail) {
  if (const auto* list = std::get_if<sign::ListDetail>(&detail)) {
    json items = json::array();
    for (const std::string& item : list->items) items.push_back(item);
    return {{"list", items}};
  }
  if (const auto* text = std::get_if<sign::TextDetail>(&detail)) return {{"text", text->value}};
  if (const auto* error = std::get_if<sign::ErrorDetail>(&detail)) return {{"error", error->text}};
  // The inner braces hold two plain strings, which nlohmann::json reads as an array and not as a
  // key with its value: {"pair": ["a", "b"]}.
  if (const auto* pair = std::get_if<sign::PairDetail>(&detail)) return {{"pair", {pair->first, pair->second}}};
  // Reached when the detail holds none of the alternatives tested above; a newly added alternative
  // would also come out as null until it gets its own branch.
  return nullptr;
}

// Both tables are indexed by the enum's numeric value without a bounds check. The order must
// follow the enumerators, and a new enumerator needs a new entry here.
constexpr std::array<std::string_view, 3> status_names = {"valid", "unknown", "invalid"};
constexpr std::array<std::string_view, 3> verdict_names = {"unchanged", "permitted", "not permitted"};

json report_json(const sign::SignatureReport& r) {
  json categories = json::array();
  for (const std::string_view text : r.changes.categories) categories.push_back(std::string(text));
  json chain = json::array();
  for (const sign::X509Certificate& c : r.chain) chain.push_back(certificate_json(c));
  json explanations = json::array();
  for (const sign::Explanation& e : r.explanations) {
    explanations.push_back({{"text", e.text}, {"template", std::string(e.template_text)}, {"detail", detail_json(e.detail)}});
  }
  // Keys are present in each report even when their value is null. nlohmann::json sorts object
  // keys, so the order written here does not reach the output.
  return {
      {"page_index", r.page_index ? json(*r.page_index) : json(nullptr)},
      {"widget_rect", r.widget_rect ? json(*r.widget_rect) : json(nullptr)},
      {"changes", {{"verdict", verdict_names[static_cast<int>(r.changes.verdict)]}, {"categories", categories}}},
      {"signer_certificate", r.signer_certificate ? certificate_json(*r.signer_certificate) : json(nullptr)},
      {"field_name", r.field_name},
      {"chain", chain},
      {"explanations", explanations},
      {"signer_name", optional_text(r.signer_name)},
      {"signing_time_text", optional_text(r.signing_time_text)},
      {"reason", optional_text(r.reason)},
      {"location", optional_text(r.location)},
      {"contact_info", optional_text(r.contact_info)},
      {"subfilter", optional_text(r.subfilter)},
      {"algorithm", optional_text(r.algorithm)},
      {"revision", r.revision},
      {"signed_length", r.signed_length},
      {"signing_time", time_json(r.signing_time)},
      {"trusted_time", time_json(r.trusted_time)},
      {"certification", r.certification},
      {"certification_permission", r.certification_permission},
      {"signed", r.is_signed},
      {"widget_visible", r.widget_visible},
      {"document_timestamp", r.document_timestamp},
      {"has_timestamp", r.has_timestamp},
      {"mark_drawn", r.mark_drawn},
      {"status", status_names[static_cast<int>(r.status)]},
      {"digest_algorithm",
       r.digest_algorithm ? json(std::string(sign::digest_algorithm_name(*r.digest_algorithm))) : json(nullptr)},
  };
}

std::expected<std::vector<sign::X509Certificate>, std::string> read_trust(const std::vector<std::string>& files) {
  std::vector<sign::X509Certificate> trust;
  // Stops at the first file that cannot be read, decoded or parsed, so the caller gets the
  // complete trust list or an error, not a partial list. No files at all gives an empty list,
  // which is not an error.
  for (const std::string& path : files) {
    const auto bytes = tool_args::read_input_file(path);
    if (!bytes) return std::unexpected(fmt::format("cannot read {}", path));
    auto der = der_or_pem(*bytes);
    if (!der) return std::unexpected(der.error());
    auto certificate = sign::parse_certificate(*der);
    if (!certificate) return std::unexpected(fmt::format("{}: {}", path, certificate.error().text()));
    trust.push_back(std::move(*certificate));
  }
  return trust;
}

struct Validated {
  pdf::CosDocument document;
  std::vector<sign::SignatureReport> reports;
};

std::expected<Validated, std::string> validate(
    std::shared_ptr<const std::vector<std::uint8_t>> file,
    const std::vector<std::string>& trust_files, const std::optional<std::string>& password) {
  // The trust files come first: when both a trust file and the document are bad, the trust file's
  // error is the one reported.
  auto trust = read_trust(trust_files);
  if (!trust) return std::unexpected(trust.error());
  // The shared pointer is copied into the call, not moved, because *file is read again for the
  // validation below. It must not be null.
  auto document =
      pdf::open_document(file, pdf::SecurityCredentials::with_password(password.value_or("")));
  if (!document) return std::unexpected(document.error().text());
  sign::ValidationCache cache;
  std::vector<sign::SignatureReport> reports = sign::validate_signatures(*document, *file, *trust, cache);
  // The document is moved out only now, after the validation has finished with it.
  return Validated{std::move(*document), std::move(reports)};
}

}  // namespace

std::expected<std::string, std::string> validate_json(
    std::shared_ptr<const std::vector<std::uint8_t>> file,
    const std::vector<std::string>& trust_files, const std::optional<std::string>& password) {
  auto validated = validate(std::move(file), trust_files, password);
  if (!validated) return std::unexpected(validated.error());
  json out = json::array();
  for (const sign::SignatureReport& report : validated->reports) out.push_back(report_json(report));
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw; names and reasons come from the document and may hold such bytes. A file without
  // reports gives "[]".
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::expected<DisplayResult, std::string> display_copy(
    std::shared_ptr<const std::vector<std::uint8_t>> file,
    const std::vector<std::string>& trust_files, const std::array<std::string, 3>& labels,
    const std::optional<std::string>& password) {
  // Unlike validate_json, this passes file without moving it, since the result below starts out
  // with the same buffer.
  auto validated = validate(file, trust_files, password);
  if (!validated) return std::unexpected(validated.error());
  // Both early returns below hand back this value: the input's own buffer, not a copy of it, with
  // a count of 0.
  DisplayResult result{file, 0};
  if (!sign::wants_signature_marks(validated->document, validated->reports)) return result;
  // The marks go into a second document object, so the validated one is left as it was opened.
  pdf::CosDocument copy = validated->document;
  if (!sign::draw_signature_appearance(copy, validated->reports, labels)) return result;
  pdf::SaveOptions options;
  options.object_streams = true;
  options.drop_unreferenced_added_objects = false;
  auto saved = pdf::save_incremental(copy, options);
  if (!saved) return std::unexpected(saved.error().text());
  // Has to run after the drawing, because mark_drawn in the reports is what tells which marks were
  // made. Three reports with two of them drawn give 2.
  for (const sign::SignatureReport& report : validated->reports) result.marked += report.mark_drawn ? 1 : 0;
  result.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*saved));
  return result;
}

}  // namespace sign_tool
