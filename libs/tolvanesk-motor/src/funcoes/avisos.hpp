#pragma once

#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document_fwd.hpp"
#include "pdf/full_save.hpp"
#include "redact/redaction_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What the engine noticed about a document, carried to the person in every
// report as `avisos`: a list of {"texto": Portuguese sentence, "mensagem":
// the engine's English text}, `mensagem` left out when there is none.
namespace tolvanesk::motor {

// One entry of the list.
Json aviso(std::string texto, std::optional<std::string> mensagem = std::nullopt);

// The Portuguese sentence that tells the person what an English note of the
// engine means; a general sentence for a note this table does not know.
std::string aviso_texto(std::string_view mensagem);

// The refusal of a save or a copy of pages that would leave out what it
// could not read (a page's content, or anything where its caller has
// nobody to tell), told from the engine's sentence; nothing for another
// sentence.
std::optional<std::string> unread_content_recusa(std::string_view mensagem);

// A redaction's refusal in the answers' Portuguese; nothing for one that
// carries another part's error or a text of its own.
std::optional<std::string> redaction_recusa(const varnosta::redact::RedactionError& error);

// What a copy of pages (a merge, a part of a document) reached and could
// not read, by the file's name (none for the sent document): refused where
// a page's content came as nothing, which would leave the page blank; else
// the avisos that tell each object left out.
MotorResult<std::vector<Json>> unread_copy_avisos(
    const std::vector<varnosta::pdf::UnreadObject>& unread, std::string_view name);

// Every note the engine keeps for the document, in the order found, none
// twice: the opening's and the structure report's notices, the notes the
// edits left, the parsed form's notices and the warnings of an XFA layout.
std::vector<std::string> document_notes(const varnosta::engine::SessionDocument& document);

// The document's notes as entries of the list.
Json document_avisos(const varnosta::engine::SessionDocument& document);

// Appends one entry to the report's list, making the list when it is
// missing; an entry the list holds already is not added again.
void add_aviso(Json& report, Json entry);

// What a report made over the engine's page list, cut short after `listed`
// pages, says of the pages past them.
std::string paginas_nao_examinadas(std::size_t listed);

// Appends the opened document's notes to the report's list: those its
// opening left, then those it holds now. A report of a document that left no
// note gets no list.
void add_document_avisos(Json& report, OpenedInput& opened);

// The report with the opened document's notes.
Json with_avisos(Json report, OpenedInput& opened);

// What became of a form's usage rights (Reader's extended features) where
// they hold no longer: left out of a file written whole, taken out with the
// data of other programs, kept there without holding, taken out by an
// appended update of a change they do not grant, or left behind by the new
// documents made of the form's pages.
enum class UsageRightsFate {
  Dropped,
  LeftWithOtherData,
  KeptVoid,
  DroppedFromUpdate,
  NotInNewDocuments
};
Json usage_rights_aviso(UsageRightsFate fate);

// Appends the note on the usage rights that writing the opened document
// took out (add_document_avisos appends it with the rest).
void add_usage_rights_avisos(Json& report, const OpenedInput& opened);

// What a new document made of a PDF's pages (joined, extracted or split)
// left behind of it, told per source: `name` leads the sentence when it is
// not empty. Links whose jump led to a page that was not taken (the jump
// was removed), the attached files of a PDF taken in part, and the
// password or permissions of a protected PDF, which the new document does
// not have; the named destinations a joined file does not have (links from
// other files that reach a place by its name, "file.pdf#name", find none).
Json jumps_left_behind_aviso(std::string_view name, std::uint64_t count);
Json names_left_aviso(std::string_view name, std::uint64_t count);
Json attachments_left_aviso(std::string_view name);
Json protection_left_aviso(std::string_view name);

// What came without what it named, in the pages of a PDF taken in part,
// told per source as above: buttons and triggers whose form submission or
// reset named only fields that stayed behind (the action was removed),
// Hide actions whose every target stayed behind (they hide nothing now),
// and replies whose comment stayed behind (they show as comments of their
// own). No entry when none.
void add_pruned_actions_avisos(Json& report, std::string_view name, std::uint64_t field_actions,
                               std::uint64_t empty_hides, std::uint64_t replies);

// The fields the last batch left drawing "?" for a character their font
// cannot draw, each told with `done`, the words for what the batch did to
// it ("foi preenchido").
void add_field_undrawn_avisos(Json& report, OpenedInput& opened, std::string_view done);

// What the page does not show of the values the last batch filled the
// fields named in `filled` with: characters drawn as "?", text its box
// cuts, fields no page shows, lists with no options to show a value by.
void add_fill_avisos(Json& report, OpenedInput& opened,
                     const std::unordered_set<std::string>& filled);

// The fields computed by a calculate script of their own, told once values
// changed: the engine works out sums and field notations itself but runs no
// such script, so these keep the value they had however the change moved
// what they are computed from.
void add_uncalculated_aviso(Json& report, OpenedInput& opened);

// The note that opening left when a dynamic XFA form could not be laid out.
std::optional<std::string> layout_failure_note(const OpenedInput& opened);

}  // namespace tolvanesk::motor
