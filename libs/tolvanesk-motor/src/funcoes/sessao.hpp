#pragma once

#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include "engine/edit_action_fwd.hpp"
#include "engine/engine_error.hpp"
#include "engine/engine_session.hpp"
#include "engine/session_document_fwd.hpp"
#include "engine/signed_document.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The steps that the operations on a document share: opening the input in a
// fresh engine session, finding it, running batches, taking the bytes after
// the edits, and turning engine errors into the dispatcher's.
namespace tolvanesk::motor {

// An engine session of one request with the one document opened in it.
struct OpenedInput {
  varnosta::engine::EngineSession session;
  std::uint64_t id = 0;
  // What opening noted (the layout of an XFA form among it), kept apart:
  // the first batch's commit reads the document's report again.
  std::vector<std::string> opening_notes;
  // A file written whole voids the usage rights of a form (Reader's
  // extended features): the bytes leave them out, and the answer says so,
  // unless the operation keeps them and tells their fate itself.
  bool keep_usage_rights = false;
  bool usage_rights_dropped = false;
  // What the operation changes, when usage rights can grant it (a fill,
  // comments): an appended update keeps rights that grant all of it. Any
  // other change voids them, and Reader then says the form's extended
  // features are no longer available: the update takes them out, and the
  // answer says so.
  std::vector<varnosta::engine::UsageRight> change_needs_rights;
  bool usage_rights_dropped_in_update = false;
  // What the writing of the document could not read and left out.
  std::vector<std::string> save_notes;
  // The document was read straight from the bytes given (not rebuilt nor
  // laid out) and holds no signature.
  bool read_unsigned = false;
};

// The engine's error as the page sees it: a signed document, an unreadable
// document and a forbidden change get kinds of their own; every other
// refusal keeps its English text inside `edicao`.
MotorError motor_error_from_engine(varnosta::engine::EngineError error);

// Opens a copy of the bytes in a fresh session under document_file_name(name).
MotorResult<OpenedInput> open_input_document(ByteView bytes, std::string_view name);

// Opens the bytes themselves (no copy) in a fresh session, as
// open_input_document.
MotorResult<OpenedInput> open_shared_input_document(varnosta::pdf::SharedBuffer bytes, std::string_view name);

// The request's input `index` as the engine keeps a document's bytes: the
// request's own buffer (an empty one past the inputs or for a null entry).
varnosta::pdf::SharedBuffer request_input_buffer(const MotorRequest& request, std::size_t index);

// Opens the request's input `index` as open_input_document, from the
// request's buffer rather than a copy; with a password, as
// open_input_document_with_password.
MotorResult<OpenedInput> open_request_input(const MotorRequest& request, std::size_t index, std::string_view name,
                                            const std::optional<std::string>& password = std::nullopt);

// The same with the password the file opens with (its user or owner
// password); without one, as open_input_document. A wrong password is kind
// `senha`.
MotorResult<OpenedInput> open_input_document_with_password(ByteView bytes, std::string_view name,
                                                           const std::optional<std::string>& password);

// The opened document, or `falhou` "o documento sumiu da sessão".
MotorResult<varnosta::engine::SessionDocument*> find_session_document(OpenedInput& opened);

// Applies one batch; the history summary is discarded.
MotorResult<void> run_batch_for_operation(OpenedInput& opened, varnosta::engine::EditAction action);

// The edits of one request applied as one batch, all of them or none: a
// single edit under its own history label, several under `name`.
MotorResult<void> run_edits_for_operation(OpenedInput& opened, std::vector<varnosta::engine::EditAction> edits,
                                          std::string_view name);

// The document's bytes after the operation: its bytes as they are when it
// could not be parsed or is an unchanged signed document; otherwise one
// incremental update after the bytes it rests on, and for a signed document
// that a batch rewrote, after the bytes first opened, holding only the
// objects that differ.
// Without `stamp_date` the save gives the file no modification date (a
// sanitised file must not gain an information dictionary again).
// `Dropped` writes a changed document that carries no signature in full,
// without the revisions before it, so that what the change took out is not
// left readable in them; a signed document keeps them either way.
enum class EarlierRevisions { Kept, Dropped };
MotorResult<std::vector<std::uint8_t>> session_document_bytes(OpenedInput& opened, bool stamp_date = true,
                                                              EarlierRevisions revisions = EarlierRevisions::Kept);

// A document made apart from the opened one (pages taken out of it, a
// compacted copy), written whole and read back as the engine proves a
// rewritten file: its typed passwords taken out, the session's date.
MotorResult<std::vector<std::uint8_t>> written_document_bytes(OpenedInput& opened,
                                                              const varnosta::pdf::CosDocument& document);

// The usage rights a document's Perms holds (UR3, UR): they sign its
// earlier revisions as a signature does, until an edit takes them out.
using varnosta::engine::usage_rights_signatures;

// The bytes after an edit that took something out of the document (a field
// deleted, fields flattened into their pages), so that what went is not left
// readable in the revisions before it: a document no signature covers is
// written whole; one still signed keeps the revisions its signatures cover,
// and `earlier_kept` says so. `rights` are the usage rights the document held
// before the edit: once the edit took them out they cover nothing.
struct BytesAfterRemoval {
  std::vector<std::uint8_t> bytes;
  bool earlier_kept = false;
};
MotorResult<BytesAfterRemoval> bytes_after_removal(OpenedInput& opened,
                                                   const varnosta::pdf::CosObjectIdSet& rights);

// The page count and the displayed size of a page (0, 0 past the list).
std::uint32_t document_page_count(const varnosta::engine::SessionDocument& document);
std::pair<float, float> document_page_size(const varnosta::engine::SessionDocument& document, std::uint32_t page);

// The document's current bytes: those last committed, else those opened.
varnosta::pdf::SharedBuffer current_document_bytes(const varnosta::engine::SessionDocument& document);

}  // namespace tolvanesk::motor
