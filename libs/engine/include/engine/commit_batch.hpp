#pragma once

#include "annot/annotation_info.hpp"
#include "engine/commit_scope.hpp"
#include "engine/edit_action_fwd.hpp"
#include "engine/engine_error.hpp"
#include "engine/session_document_fwd.hpp"
#include "pdf/save_options.hpp"
#include "render/text_extractor.hpp"
#include "xfa/xfa_form.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Committing a batch: writing the changed document, reading it back as far
// as the batch's scope asks, and bringing the derived state up to date.
namespace varnosta::engine {

// The engine's one file-identifier key, mixed into the identifiers that the
// writer derives for files without one.
inline constexpr std::uint64_t engine_file_id_key = 0x5641524E4F535441ULL;

// The save options of every write of the engine: the date when given, the
// engine's key, object streams on.
pdf::SaveOptions engine_save_options(std::optional<std::string> modification_date);

enum class CommitOutcomeKind : std::uint8_t { Done, Failed, Crashed };

struct CommitOutcome {
  CommitOutcomeKind kind = CommitOutcomeKind::Done;
  std::optional<EngineError> error;  // Failed
  std::string crash;                 // Crashed: the crash's text, or "unknown error"

  static CommitOutcome done() { return {}; }
  static CommitOutcome failed(EngineError e) { return {CommitOutcomeKind::Failed, std::move(e), {}}; }
  static CommitOutcome crashed(std::string text) {
    return {CommitOutcomeKind::Crashed, std::nullopt, std::move(text)};
  }
};

// Commits the document's parsed form by the scope (the action is read by
// the page-content path), inside the crash guard.
CommitOutcome commit_batch(SessionDocument& document, CommitScope scope, const EditAction& action);

// The full rebuild after the previous document was put back, inside the
// crash guard.
CommitOutcome rebuild_after_rollback(SessionDocument& document);

// Replaces the extraction pool by a new one on the display copy.
void restart_extraction_pool(SessionDocument& document);

// The number of extraction workers: the machine's parallelism minus 1,
// from 1 to 7; 3 when the parallelism is unknown (0).
std::size_t worker_count_for_parallelism(std::size_t parallelism);
std::size_t worker_thread_count();

// A copy of the settings for a new pool, with the pool option on.
render::TextExtractor clone_text_extractor(const render::TextExtractor& settings);

// The document's XFA form, kept only when some node carries a script.
std::shared_ptr<const xfa::XfaForm> load_scriptable_xfa_form(const pdf::CosDocument& document);

// The comment records of the summary, read from the document: one per
// listing of a comment on the pages, in the comment list's order, dates
// parsed and reply links completed as the structure inspection does.
std::vector<annot::AnnotationInfo> read_annotation_summary(const pdf::CosDocument& document);

// The document's password as text, when it has one.
std::optional<std::string_view> open_password_view(const SessionDocument& document);

}  // namespace varnosta::engine
