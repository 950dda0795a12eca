#pragma once

#include "redact/apply.hpp"

#include "forms/regenerate_appearances.hpp"

#include "base/secure.hpp"
#include "brenvik/open_error.hpp"
#include "edit/page_edit_records.hpp"
#include "engine/change_item.hpp"
#include "engine/document_script_state.hpp"
#include "engine/history_entry.hpp"
#include "engine/page_text_cache.hpp"
#include "engine/script_log.hpp"
#include "engine/session_document_fwd.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "pdf/save_state.hpp"
#include "render/extraction_pool.hpp"
#include "render/inspect/inspection_report.hpp"
#include "render/text_extractor.hpp"
#include "sign/signature_report.hpp"
#include "sign/validation_cache.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xfa_kind.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnosta::engine {

// One generated appearance kept for the next commit.
struct CachedAppearance {
  std::optional<pdf::CosObject> appearance;
  std::optional<std::array<double, 4>> page_box;
};

// The display copy's cache of generated appearances.
struct AppearanceCache {
  std::unordered_map<pdf::CosObjectId, CachedAppearance, pdf::CosObjectIdHash> entries;
  std::uint64_t total_bytes = 0;
  std::uint64_t reuses = 0;
  std::uint64_t generations = 0;
};

// One document opened for editing, with everything the session keeps about
// it.
struct SessionDocument {
  SessionDocument();
  SessionDocument(const SessionDocument&) = delete;
  SessionDocument& operator=(const SessionDocument&) = delete;
  ~SessionDocument();

  std::uint64_t id = 0;
  std::string name;
  // The bytes as given at opening, never changed.
  pdf::SharedBuffer source;

  // The open password: the text the file is opened with again (none: the
  // file opens without one), and its shared copy.
  std::optional<base::SecureBytes> password;
  std::shared_ptr<const base::SecureBytes> password_bytes;
  // The passwords that protecting the document set.
  DocumentPasswords passwords;

  // The parsed form, or the reason it could not be read.
  std::optional<pdf::CosDocument> document;
  std::string parse_failure;
  // The file was encrypted when the session read it.
  bool opened_encrypted = false;
  // A signature of the file holds contents (told when the file is read).
  bool signed_file = false;

  render::InspectionReport report;
  std::vector<std::string> notes;
  std::optional<xfa::XfaKind> xfa_kind;
  SharedFields form_fields;
  SharedSignatures signatures;
  // The session's trust list, and what the validations of this document
  // keep between commits.
  sign::TrustList trust_list;
  std::unique_ptr<sign::ValidationCache> validation_cache;
  std::shared_ptr<const ValidityLabels> validity_labels;

  render::TextExtractor extractor;
  // Absent while page jobs run on the caller's thread.
  std::unique_ptr<render::ExtractionPool> extraction_pool;
  // The file as last written, and the file pages are drawn from.
  pdf::SharedBuffer committed_bytes;
  // The state of `document` the commit wrote committed_bytes from (none
  // where they are bytes it did not write: those opened, a source left as
  // it was). While the document still matches it, a save with the commit's
  // options gives these bytes.
  std::optional<pdf::SaveState> committed_state;
  pdf::SharedBuffer display_copy;
  std::uint64_t committed_size = 0;

  std::deque<HistoryEntry> history;
  std::uint64_t change_counter = 0;
  bool changed = false;

  std::shared_ptr<const xfa::XfaForm> script_runtime;
  bool scripts_off = false;
  std::optional<xfa::LayoutRecord> layout_record;
  ScriptLog script_log;

  SharedScriptState state;
  std::unique_ptr<PageTextCache> page_text;
  std::vector<ChangeItem> change_summary;
  AppearanceCache appearance_cache;
  // The streams regenerated for form widgets in the display copy, kept
  // across commits (entries are checked against the objects they were
  // built from).
  forms::AppearanceCache form_appearances;
  std::optional<std::vector<edit::AddedItem>> added_items;
  // What the last committed application of redaction marks left: its
  // remaining-word counts and identification states, and its overlays.
  std::optional<redact::RedactionReport> last_redaction;
  // The written copy the last committed application of redaction marks
  // was checked on (its pages without the overlays), and the text of its
  // marked pages as that check read them (each page's items joined,
  // render::join_span_text), by page index, with the password they were
  // read with; none after any other batch, and kept only where
  // keep_redaction_read_back is set (by a caller that reads the marked
  // pages of the file it writes next).
  struct RedactionReadBack {
    pdf::SharedBuffer bytes;
    std::shared_ptr<const std::vector<std::uint8_t>> password;
    std::map<std::uint64_t, std::string> pages;
  };
  std::shared_ptr<const RedactionReadBack> redaction_read_back;
  bool keep_redaction_read_back = false;
  // Derived from the comment records, built when first asked for.
  std::optional<std::vector<render::AnnotationInfo>> comment_list;
  bool pages_changed = false;
};

}  // namespace varnosta::engine
