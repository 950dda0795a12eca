/*
 * Brings a session back in step with its document after edits were applied to it. commit_batch
 * picks a path by scope; the path writes pending changes with write_if_changed, refreshes the
 * parts of the session its scope can touch and stores the new bytes last with keep_committed.
 * Except for metadata, the paths first call detach_render_side, so that a failure leaves the
 * session on the plain source bytes, and end by building a new display copy and extraction pool.
 * Everything runs inside run_guarded, which turns an escaping exception into a crashed outcome.
 */
#include "engine/commit_batch.hpp"
#include "annot/info.hpp"
#include "render/inspect/inspection_context.hpp"

#include "base/thread_pool.hpp"
#include "base/timed_step.hpp"
#include "base/utf8.hpp"
#include "crash_guard.hpp"
#include "engine/display_copy.hpp"
#include "engine/document_notes.hpp"
#include "engine/document_summary.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/signed_document.hpp"
#include "forms/read_form_fields.hpp"
#include "organize/page_tree.hpp"
#include "page_count_refusal.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/save_state.hpp"
#include "pdf/text_string.hpp"
#include "render/inspect/inspect_document.hpp"
#include "sign/validate_signatures.hpp"
#include "xfa/form_objects.hpp"
#include "xfa/layout_record.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>

namespace varnosta::engine {
namespace {

// Selector 0 leaves the document's present security in force, so that decides. With another
// selector the write handler decides, and a null handler then means an unencrypted file.
bool next_write_encrypted(const pdf::CosDocument& document) {
  return document.write_handler_selector() == 0 ? document.security() != nullptr
                                                : document.write_handler() != nullptr;
}

// A chosen write handler or a required full rewrite counts alone, since either changes the file
// without a single edited object.
bool has_pending_writes(const pdf::CosDocument& document) {
  return !document.objects().empty() || document.write_handler_selector() != 0 ||
         document.full_rewrite_required();
}

// The new file: the document written as an update when it has anything to
// write, with the state it was written from; else its source bytes as they
// are.
// What the save could not read and left out is added to the document's
// notes.
struct CommittedFile {
  pdf::SharedBuffer bytes;
  // Empty when the source bytes were handed back, as no save took place that could leave a state.
  std::optional<pdf::SaveState> state;
};
std::expected<CommittedFile, EngineError> write_if_changed(SessionDocument& session) {
  const pdf::CosDocument& document = *session.document;
  // Shares the source buffer instead of copying it, so an unchanged document keeps its exact
  // bytes.
  if (!has_pending_writes(document)) return CommittedFile{document.source(), std::nullopt};
  const base::TimedStep step("gravar");
  std::vector<std::string> left_out;
  auto written =
      told_save(pdf::write_incremental(document, engine_save_options(std::nullopt)), left_out);
  // A failed save returns before the notes are touched, so what was left out is noted just for a
  // file that was really written.
  if (!written) return std::unexpected(std::move(written.error()));
  add_document_notes(session.notes, left_out);
  return CommittedFile{std::make_shared<const pdf::ByteBuffer>(std::move(*written)),
                       pdf::take_save_state(document)};
}

// Bytes and state are replaced together, because the state belongs to the save that made those
// bytes.
void keep_committed(SessionDocument& document, CommittedFile file) {
  document.committed_bytes = std::move(file.bytes);
  document.committed_state = std::move(file.state);
}

// The buttons are marked while the vector can still be changed. After that it is shared as const,
// so a holder of an earlier list keeps it intact when a later commit installs a new one.
SharedFields read_fields(const pdf::CosDocument& document) {
  std::vector<forms::FormField> fields = forms::read_form_fields(document).fields;
  mark_xfa_click_buttons(document, fields);
  return std::make_shared<const std::vector<forms::FormField>>(std::move(fields));
}

std::vector<sign::SignatureReport> validate(const SessionDocument& document,
                                            const pdf::SharedBuffer& bytes) {
  // A named empty list lets both branches below yield a reference; a temporary there would force a
  // copy of the trust list. A session without a trust list is still validated, against no
  // certificates.
  static const std::vector<sign::X509Certificate> no_certificates;
  const std::vector<sign::X509Certificate>& trust = document.trust_list ? *document.trust_list : no_certificates;
  return sign::validate_signatures(*document.document, *bytes, trust, *document.validation_cache);
}

// Compares the reports pair by pair in their order, on field name, revision and status. mark_drawn
// is left out on purpose: commit_metadata carries it over once this has returned true. The same
// reports in another order count as different.
bool same_results(const std::vector<sign::SignatureReport>& a,
                  const std::vector<sign::SignatureReport>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].field_name != b[i].field_name || a[i].revision != b[i].revision ||
        a[i].status != b[i].status) {
      return false;
    }
  }
  return true;
}

// What the commit reads of the document itself beside the new bytes: its
// fields and whether it is signed.
struct DocumentReading {
  SharedFields fields;
  bool is_signed = false;
};

// Depends on nothing but the document passed in, which is what lets it run on another thread over
// a copy.
DocumentReading read_document(const pdf::CosDocument& document) {
  DocumentReading reading;
  reading.fields = read_fields(document);
  reading.is_signed = document_is_signed(document);
  return reading;
}

// The reading made from a copy on a thread of its own while the caller
// inspects the new bytes; invalid where no thread could be had (the caller
// then reads the document itself).
std::future<DocumentReading> read_document_aside(const pdf::CosDocument& document) {
  try {
    // The document is copied into the closure before the thread starts, so the worker holds no
    // reference to the caller's object.
    return std::async(std::launch::async, [copy = document] { return read_document(copy); });
  } catch (const std::system_error&) {
    return {};
  }
}

// Cached drawings are found by annotation id and page box alone, so a change to a comment's own
// entries would go unnoticed without this reset.
void empty_appearance_cache(SessionDocument& document) { document.appearance_cache = AppearanceCache{}; }

// Replaces the running extraction pool with one that has an empty buffer and no workers, and
// points the display copy and the committed bytes at the source. A path that fails before
// install_render_side leaves the session in this state.
void detach_render_side(SessionDocument& document) {
  if (!document.document) return;
  render::TextExtractor settings = document.extractor;
  document.extraction_pool = render::start_extraction_pool(
      std::make_shared<const pdf::ByteBuffer>(), 0, std::move(settings), true);
  document.display_copy = document.document->source();
  keep_committed(document, CommittedFile{document.document->source(), std::nullopt});
  bool drawn = false;
  // The source bytes show none of the marks drawn for display, so a report that claims one is
  // corrected. The list is shared as const, hence the change is made on a copy, and just when some
  // flag is set.
  for (const sign::SignatureReport& report : *document.signatures) drawn = drawn || report.mark_drawn;
  if (drawn) {
    auto copy = std::make_shared<std::vector<sign::SignatureReport>>(*document.signatures);
    for (sign::SignatureReport& report : *copy) report.mark_drawn = false;
    document.signatures = std::move(copy);
  }
}

// Keeps layout record, script runtime and removal notes in agreement with the document. Without a
// record in the document, the first two are dropped together.
void refresh_xfa_state(SessionDocument& document) {
  if (!document.document) return;
  std::optional<xfa::LayoutRecord> record = xfa::read_layout_record(*document.document);
  if (!record) {
    document.layout_record.reset();
    document.script_runtime.reset();
    keep_xfa_removal_notes(document.notes);
    return;
  }
  // The session had no record and the document now has one, so notes saying that the XFA was
  // removed no longer hold.
  if (!document.layout_record) {
    std::erase_if(document.notes,
                  [](const std::string& note) { return note.starts_with("XFA removed: "); });
  }
  // A runtime already loaded is kept across commits. The loader returns null for a form without
  // scripts, so such a form is looked at again on each refresh.
  if (!document.script_runtime && !document.scripts_off) {
    document.script_runtime = load_scriptable_xfa_form(*document.document);
  }
  // Stored last, because the test for a newly appeared record above needs the old value.
  document.layout_record = std::move(record);
}

// Builds the display copy from the new bytes and results, and puts both in
// place.
void install_render_side(SessionDocument& document, const pdf::SharedBuffer& bytes,
                         std::vector<sign::SignatureReport> results) {
  // This sets mark_drawn in the results, so it has to run before they are frozen in a const list.
  // The extraction pool comes last because it reads the display copy stored here.
  document.display_copy =
      build_display_copy(*document.document, bytes, results, *document.validity_labels,
                         document.form_appearances, document.appearance_cache);
  document.signatures = std::make_shared<const std::vector<sign::SignatureReport>>(std::move(results));
  restart_extraction_pool(document);
}

// Rereads the whole report from the new bytes instead of patching it. reset_added_items is false
// on the links path, which keeps the list of added items. Without a parsed document it succeeds
// and changes nothing.
std::expected<void, EngineError> rebuild_document_state(SessionDocument& document,
                                                        bool reset_added_items) {
  if (document.document) empty_appearance_cache(document);
  detach_render_side(document);
  refresh_xfa_state(document);
  if (!document.document) return {};
  auto file = write_if_changed(document);
  if (!file) return std::unexpected(std::move(file.error()));
  const pdf::SharedBuffer* bytes = &file->bytes;
  // Started before the inspection so that both run at once. If the inspection fails, the early
  // return still waits for this thread, since the destructor of a future from std::async blocks
  // until the work ends.
  std::future<DocumentReading> aside = read_document_aside(*document.document);
  // Held in an optional so that the timing ends right after the inspection and not at the end of
  // the function.
  std::optional<base::TimedStep> reading_back(std::in_place, "reabrir");
  auto report = render::inspect_document(*bytes, open_password_view(document));
  reading_back.reset();
  if (!report) {
    return std::unexpected(EngineError::reopen_failed(brenvik::open_error_text(report.error())));
  }
  // Carries the current visibility of each layer into the fresh report, matched by group. It must
  // happen before the old report is replaced; a layer with no earlier match keeps the state the
  // inspection gave it.
  for (render::LayerInfo& group : report->layers) {
    for (const render::LayerInfo& old : document.report.layers) {
      if (old.group == group.group) {
        group.visible = old.visible;
        break;
      }
    }
  }
  add_document_notes(report->notices, document.notes);
  take_info_strings(*report, read_info_strings(*document.document), true);
  document.report = std::move(*report);
  document.extractor.plain_layer_visibility =
      print_layer_states(*document.document, document.report.layers);
  // The report has just been read from the new bytes. commit_page_content does not reread it and
  // sets this flag instead.
  document.pages_changed = false;
  // get() rethrows what escaped the worker, so a crash there ends the commit in the same way as
  // one on this thread. The session's document is read directly when no thread was started.
  DocumentReading reading = aside.valid() ? aside.get() : read_document(*document.document);
  document.form_fields = std::move(reading.fields);
  if (reset_added_items) document.added_items.reset();
  document.comment_list.reset();
  document.signed_file = reading.is_signed;
  // Validates even if the old list was empty, unlike the narrower paths, so signatures that are
  // new to the session are found here.
  install_render_side(document, *bytes, validate(document, *bytes));
  document.committed_size = (*bytes)->size();
  // Has to come after the last use of bytes, which points into file and would see an emptied
  // buffer once it is moved from.
  keep_committed(document, std::move(*file));
  return {};
}

// Leaves the render side in place: the display copy and the extraction pool stay as they are
// unless the signature results change.
std::expected<void, EngineError> commit_metadata(SessionDocument& document) {
  if (!document.document) return {};
  auto file = write_if_changed(document);
  if (!file) return std::unexpected(std::move(file.error()));
  const pdf::SharedBuffer* bytes = &file->bytes;
  take_info_strings(document.report, read_info_strings(*document.document));
  document.report.other_info = read_custom_properties(*document.document);
  document.committed_size = (*bytes)->size();
  if (!document.signatures->empty()) {
    std::vector<sign::SignatureReport> results = validate(document, *bytes);
    // With equal results the display copy in place still shows the right marks. The fresh reports
    // do not know which were drawn, so the flags are copied by index, which holds because
    // same_results compared the lists in order.
    if (same_results(*document.signatures, results)) {
      for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].mark_drawn = (*document.signatures)[i].mark_drawn;
      }
      document.signatures =
          std::make_shared<const std::vector<sign::SignatureReport>>(std::move(results));
    } else {
      // A changed result may need a different mark, so the display copy is built again from the
      // new bytes.
      install_render_side(document, *bytes, std::move(results));
    }
  }
  keep_committed(document, std::move(*file));
  return {};
}

// Form values are patched into the existing report, while comments have their summary read again
// and the cached comment list dropped. The rest of the report stays, which is what makes this
// cheaper than a full rebuild.
std::expected<void, EngineError> commit_fields_or_comments(SessionDocument& document,
                                                           CommitScope scope) {
  detach_render_side(document);
  if (!document.document) return {};
  empty_appearance_cache(document);
  auto file = write_if_changed(document);
  if (!file) return std::unexpected(std::move(file.error()));
  const pdf::SharedBuffer* bytes = &file->bytes;
  SharedFields fields = read_fields(*document.document);
  if (scope == CommitScope::FormValues) {
    refresh_form_values(*fields, document.report.fields);
  } else {
    document.report.annotations = read_annotation_summary(*document.document);
    document.comment_list.reset();
  }
  document.committed_size = (*bytes)->size();
  document.form_fields = std::move(fields);
  std::vector<sign::SignatureReport> results;
  // With no earlier signatures the results stay empty. The display copy is still rebuilt, since it
  // holds the drawn fields and comments.
  if (!document.signatures->empty()) results = validate(document, *bytes);
  install_render_side(document, *bytes, std::move(results));
  keep_committed(document, std::move(*file));
  return {};
}

// Skips the full inspection: the new bytes, the password and the page count of the report go to
// page_count_refusal, and a refusal ends the commit as a failed reopening.
std::expected<void, EngineError> commit_page_content(SessionDocument& document,
                                                     const EditAction& action) {
  detach_render_side(document);
  refresh_xfa_state(document);
  if (!document.document) return {};
  auto file = write_if_changed(document);
  if (!file) return std::unexpected(std::move(file.error()));
  const pdf::SharedBuffer* bytes = &file->bytes;
  if (auto refusal = page_count_refusal(*bytes, open_password_view(document), static_cast<std::uint64_t>(document.report.pages.size()))) {
    return std::unexpected(EngineError::reopen_failed(brenvik::open_error_text(*refusal)));
  }
  const ContentEditFlags flags = content_edit_scope_flags(action);
  // An action with neither flag, such as FixHairlines, keeps the list.
  if (flags.added_items || flags.placed_marks) document.added_items.reset();
  document.committed_size = (*bytes)->size();
  std::vector<sign::SignatureReport> results;
  if (!document.signatures->empty()) results = validate(document, *bytes);
  install_render_side(document, *bytes, std::move(results));
  keep_committed(document, std::move(*file));
  document.pages_changed = true;
  return {};
}

// The outer error is the text of an escaped exception, the inner one an error the path returned.
// The outer is tested first because the inner result exists only when the work ran to its end.
CommitOutcome outcome_of(std::expected<std::expected<void, EngineError>, std::string> result) {
  if (!result) return CommitOutcome::crashed(std::move(result.error()));
  if (!*result) return CommitOutcome::failed(std::move(result->error()));
  return CommitOutcome::done();
}

}  // namespace

// Used for both the committed file and the display copy, so the two are written by the same
// settings.
pdf::SaveOptions engine_save_options(std::optional<std::string> modification_date) {
  pdf::SaveOptions options;
  options.mod_date = std::move(modification_date);
  options.id_seed = engine_file_id_key;
  options.object_streams = true;
  options.drop_unreferenced_added_objects = false;
  return options;
}

// The view borrows the session's own bytes and holds only while the password stays unchanged. No
// password gives nullopt, which differs from an empty one.
std::optional<std::string_view> open_password_view(const SessionDocument& document) {
  if (!document.password) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(document.password->data()),
                          document.password->size());
}

CommitOutcome commit_batch(SessionDocument& document, CommitScope scope, const EditAction& action) {
  return outcome_of(run_guarded([&]() -> std::expected<void, EngineError> {
    CommitScope path = scope;
    // These narrower scopes give way to a full rebuild when the next write would differ in
    // encryption from the file as opened. For example, a metadata edit on a file opened encrypted,
    // with a nonzero selector and a null write handler, compares false with true and becomes Full.
    if (scope == CommitScope::Metadata || scope == CommitScope::Comments ||
        scope == CommitScope::FormValues || scope == CommitScope::Links) {
      const bool security_changed =
          document.document ? next_write_encrypted(*document.document) != document.opened_encrypted
                            : document.opened_encrypted;
      if (security_changed) path = CommitScope::Full;
    }
    switch (path) {
      case CommitScope::Full:
        return rebuild_document_state(document, true);
      case CommitScope::Links:
        return rebuild_document_state(document, false);
      case CommitScope::Metadata:
        return commit_metadata(document);
      case CommitScope::Comments:
      case CommitScope::FormValues:
        return commit_fields_or_comments(document, path);
      case CommitScope::PageContent:
        return commit_page_content(document, action);
    }
    // A scope not handled above takes the widest path.
    return rebuild_document_state(document, true);
  }));
}

// A rollback can undo edits of more than one kind, so everything is rebuilt and the added items
// are dropped too.
CommitOutcome rebuild_after_rollback(SessionDocument& document) {
  return outcome_of(run_guarded([&] { return rebuild_document_state(document, true); }));
}

// Reads document.display_copy as it stands, so a caller must have stored the new copy first.
void restart_extraction_pool(SessionDocument& document) {
  // The old pool's drop runs first: it cancels its jobs and joins its
  // workers.
  document.extraction_pool.reset();
  document.extraction_pool = render::start_extraction_pool(
      document.display_copy, worker_thread_count(), clone_text_extractor(document.extractor), false);
}

// One thread fewer than the processors, but at least 1 and at most the limit: 1 gives 1, and 4
// gives 3 if the limit allows it. Zero, for an unknown count, is answered first because
// subtracting 1 from it would wrap to a huge number.
std::size_t worker_count_for_parallelism(std::size_t parallelism) {
  if (parallelism == 0) return 3;
  return std::clamp<std::size_t>(parallelism - 1, 1, base::most_page_reading_threads);
}

// Sized by the processors this process may run on, not by the machine's.
std::size_t worker_thread_count() {
  return worker_count_for_parallelism(base::usable_processors());
}

// Works on a copy, so turning on system fonts for the pool leaves the session's own settings
// alone.
render::TextExtractor clone_text_extractor(const render::TextExtractor& settings) {
  render::TextExtractor copy = settings;
  copy.system_fonts = true;
  return copy;
}

// Null stands both for a document without a usable form template and for a form without scripts,
// so a result that is not null has something to run.
std::shared_ptr<const xfa::XfaForm> load_scriptable_xfa_form(const pdf::CosDocument& document) {
  auto form = xfa::load_form_template(document);
  if (!form || !form->form) return nullptr;
  // The root's own events first, then its items and those of its page
  // areas.
  const xfa::ContainerNode& root = form->form->root;
  // An event whose script is blank does not count as scripted.
  const bool root_scripted = std::ranges::any_of(
      root.events, [](const xfa::EventScript& e) { return !base::is_blank(e.script); });
  const bool page_scripted =
      root.page_areas && std::ranges::any_of(*root.page_areas, [](const xfa::PageArea& page) {
        return xfa::form_has_scripts(page.children, 1);
      });
  if (!root_scripted && !xfa::form_has_scripts(root.children, 1) && !page_scripted) return nullptr;
  return form->form;
}

// Lets the comments path refresh its part of the report without inspecting the file again. Dates
// are replaced in place by their parsed form, and an absent date stays absent.
std::vector<render::AnnotationInfo> read_annotation_summary(const pdf::CosDocument& document) {
  std::vector<render::AnnotationInfo> records = annot::list_annotations(document);
  for (render::AnnotationInfo& record : records) {
    if (record.modified) record.modified = render::parse_pdf_date(*record.modified);
  }
  render::collect_key_pair_set(records);
  render::collect_key_pair_map(records);
  return records;
}

}  // namespace varnosta::engine
