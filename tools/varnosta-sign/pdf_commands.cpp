/*
 * Lists a PDF's signature fields as JSON, reports what changed after its first N bytes, and draws
 * validity marks on signed fields. Each task opens the file without credentials and goes through
 * the listed signature fields, reading a field's V entry only after has_signature_value has
 * confirmed it. Failures return as text for the caller to print, and results return as text or
 * bytes, so no output file is written here.
 */
#include "pdf_commands.hpp"

#include "pdf/open_document.hpp"
#include "pdf/incremental_save.hpp"
#include "sign/changes.hpp"
#include "sign/marks.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace sign_tool {
namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using nlohmann::json;

std::expected<pdf::CosDocument, std::string> open(std::shared_ptr<const std::vector<std::uint8_t>> file) {
  auto document = pdf::open_document(std::move(file), pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

json id_json(const pdf::CosObjectId& id) { return std::to_string(id.number) + " " + std::to_string(id.generation); }

}  // namespace

std::expected<std::string, std::string> fields_json(std::shared_ptr<const std::vector<std::uint8_t>> file) {
  auto document = open(std::move(file));
  if (!document) return std::unexpected(document.error());
  const sign::SignatureFieldListing listing = sign::list_signature_fields(*document);
  json fields = json::array();
  for (const sign::SignatureField& field : listing.fields) {
    json widgets = json::array();
    for (const sign::SignatureWidget& widget : field.widgets) {
      // A widget that isn't an indirect object has no object number to show, so its id is null.
      widgets.push_back({{"object", widget.indirect ? id_json(widget.object_id) : json(nullptr)},
                         {"visible", sign::visible_widget_rect(*document, *widget.dictionary)}});
    }
    bool is_signed = false;
    bool timestamp = false;
    json byte_range = nullptr;
    // This test guards the unchecked dereferences of V and of the signature dictionary below.
    // Unsigned fields skip the block and keep false, false and null.
    if (sign::has_signature_value(*document, field.dictionary)) {
      const pdf::SharedObject value = pdf::resolve_object(*document, *field.dictionary.get("V"));
      const pdf::CosDictionary* signature = value->dictionary_or_stream_dict();
      is_signed = sign::read_signature_contents(*document, *signature);
      timestamp = sign::read_signature_subfilter(*signature);
      // A ByteRange that can't be read as numbers leaves null in the output, which sets it apart
      // from an empty array.
      if (const auto range = sign::read_number_array(*document, *signature, "ByteRange")) byte_range = *range;
    }
    fields.push_back({{"name", field.name},
                      {"object", field.object_id ? id_json(*field.object_id) : json(nullptr)},
                      {"signed", is_signed},
                      {"byte_range", std::move(byte_range)},
                      {"timestamp", timestamp},
                      {"widgets", std::move(widgets)}});
  }
  const json out = {{"complete", listing.complete}, {"fields", std::move(fields)}};
  // Field names come from the PDF and may hold bytes that aren't valid UTF-8. The replace handler
  // substitutes them where the default one would throw.
  return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::expected<std::string, std::string> changes_text(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                     std::uint64_t length, bool objects) {
  // Must come before the prefix is cut, since an iterator beyond the end of the file would be
  // undefined behaviour. A length equal to the file's size is allowed.
  if (length == 0 || length > file->size()) {
    return std::unexpected(fmt::format("the length {} is not within the file's {} bytes", length, file->size()));
  }
  // The pointer is passed as a copy, not moved, because the prefix is still to be taken from the
  // same bytes.
  auto current = open(file);
  if (!current) return std::unexpected(current.error());
  auto prefix = std::make_shared<const std::vector<std::uint8_t>>(file->begin(),
                                                                  file->begin() + static_cast<std::ptrdiff_t>(length));
  // A prefix that doesn't open isn't an error here. The optional stays empty, the search for the
  // signature is skipped, and the analysis gets the empty value.
  std::optional<pdf::CosDocument> signed_revision;
  if (auto opened = open(prefix)) signed_revision = std::move(*opened);

  sign::SignatureReport report;
  std::vector<sign::FieldLock> locks;
  if (signed_revision) {
    for (const sign::SignatureField& field : sign::list_signature_fields(*signed_revision).fields) {
      if (!sign::has_signature_value(*signed_revision, field.dictionary)) continue;
      const pdf::SharedObject value = pdf::resolve_object(*signed_revision, *field.dictionary.get("V"));
      const pdf::CosDictionary* signature = value->dictionary_or_stream_dict();
      const auto range = sign::read_number_array(*signed_revision, *signature, "ByteRange");
      if (!range || range->size() != 4) continue;
      // Finds the signature whose second range ends exactly at the given length: for 0 840 960 240
      // that is 960 + 240 = 1200. The range holds floating-point numbers, hence the cast.
      if ((*range)[2] + (*range)[3] != static_cast<double>(length)) continue;
      // A timestamp signature brings in no certification or field locks, but it still ends the
      // search through the break below.
      if (!sign::read_signature_subfilter(*signature)) {
        sign::check_certification(*signed_revision, *signature, report);
        locks = sign::read_field_locks(*signed_revision, *signature, &field.dictionary);
      }
      break;
    }
  }
  sign::ChangeTrace trace;
  // signed_revision is moved away here, so everything needed from it, the certification and the
  // locks, is read above. The trace is filled only on request; otherwise a null pointer is passed.
  const sign::ChangeAnalysis analysis =
      sign::analyse_changes(*current, std::move(signed_revision), report.certification,
                            report.certification_permission, objects ? &trace : nullptr, locks);
  std::string out = fmt::format("verdict: {}\n", analysis.verdict == sign::ChangeVerdict::Permitted ? "permitted"
                                                 : analysis.verdict == sign::ChangeVerdict::NotPermitted
                                                     ? "not permitted"
                                                     : "unchanged");
  std::string categories;
  for (const std::string_view text : analysis.categories) {
    categories += (categories.empty() ? "" : ", ") + std::string(text);
  }
  out += fmt::format("categories: {}\n", categories);
  out += fmt::format("certification: {}\n",
                     report.certification ? std::to_string(report.certification_permission) : std::string("none"));
  if (objects) {
    // An object without a text gets a dash, so each line keeps its second column.
    for (const auto& [number, text] : trace.objects) {
      out += fmt::format("object {} {}\n", number, text.empty() ? std::string_view("-") : text);
    }
  }
  return out;
}

// Works in three stages: settle the font and labels, draw on each widget that qualifies, then
// save. Wrong options are thus reported before the PDF is parsed.
std::expected<MarkResult, std::string> mark_file(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                 const MarkRequest& request) {
  // Guards the later cast to eight bits, which would turn a status such as 256 into 0.
  if (request.status < 0 || request.status > 2) return std::unexpected(std::string("the status is 0, 1 or 2"));
  sign::MarkContext context;
  if (request.font == "inter") {
    context.label_font = sign::LabelFontKind::Inter;
  } else if (request.font != "standard") {
    // A face: a font program file, Arabic when the labels are.
    std::FILE* in = std::fopen(request.font.c_str(), "rb");
    if (in == nullptr) {
      return std::unexpected(fmt::format("the label font {} is not available in this build", request.font));
    }
    std::vector<std::uint8_t> face;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) face.insert(face.end(), buffer, buffer + n);
    std::fclose(in);
    context.label_font = sign::LabelFontKind::Face;
    context.face = std::move(face);
    for (const std::string& label : request.labels) {
      // U+0600 to U+06FF start with the bytes D8 to DB in UTF-8.
      for (const char c : label) {
        // char may be signed, and the byte D8 would then compare as -40. Arabic alef, U+0627, is
        // D8 A7 in UTF-8, so its first byte sets the flag.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xD8 && b <= 0xDB) context.face_is_arabic = true;
      }
    }
  }
  if (!request.labels.empty()) {
    // Labels are all or none: an empty list keeps the context's own, and the copy below needs
    // exactly three.
    if (request.labels.size() != 3) return std::unexpected(std::string("--labels takes three texts"));
    for (std::size_t i = 0; i < 3; ++i) context.labels[i] = request.labels[i];
  }
  auto document = open(file);
  if (!document) return std::unexpected(document.error());
  const sign::SignatureWidgetIndex index = sign::build_signature_widget_index(*document);
  MarkResult result;
  for (const sign::SignatureField& field : sign::list_signature_fields(*document).fields) {
    if (!sign::has_signature_value(*document, field.dictionary)) continue;
    const pdf::SharedObject value = pdf::resolve_object(*document, *field.dictionary.get("V"));
    if (!sign::read_signature_contents(*document, *value->dictionary_or_stream_dict())) continue;
    for (const sign::SignatureWidget& widget : field.widgets) {
      // The mark is drawn by object number, so a widget without one can't take it. A widget that
      // the index reports as shared is left alone too.
      if (!widget.indirect || sign::widget_is_shared(index, widget.object_id.number)) continue;
      if (!sign::visible_widget_rect(*document, *widget.dictionary)) continue;
      // Counts widgets, not fields: a field with two drawn widgets adds two. A widget whose
      // drawing reports failure isn't counted and doesn't stop the others.
      if (sign::draw_signature_mark(*document, widget.object_id.number, *widget.dictionary,
                                    static_cast<std::uint8_t>(request.status), context)) {
        ++result.marked;
      }
    }
  }
  // With nothing drawn the input bytes are returned unchanged, without an empty update at the end.
  if (result.marked == 0) {
    result.bytes.assign(file->begin(), file->end());
    return result;
  }
  // Saved as an incremental update because the existing signatures cover the bytes already in the
  // file. A full rewrite would change those bytes and break the signatures.
  auto saved = pdf::save_incremental(*document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  result.bytes.assign(saved->begin(), saved->end());
  return result;
}

}  // namespace sign_tool
