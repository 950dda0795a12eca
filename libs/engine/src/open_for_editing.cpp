#include "engine/open_for_editing.hpp"

#include "crash_guard.hpp"
#include "engine/commit_batch.hpp"
#include "engine/document_notes.hpp"
#include "engine/document_summary.hpp"
#include "engine/form_refresh.hpp"
#include "engine/session_document.hpp"
#include "engine/signed_document.hpp"
#include "engine/xfa_bridges.hpp"
#include "forms/read_form_fields.hpp"
#include "organize/page_tree.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/pdf_date.hpp"
#include "pdf/revision_queries.hpp"
#include "render/extraction_pool.hpp"
#include "render/inspect/inspect_document.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xfa_kind.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

// The three values of an open in progress; the parsed form may be absent.
struct Opening {
  render::InspectionReport report;
  std::optional<pdf::CosDocument> document;
  std::string parse_failure;
  pdf::SharedBuffer bytes;
  std::optional<xfa::LayoutRecord> layout_record;
};

void adopt(Opening& opening, OpenedForm&& form) {
  opening.report = std::move(form.report);
  opening.document = std::move(form.document);
  opening.bytes = std::move(form.bytes);
}

void add_report_note(Opening& opening, std::string note) {
  add_document_notes(opening.report.notices, std::span<const std::string>(&note, 1));
}

void data_values_step(Opening& opening, const pdf::SaveOptions& options) {
  pdf::CosDocument clone = *opening.document;
  // The values another viewer stored only in the form's XFA data.
  auto taken = run_guarded([&] { return take_values_from_xfa_data(clone); });
  if (!taken) {
    add_report_note(opening, "The values in this form's XFA data could not be applied: " +
                                 fmt::format("reading its data failed unexpectedly ({})", taken.error()));
    return;
  }
  if (taken->empty()) return;
  auto reopened = write_and_reopen(options, clone);
  if (!reopened) {
    add_report_note(opening, "The values in this form's XFA data could not be applied: " + reopened.error());
    return;
  }
  adopt(opening, std::move(*reopened));
  add_report_note(opening, xfa_values_note(*taken));
}

// Lays out a dynamic XFA form that was never laid out, on a clone that
// replaces the document only once it is written and read back.
std::expected<void, std::string> lay_out_form(Opening& opening, const pdf::SaveOptions& options) {
  pdf::CosDocument clone = *opening.document;
  auto packets = xfa::read_xfa_packets(clone);
  if (!packets) return std::unexpected(xfa::fmt_xfa_error(packets.error()));
  if (!*packets || (*packets)->text.empty()) {
    return std::unexpected(std::string("the XFA packets hold no template"));
  }
  auto loaded = xfa::load_form_template(clone);
  if (!loaded) return std::unexpected(xfa::fmt_xfa_error(loaded.error()));
  xfa::XfaForm form = *loaded->form;
  std::vector<std::string> warnings = std::move(loaded->warnings);
  for (std::string& w : xfa::read_xfa_images(form, clone)) warnings.push_back(std::move(w));
  // Packets without the XDP wrapper may not parse together: the data is
  // then read from the datasets packet alone.
  auto form_data = xfa::read_document_form_data(clone);
  if (!form_data) return std::unexpected(xfa::fmt_xfa_error(form_data.error()));
  std::optional<xfa::XfaDataNode> data;
  if (*form_data) {
    data = std::move((*form_data)->data);
    for (std::string& w : (*form_data)->warnings) warnings.push_back(std::move(w));
  }
  const xfa::XfaOverrides overrides = xfa::read_xfa_overrides(clone);
  const xfa::FormInstance instance = xfa::prepare_form_instance(form, overrides);
  auto laid = xfa::layout_form(instance, data ? &*data : nullptr, overrides);
  if (!laid) return std::unexpected(xfa::fmt_xfa_error(laid.error()));
  if (laid->pages.empty()) return std::unexpected(std::string("the template laid out to no pages"));
  auto written = xfa::write_form_pages(clone, *laid);
  if (!written) return std::unexpected(xfa::fmt_xfa_error(written.error()));
  for (std::string& w : laid->warnings) warnings.push_back(std::move(w));
  for (std::string& w : written->warnings) warnings.push_back(std::move(w));
  if (written->usage_rights_removed) warnings.emplace_back(xfa::usage_rights_removed_warning);
  (void)refresh_field_appearances(clone);
  for (std::string& w : undrawable_char_warnings(clone)) warnings.push_back(std::move(w));
  std::sort(warnings.begin(), warnings.end());
  warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  auto reopened = write_and_reopen(options, clone);
  if (!reopened) return std::unexpected(reopened.error());
  adopt(opening, std::move(*reopened));
  std::optional<xfa::LayoutRecord> record = xfa::read_layout_record(*opening.document);
  if (!record) record = xfa::LayoutRecord{};
  record->page_count = written->pages_written;
  record->field_count = written->fields_written;
  record->warnings = std::move(warnings);
  opening.layout_record = std::move(record);
  return {};
}

void layout_step(Opening& opening, const pdf::SaveOptions& options) {
  auto laid_out = run_guarded([&] { return lay_out_form(opening, options); });
  if (!laid_out) {
    add_report_note(opening, "This dynamic XFA form could not be laid out: " +
                                 fmt::format("laying it out failed unexpectedly ({})", laid_out.error()));
  } else if (!*laid_out) {
    add_report_note(opening, "This dynamic XFA form could not be laid out: " + laid_out->error());
  }
}

bool same_page(const render::PageInfo& a, const render::PageInfo& b) {
  return std::abs(a.width - b.width) < 0.01 && std::abs(a.height - b.height) < 0.01 &&
         a.rotation == b.rotation;
}

// How many dictionaries of the file have a Contents key but cannot be
// pages: a Type other than Page (a signature, an annotation) or text for
// their Contents (a signature's value, a comment's text), where a page has
// a content stream or an array of them. A scan of a file without a page
// tree takes every dictionary with a Contents key for a page.
std::size_t contents_holders_that_are_no_pages(const pdf::CosDocument& document) {
  std::size_t count = 0;
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const std::optional<std::uint32_t> number = objects.next()) {
    const pdf::SharedObject object =
        pdf::get_object(objects.fork(), *number, pdf::object_generation(document, *number));
    const pdf::CosDictionary* dict = object ? object->as_dictionary() : nullptr;
    const pdf::CosObject* contents = dict != nullptr ? dict->get("Contents") : nullptr;
    if (contents == nullptr) continue;
    const pdf::CosObject* type = dict->get("Type");
    if (type != nullptr && type->is_name("Page")) continue;
    if ((type != nullptr && type->as_name() != nullptr) || contents->as_string() != nullptr)
      ++count;
  }
  return count;
}

// Whether the catalog names a page tree root with a Kids array. Where it
// does, the renderer read its pages from that tree, not from a scan of the
// file, so no dictionary that is no page is among them.
bool has_page_tree_root(const pdf::CosDocument& document) {
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), catalog_holder);
  if (catalog == nullptr) return false;
  pdf::SharedObject root_holder;
  const pdf::CosDictionary* root =
      pdf::resolve_to_dictionary(document, catalog->get("Pages"), root_holder);
  if (root == nullptr) return false;
  const pdf::CosObject* kids = root->get("Kids");
  if (kids == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
  return resolved && resolved->as_array() != nullptr;
}

// Whether the rebuilt document shows the pages the scan found: the same
// pages in the same order (size within 0.01, rotation), once the scan's
// dictionaries that cannot be pages are passed over.
bool same_pages(const render::InspectionReport& rebuilt, const render::InspectionReport& scanned,
                std::size_t no_pages_scanned) {
  if (rebuilt.pages.size() + no_pages_scanned != scanned.pages.size()) return false;
  std::size_t at = 0;
  for (const render::PageInfo& page : scanned.pages) {
    if (at < rebuilt.pages.size() && same_page(rebuilt.pages[at], page)) ++at;
  }
  return at == rebuilt.pages.size();
}

// Points the catalog's Pages at a new, empty root and fills it with the
// given pages, or where none are given with the pages found by a scan of
// the file, in the order they are stored in it.
bool rebuild_page_tree(pdf::CosDocument& clone, std::vector<organize::PageEntry> entries) {
  if (entries.empty()) {
    std::vector<organize::PageLocation> found = organize::scan_page_objects(clone);
    std::stable_sort(found.begin(), found.end());
    entries.reserve(found.size());
    for (const organize::PageLocation& location : found) entries.push_back({location.id(), {}});
  }
  const std::optional<pdf::CosObjectId> root_id = pdf::dict_get_reference(clone.trailer(), "Root");
  if (!root_id) return false;
  pdf::CosObject catalog_copy = *pdf::get_object(clone, root_id->number, root_id->generation);
  pdf::CosDictionary* catalog_dict = catalog_copy.as_dictionary();
  if (catalog_dict == nullptr) return false;
  const pdf::CosObjectId tree = pdf::add_new_object(clone, pdf::CosObject::dictionary({}));
  pdf::dict_set(*catalog_dict, "Pages", pdf::CosObject::reference(tree.number, tree.generation));
  if (!pdf::replace_object(clone, root_id->number, root_id->generation, std::move(catalog_copy))) {
    return false;
  }
  return organize::rebuild_page_tree(clone, entries).has_value();
}

void page_tree_step(Opening& opening, const pdf::SaveOptions& options) {
  if (!opening.document || opening.report.pages.empty()) return;
  const pdf::CosDocument& parsed = *opening.document;
  const auto reading = organize::read_page_tree_as_drawn(parsed);
  if (reading && !reading->damage && !reading->pages.empty()) return;
  // A tree longer than the page operations read is not missing.
  if (reading && reading->cut_off) return;
  pdf::CosDocument clone = parsed;
  // A tree that lists a node again is rebuilt with the pages the renderer
  // shows from it, in its order, each node's pages once (qpdf refuses such
  // a tree; MuPDF and poppler show a shared node's pages at each place,
  // and a cycle's as each reads it). One with a page written inside Kids
  // can't be: that page has no object to list.
  std::vector<organize::PageEntry> drawn;
  if (reading && reading->nodes_met_again > 0 && reading->inline_pages == 0) {
    if (auto again = organize::read_page_tree_as_drawn(clone)) drawn = std::move(again->pages);
  }
  const bool from_tree = !drawn.empty();
  if (!rebuild_page_tree(clone, std::move(drawn))) return;
  if (document_is_signed(clone)) return;
  // A form's usage rights do not grant a new page tree: written with it,
  // they would hold no longer.
  const bool rights_dropped = drop_usage_rights(clone);
  auto reopened = write_and_reopen(options, clone);
  if (!reopened ||
      !same_pages(
          reopened->report, opening.report,
          from_tree || has_page_tree_root(parsed) ? 0 : contents_holders_that_are_no_pages(parsed)))
    return;
  const std::uint64_t count = reopened->report.pages.size();
  adopt(opening, std::move(*reopened));
  // What was wrong: no tree, or one without pages, is missing; a damaged
  // one is told by its damage.
  const std::string wrong =
      reading && reading->damage ? *reading->damage : "the page tree is missing";
  pdf::add_document_notice(
      *opening.document,
      from_tree
          ? fmt::format("{}; it was rebuilt with the {} pages shown here, each node's pages once",
                        wrong, count)
          : fmt::format("{}; its {} pages were found by scanning the file", wrong, count));
  if (rights_dropped) {
    pdf::add_document_notice(
        *opening.document,
        "the form's usage rights, which rebuilding the page tree voids, were taken out");
  }
}

// What the opening reads of a document it leaves as it is: the fields and
// whether it is signed, read only when its page tree gives pages (none:
// the tree is rebuilt, and they are read from the rebuilt document).
struct EarlyReading {
  std::optional<forms::FormFields> fields;
  bool is_signed = false;
};

EarlyReading read_early(const pdf::CosDocument& document) {
  EarlyReading read;
  if (auto count = organize::page_count(document); !count || *count < 1) return read;
  read.fields = forms::read_form_fields(document);
  read.is_signed = document_is_signed(document);
  return read;
}

std::expected<std::unique_ptr<SessionDocument>, brenvik::OpenError> open_body(EngineSession& session,
                                                            const pdf::SharedBuffer& bytes,
                                                            std::optional<std::uint64_t> now,
                                                            const std::optional<std::string>& password) {
  Opening opening;
  opening.bytes = bytes;
  auto parsed = run_guarded([&] {
    return pdf::open_document(bytes,
                              password ? pdf::SecurityCredentials::with_password(*password)
                                       : pdf::SecurityCredentials::none(),
                              pdf::max_decode_limit);
  });
  bool parse_crashed = false;
  if (!parsed) {
    parse_crashed = true;
  } else if (*parsed) {
    opening.document = std::move(**parsed);
  } else {
    opening.parse_failure = parsed->error().text();
  }
  const std::optional<std::string_view> password_view =
      password ? std::optional<std::string_view>(*password) : std::nullopt;
  const std::optional<xfa::XfaKind> opened_xfa =
      opening.document ? xfa::is_dynamic_xfa_form(*opening.document) : std::nullopt;
  // A document that no layout changes reads its page tree, fields and
  // signatures from a copy on a thread of its own while the render side
  // inspects the file; they serve only while the document stays as read.
  std::future<EarlyReading> early;
  if (opening.document && !opened_xfa) {
    try {
      early =
          std::async(std::launch::async, [copy = *opening.document] { return read_early(copy); });
    } catch (const std::system_error&) {
    }
  }
  auto report = render::inspect_document(bytes, password_view);
  if (!report) {
    brenvik::OpenError refused = std::move(report.error());
    // The inspection finds no page; the object layer may know which object
    // of the page tree it could not read, and in which object stream.
    if (refused.kind == brenvik::OpenErrorKind::NotReadable &&
        refused.message == "the document has no pages" && opening.document) {
      if (std::optional<std::string> cause = pdf::unread_page_tree_object(*opening.document)) {
        refused.message += ": " + *cause;
      }
    }
    return std::unexpected(std::move(refused));
  }
  opening.report = std::move(*report);
  std::optional<EarlyReading> read =
      early.valid() ? std::optional<EarlyReading>(early.get()) : std::nullopt;
  if (read && !read->fields) read.reset();

  std::optional<std::string> date;
  if (now) date = pdf::pdf_date_from_unix_seconds(static_cast<std::int64_t>(*now));
  const pdf::SaveOptions options = engine_save_options(date);

  if (opened_xfa && opening.document) {
    opening.layout_record = xfa::read_layout_record(*opening.document);
    if (opened_xfa->needs_rendering && !opening.layout_record) {
      layout_step(opening, options);
    } else {
      data_values_step(opening, options);
    }
  }

  auto document = std::make_unique<SessionDocument>();
  SessionDocument& d = *document;
  if (password) {
    // The file is read again with the password after every batch, until a
    // batch changes its protection.
    const base::SecureBytes secret(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(password->data()), password->size()));
    d.password = secret;
    d.passwords.user = secret;
    d.password_bytes = std::make_shared<const base::SecureBytes>(secret);
    d.extractor.password = std::make_shared<const std::vector<std::uint8_t>>(secret.span().begin(), secret.span().end());
  }
  if (opening.document && opening.layout_record) {
    d.script_runtime = load_scriptable_xfa_form(*opening.document);
  }
  // A page tree that reads is left as it is, and the document with it.
  if (!read) page_tree_step(opening, options);

  if (opening.document) {
    d.report = std::move(opening.report);
    take_info_strings(d.report, read_info_strings(*opening.document));
    forms::FormFields fields =
        read ? std::move(*read->fields) : forms::read_form_fields(*opening.document);
    mark_xfa_click_buttons(*opening.document, fields.fields);
    if (fields.omitted_from_fields == 1) {
      pdf::add_document_notice(
          *opening.document,
          "the form's /Fields list omits 1 field; it was read from the page annotations");
    } else if (fields.omitted_from_fields > 1) {
      pdf::add_document_notice(
          *opening.document,
          fmt::format("the form's /Fields list omits {} fields; they were read from the page "
                      "annotations",
                      fields.omitted_from_fields));
    }
    d.form_fields = std::make_shared<const std::vector<forms::FormField>>(std::move(fields.fields));
    d.opened_encrypted = opening.document->security() != nullptr;
    d.signed_file = read ? read->is_signed : document_is_signed(*opening.document);
    // The walk above read every object stream the cross-reference names: a
    // file whose streams decode past their allowance has objects no reader
    // will be given, and an edit or a listing of it would answer without them.
    if (pdf::object_streams_past_allowance(*opening.document)) {
      return std::unexpected(brenvik::OpenError::not_readable(
          "its object streams decode to more bytes than a file of this size is allowed"));
    }
    d.xfa_kind = xfa::is_dynamic_xfa_form(*opening.document);
    d.layout_record = std::move(opening.layout_record);
    d.document = std::move(opening.document);
  } else {
    d.report = std::move(opening.report);
    d.parse_failure = parse_crashed ? "the document structure could not be read for editing"
                                    : std::move(opening.parse_failure);
    d.form_fields = session.no_fields;
    d.opened_encrypted = d.report.encrypted;
  }
  d.extraction_pool = render::start_extraction_pool(
      opening.bytes, 0, clone_text_extractor(d.extractor), true);
  d.committed_bytes = opening.bytes;
  d.display_copy = opening.bytes;
  d.committed_size = opening.bytes ? opening.bytes->size() : 0;
  d.validity_labels = session.validity_labels;
  d.trust_list = session.trust_list;
  return document;
}

}  // namespace

std::string xfa_values_note(std::span<const std::string> names) {
  std::string first;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
    if (i > 0) first += ", ";
    first += names[i];
  }
  const std::string more =
      names.size() > 5 ? fmt::format(" and {} more", names.size() - 5) : std::string();
  return fmt::format(
      "{} form field value{} were taken from this form's XFA data (filled in by another viewer): "
      "{}{}",
      names.size(), names.size() == 1 ? "" : "s", first, more);
}

std::expected<OpenedForm, std::string> write_and_reopen(const pdf::SaveOptions& options,
                                                        const pdf::CosDocument& document) {
  auto written = pdf::save_incremental(document, options);
  if (!written) return std::unexpected(written.error().text());
  pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(std::move(*written));
  auto report = render::inspect_document(bytes, std::nullopt);
  if (!report) return std::unexpected(brenvik::open_error_text(report.error()));
  auto parsed = pdf::open_document(bytes, pdf::SecurityCredentials::none(), pdf::max_decode_limit);
  if (!parsed) return std::unexpected(parsed.error().text());
  for (const std::string& notice : document.notices()) {
    const auto& held = parsed->notices();
    if (std::find(held.begin(), held.end(), notice) == held.end()) {
      pdf::add_document_notice(*parsed, notice);
    }
  }
  return OpenedForm{std::move(*report), std::move(*parsed), std::move(bytes)};
}

std::expected<std::uint64_t, brenvik::OpenError> open_for_editing(EngineSession& session,
                                                                  std::string name,
                                                                  pdf::SharedBuffer bytes) {
  return open_for_editing_with_password(session, std::move(name), std::move(bytes), std::nullopt);
}

std::expected<std::uint64_t, brenvik::OpenError> open_for_editing_with_password(
    EngineSession& session, std::string name, pdf::SharedBuffer bytes, std::optional<std::string> password) {
  const std::optional<std::uint64_t> now = now_or_clock(session.clock);
  auto opened = run_guarded([&] { return open_body(session, bytes, now, password); });
  if (!opened) {
    return std::unexpected(brenvik::OpenError::not_readable(
        fmt::format("reading it failed unexpectedly ({})", opened.error())));
  }
  if (!*opened) return std::unexpected(opened->error());
  std::unique_ptr<SessionDocument> document = std::move(**opened);
  session.document_counter += 1;
  document->id = session.document_counter;
  document->name = std::move(name);
  document->source = std::move(bytes);
  document->validity_labels = session.validity_labels;
  document->trust_list = session.trust_list;
  session.documents.push_back(std::move(document));
  return session.documents.back()->id;
}

}  // namespace varnosta::engine
