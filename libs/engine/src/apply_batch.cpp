/*
 * Applies one edit action to an open document: the edit either takes effect with a history entry,
 * or an error comes back and the earlier content stays or is put back. The action runs on a
 * working copy, which is checked against the stored document for signatures and redactions and has
 * its form data brought up to date before it replaces it. The replaced document goes into the
 * history before the commit, so a failed commit can take it back from there. The steps share a
 * BatchContext, which gathers script messages, notices and marks, and a commit scope, which the
 * form steps may widen.
 */
#include "engine/apply_batch.hpp"

#include "annot/comment_access.hpp"
#include "annot/info.hpp"
#include "content/pages.hpp"
#include "edit/edited_line.hpp"
#include "base/random.hpp"
#include "crash_guard.hpp"
#include "engine/session_document.hpp"
#include "redaction_check.hpp"
#include "engine/commit_batch.hpp"
#include "engine/change_item.hpp"
#include "engine/document_notes.hpp"
#include "engine/edit_permissions.hpp"
#include "engine/form_script_steps.hpp"
#include "engine/history_label.hpp"
#include "engine/page_text_cache.hpp"
#include "engine/run_edit_batch.hpp"
#include "engine/runner_steps.hpp"
#include "engine/web_addresses.hpp"
#include "engine/xfa_relayout.hpp"
#include "forms/read_form_fields.hpp"
#include "organize/page_tree.hpp"
#include "pdf/pdf_date.hpp"
#include "sign/signature_report.hpp"
#include "xfa/data_values.hpp"
#include "xfa/xfa_form.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

using Output = std::optional<GroupedText>;

// The offset is the one in force at the given moment, so summer time counts; it is negative west
// of Greenwich. A time that can't be converted counts as UTC.
std::int64_t system_utc_offset(std::uint64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Gives the part of the current second that has passed, from 0 to 999999999, not the time since
// the epoch. batch_seed relies on that range when it shifts the value.
std::uint64_t nanoseconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return static_cast<std::uint64_t>(ns % 1000000000);
}

// Whether an action, or one inside a RunBatch, is of the kind.
bool contains_kind(const EditAction& action, EditKind kind) {
  // The search goes through nested batches to any depth, so a page deletion two batches down still
  // makes an unsigned file be rewritten.
  if (action.kind() == kind) return true;
  if (const auto* batch = action.get_if<RunBatch>()) {
    for (const EditAction& inner : batch->actions) {
      if (contains_kind(inner, kind)) return true;
    }
  }
  return false;
}

// The password change a batch makes: the last ProtectWithPassword or
// RemoveSecurity, in order.
struct PasswordChange {
  bool removed = false;
  // Points into the action itself, so the action must outlive this value. Null when the last
  // change was a removal.
  const ProtectWithPassword* protect = nullptr;
};

// Each match overwrites the one before, so the last in order wins: a batch that protects and then
// removes security ends as a removal. `change` stays empty when there is no such action, which the
// caller reads as keeping the present passwords.
void last_password_change(const EditAction& action, std::optional<PasswordChange>& change) {
  if (const auto* protect = action.get_if<ProtectWithPassword>()) {
    change = PasswordChange{false, protect};
  } else if (action.kind() == EditKind::RemoveSecurity) {
    change = PasswordChange{true, nullptr};
  } else if (const auto* batch = action.get_if<RunBatch>()) {
    for (const EditAction& inner : batch->actions) last_password_change(inner, change);
  }
}

base::SecureBytes secure_text(std::string_view text) {
  return base::SecureBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Both password fields are derived from passwords.user, so this must run after each change of
// `passwords`, on the way in and on a rollback. Without an open password, password_bytes is null
// rather than empty bytes.
void follow_open_password(SessionDocument& document) {
  document.password = document.passwords.user;
  document.password_bytes =
      document.password ? std::make_shared<const base::SecureBytes>(*document.password) : nullptr;
}

// Tells whether the document is in a state that the signed-document check does not accept as a new
// result of a batch, since a signature stands only with an appended update.
bool has_written_changes(const pdf::CosDocument& document) {
  return pdf::needs_full_rewrite(document) || document.write_handler_selector() != 0;
}

bool holds_edits(const pdf::CosDocument& document) {
  return !document.objects().empty() || document.write_handler_selector() != 0;
}

// Whether the document has no cross-reference base to append an update to.
bool no_base(const pdf::CosDocument& document) { return document.xref_links().empty(); }

// The step that would carry AcroForm values into a document's XFA data,
// and lay its text out again; a message refuses the batch.
std::expected<std::vector<std::string>, EngineError> form_steps_after_batch(
    SessionDocument& document, pdf::CosDocument& working, BatchContext& context, const EditAction& action,
    CommitScope& scope) {
  std::vector<std::string> notes;
  // Decided from the scope the action started with; a later widening to Full does not change it.
  const bool xfa_steps = document.xfa_kind.has_value() &&
                         (scope == CommitScope::Full || scope == CommitScope::FormValues ||
                          scope == CommitScope::PageContent);
  // Run up to twice: before the field events, and again at the end to take in values the events
  // may have set. It hands back notes on success.
  auto carry = [&]() -> std::expected<std::vector<std::string>, EngineError> {
    auto carried = run_guarded([&] {
      return xfa::carry_values_to_xfa_data(working, context.xfa_form.get(), context.xfa_writer);
    });
    // Guarded results have two layers: the outer one fails when the call broke down unexpectedly,
    // the inner one carries the call's own error. Both must be tested before the value is read.
    if (!carried) {
      return std::unexpected(EngineError::write_failed(
          fmt::format("writing the XFA data failed unexpectedly ({})", carried.error())));
    }
    if (!*carried) {
      return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(carried->error())));
    }
    return std::move(**carried);
  };
  if (context.xfa_form && xfa_steps) {
    auto carried = carry();
    if (!carried) return std::unexpected(carried.error());
    // Notes of this first pass go to the script messages; those of the last pass are returned and
    // become document notes.
    for (std::string& note : *carried) context.script_lists.messages.push_back(std::move(note));
    const ChangedFields changed = collect_changed_fields(action);
    // An action that touched no named field and cleared nothing starts no events.
    if (!changed.names.empty() || changed.cleared) {
      ScriptRunContext run = script_run_context(context);
      auto ran = run_guarded([&] { return run_field_events(working, *context.xfa_form, changed.names, run); });
      // The run's state is copied back before its result is looked at, so a failed run still
      // leaves its writer, time-out and switched-off state in the context. A time-out once noted
      // stays noted.
      context.xfa_writer = run.writer;
      context.timed_out = context.timed_out || run.timed_out;
      context.scripts_off = run.scripts_off;
      if (context.script_run) context.script_run->scripts_off = run.scripts_off;
      std::optional<std::string> message;
      if (!ran) {
        // A failing script does not refuse the batch; it only leaves a message. Failing to write
        // the XFA data does refuse it.
        message = fmt::format("the form's scripts failed unexpectedly ({})", ran.error());
      } else {
        message = std::move(*ran);
      }
      if (message) context.script_lists.messages.push_back(std::move(*message));
    }
  }
  if (xfa_steps) {
    auto carried = carry();
    if (!carried) {
      // The events may have run against the working copy that is now dropped, so the script
      // session must not go on from there.
      reset_script_session(context);
      return std::unexpected(carried.error());
    }
    notes = std::move(*carried);
    // The text is laid out again only when the carry reported nothing.
    if (notes.empty()) {
      std::span<const forms::FormField> fields;
      if (document.form_fields) fields = *document.form_fields;
      auto relaid = run_guarded([&] { return relayout_changed_xfa_text(working, context.xfa_form.get(), fields); });
      if (!relaid || !*relaid) {
        reset_script_session(context);
        return std::unexpected(EngineError::write_failed(
            relaid ? std::move(relaid->error())
                   : fmt::format("laying out the XFA text failed unexpectedly ({})", relaid.error())));
      }
      // Three layers: the guard, the layout's own error, and an optional that is empty when there
      // was nothing to lay out. Only a real layout widens the scope, and the caller sees that
      // through the reference and commits with it.
      if (**relaid) {
        notes = std::move(***relaid);
        scope = CommitScope::Full;
      }
    }
  }
  return notes;
}

}  // namespace

// Shifting the seconds first lets a UTC calendar conversion give the local date. For example,
// 82800 is 23:00 on 1 January 1970; with an offset of 7200 it becomes 90000, past the 86400 of one
// day, so the result is 2 January.
LocalDate local_date_of(std::uint64_t unix_seconds, std::int64_t utc_offset) {
  const std::int64_t shifted = static_cast<std::int64_t>(unix_seconds) + utc_offset;
  const pdf::CivilTime civil = pdf::civil_time_from_unix_seconds(shifted);
  return LocalDate{civil.year, civil.month, civil.day};
}

// Without a time the seed depends on the document and its change counter alone, so the same state
// gives the same seed.
std::uint64_t batch_seed(std::uint64_t document_id, std::uint64_t change_counter,
                         std::optional<std::uint64_t> unix_seconds, std::uint64_t nanoseconds) {
  // The shift keeps the low 16 bits of the id and puts them on top, away from the counter's low
  // bits. Document 1 with counter 2 and no time gives 0x9E3679B97F4A7C17.
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ (document_id << 48) ^ change_counter;
  if (unix_seconds) {
    const std::uint64_t s = *unix_seconds;
    // A rotation left by 17 bits, so no bit of the time is lost.
    seed ^= (s << 17) | (s >> 47);
    // A value below 1000000000 fits in 30 bits, so the shift by 32 drops nothing.
    seed ^= nanoseconds << 32;
  }
  return seed;
}

// With empty hooks the system's random source, run_edit_batch and commit_batch are used.
std::expected<Output, EngineError> apply_batch_with_history(EngineSession& session,
                                                            std::uint64_t document_id,
                                                            EditAction action) {
  return apply_batch_with_hooks_for_testing(session, document_id, std::move(action), BatchHooks{});
}

std::expected<Output, EngineError> apply_batch_with_hooks_for_testing(EngineSession& session,
                                                                      std::uint64_t document_id,
                                                                      EditAction action,
                                                                      const BatchHooks& hooks) {
  // 1, 2: the time and the dates.
  const std::optional<std::uint64_t> now = now_or_clock(session.clock);
  // The session's own offset wins. The system's is used only with the system's clock: a session
  // that sets a clock but no offset gets its dates in UTC.
  std::int64_t offset = 0;
  if (session.utc_offset) {
    offset = session.utc_offset();
  } else if (!session.clock && now) {
    offset = system_utc_offset(*now);
  }
  std::optional<std::string> modification_date;
  LocalDate today;
  if (now) {
    // The modification date is made from the unshifted time; the offset goes into `today` alone.
    // Without a time there is no modification date and `today` keeps its default.
    modification_date = pdf::pdf_date_from_unix_seconds(static_cast<std::int64_t>(*now));
    today = local_date_of(*now, offset);
  }

  // 3: the document.
  auto found = find_document(session, document_id);
  if (!found) return std::unexpected(found.error());
  SessionDocument& document = **found;

  // 4: the per-document state.
  bool stopped = false;
  std::shared_ptr<const std::atomic<bool>> stop_flag;
  {
    // The lock ends with this block, before the state is refreshed, and is taken again afterwards
    // so that the batch gets the stop flag in force after the refresh. Otherwise an earlier stop
    // could end the new batch at once.
    std::optional<ScriptStateCell::Lock> lock = document.state->lock();
    if (!lock) return std::unexpected(EngineError::refused("script runtime unavailable"));
    stopped = (*lock)->stop && (*lock)->stop->load();
  }
  if (stopped) refresh_document_state(document.state);
  {
    std::optional<ScriptStateCell::Lock> lock = document.state->lock();
    if (lock) stop_flag = (*lock)->stop;
  }

  // 5, 6.
  document.change_summary.clear();
  CommitScope scope = commit_scope(action);

  // 7, 8, 9: the batch context.
  BatchContext context;
  context.modification_date = modification_date;
  context.random_source = hooks.random_source ? hooks.random_source : os_random_source();
  context.page_count = document.report.pages.size();
  context.today = today;
  context.seed = batch_seed(document.id, document.change_counter, now, now ? nanoseconds_now() : 0);
  context.time_factor = session.script_time_factor.value_or(1);
  context.scripts_off = session.scripts_start_stopped;
  context.script_stop = std::move(stop_flag);
  // With the session's scripts off the form stays null: the first carry and the field events are
  // skipped, while the last carry and the layout still run and get a null form.
  if (!session.scripts_off) context.xfa_form = document.script_runtime;

  // 10.
  if (!document.document) return std::unexpected(EngineError::not_editable(document.parse_failure));
  // A reference to the stored document, not a copy. It must stay unwritten until the swap, since
  // the later checks and the summary compare the working copy with it.
  pdf::CosDocument& parsed = *document.document;

  // 11.
  // A report of an unsigned signature field is no signature; the opening's
  // own finding holds until the reports exist.
  const bool signed_document =
      document.signed_file || std::ranges::any_of(*document.signatures,
                                                  [](const sign::SignatureReport& report) { return report.is_signed; });

  // 12.
  if (const auto permissions = document_permissions(parsed)) {
    // Words coming back mean a refusal and say why; nothing coming back lets the action go on.
    if (auto words = engine_permission_words(action, *permissions)) {
      return std::unexpected(EngineError::not_permitted(std::string(*words)));
    }
  }

  // 13: a paragraph edit that changes nothing.
  if (auto* paragraph = action.get_if<EditParagraph>()) {
    // The request's colours would come from the page's pixels here: the
    // ink for the new text and the background for the cover.
    const edit::StyledTextRequest& r = paragraph->request;
    // Taken from the whole request, so a single set style is enough to make the edit count as a
    // change.
    paragraph->caller_set_nothing = edit::styled_requests_equal(r, edit::StyledTextRequest{});
    if (!r.cover_color && paragraph->page < document.report.pages.size()) {
      // Page text that can't be read is no error here: the short cut is skipped and the edit runs
      // as usual.
      auto blocks = cached_page_text(parsed, *document.page_text, paragraph->page);
      if (blocks && paragraph->paragraph < (*blocks)->size()) {
        const edit::TextBlock& block = (**blocks)[paragraph->paragraph];
        if (block.box_known && paragraph->caller_set_nothing &&
            edit::texts_equal_trimmed(paragraph->text, block.text)) {
          // An empty output is a success: the caller sees no error, and there is no history entry
          // and no step of the change counter.
          return Output();
        }
      }
    }
  }

  // Links over web addresses that give no address take the addresses the
  // page's text shows.
  if (auto filled = run_guarded([&] { return fill_web_addresses_from_text(document, action); }); !filled) {
    return std::unexpected(EngineError::refused(
        fmt::format("{} failed unexpectedly ({}); the document was not changed", history_action_label(action).text,
                    filled.error())));
  } else if (!*filled) {
    return std::unexpected(std::move(filled->error()));
  }

  // 14: Fill & Sign flattening without a visible Fill & Sign comment.
  if (action.kind() == EditKind::FlattenFillAndSign) {
    bool found_mark = false;
    for (const pdf::CosObjectId& page : content::list_page_ids(parsed)) {
      for (const pdf::CosObject& entry : annot::page_annotation_refs(parsed, page)) {
        const pdf::SharedObject annotation = pdf::resolve_object(parsed, entry);
        const pdf::CosDictionary* dict = annotation->dictionary_or_stream_dict();
        if (dict == nullptr) continue;
        const std::int64_t flags = annot::read_annotation_flags(parsed, *dict);
        // In PDF annotation flags, 2 is Hidden and 32 is NoView; such a comment does not show on
        // screen and does not count as a mark.
        if ((flags & 2) != 0 || (flags & 32) != 0) continue;
        if (annot::classify_annotation_kind(parsed, *dict)) found_mark = true;
      }
    }
    if (!found_mark) return Output();
  }

  // 15, 16: the run on a working copy.
  pdf::CosDocument working = parsed;
  const HistoryLabel action_label = history_action_label(action);
  // The run is given the copy to write to, so a refusal from here up to the swap only has to drop
  // it.
  auto ran = run_guarded([&] {
    return hooks.runner ? hooks.runner(working, action, context)
                        : run_edit_batch(working, action, context);
  });
  if (!ran) {
    return std::unexpected(EngineError::refused(fmt::format(
        "{} failed unexpectedly ({}); the document was not changed", action_label.text, ran.error())));
  }
  if (!*ran) return std::unexpected(std::move(ran->error()));
  // A mark made without an appearance to be applied in the batch never
  // outlives it.
  if (!context.marks_to_apply.empty()) {
    return std::unexpected(EngineError::refused(fmt::format(
        "{}: a redaction mark made to be applied in this batch was not applied; the document was not changed",
        action_label.text)));
  }

  // 17.
  if (context.script_stopped && action.kind() == EditKind::RunFormScript) {
    // A stopped form script counts as a success without a change: its messages are kept, the
    // working copy is dropped and nothing enters the history. Other actions whose script stopped
    // go on.
    merge_script_outcome(document, std::move(context.script_lists), context.timed_out);
    return Output();
  }

  // 18: applied redactions are checked by reading the result back.
  std::shared_ptr<const SessionDocument::RedactionReadBack> read_back;
  if (!context.applied_marks.empty()) {
    // The pages are compared with the document before the edit first; only then is the result read
    // back.
    if (auto gate = redaction_page_gate(parsed, working, context.applied_marks); !gate) {
      reset_script_session(context);
      return std::unexpected(std::move(gate.error()));
    }
    auto checked = run_guarded([&] {
      // The read-back is asked for only when the document keeps it; otherwise the pointer stays
      // null.
      return verify_redactions(working, context.redaction_objects, context.applied_marks,
                               open_password_view(document),
                               document.keep_redaction_read_back ? &read_back : nullptr);
    });
    if (!checked) {
      return std::unexpected(EngineError::refused(fmt::format(
          "{} failed unexpectedly ({}); the document was not changed", action_label.text, checked.error())));
    }
    if (!*checked) return std::unexpected(std::move(checked->error()));
  }

  // 19, 20.
  HistoryLabel label = action_label;
  // The notice is added for any action that renamed fields, but the label changes only when the
  // action itself is InsertPages; inside a RunBatch the batch's label stays.
  if (!context.imported_names.empty()) {
    pdf::add_document_notice(working, renamed_fields_notice(context.imported_names));
    if (const auto* insert = action.get_if<InsertPages>()) {
      label = format_history_label(context.imported_names.size() == 1
                                       ? "Insert pages from {name} \u2014 1 field renamed"
                                       : "Insert pages from {name} \u2014 fields renamed",
                                   insert->source_name);
    }
  }

  // 21.
  auto step_notes = form_steps_after_batch(document, working, context, action, scope);
  if (!step_notes) return std::unexpected(step_notes.error());

  // 22: a signed document may only be changed by an appended update.
  if (signed_document) {
    // Refuses only what this batch brought in: a signed document that was already in this state
    // before the edit passes this test.
    if (has_written_changes(working) && !has_written_changes(parsed)) {
      return std::unexpected(EngineError::signed_document(label));
    }
    // An appended update needs an earlier cross-reference section to link to, so edits without one
    // can't keep the signature.
    if (holds_edits(working) && no_base(working)) {
      return std::unexpected(EngineError::signed_document(label));
    }
  } else if (contains_kind(action, EditKind::DeletePages) || contains_kind(action, EditKind::RemovePlacedMarks)) {
    // What was taken out must not live on in the revisions before: an
    // unsigned file is written anew, without them.
    working.require_full_rewrite();
  }

  // 23.
  std::vector<ChangeItem> summary = summarize_changes(action, scope, parsed, working);
  // The summary has to be finished here, while both documents still hold their content and after
  // the form steps have settled the scope; the moves below empty them.
  push_redaction_items(summary, context);

  // 24, 25, 26, 27.
  pdf::CosDocument previous = std::move(parsed);
  document.document = std::move(working);
  // A copy, since the present passwords may change below while the history entry needs the old
  // ones for a rollback.
  DocumentPasswords previous_passwords = document.passwords;
  std::optional<PasswordChange> change;
  last_password_change(action, change);
  if (change) {
    if (change->removed) {
      document.passwords = DocumentPasswords{};
    } else {
      const ProtectWithPassword& p = *change->protect;
      // Protecting replaces both passwords. Only an open password: it serves as owner password
      // too. Only a permissions password: the file opens without one and the owner has it.
      // Neither: both end up empty.
      document.passwords.user.reset();
      if (p.open_password) document.passwords.user = secure_text(*p.open_password);
      if (p.permissions_password) {
        document.passwords.owner = secure_text(*p.permissions_password);
      } else {
        document.passwords.owner = document.passwords.user;
      }
    }
  }
  // Pushed before the commit, so that the rollback below finds the earlier document and passwords
  // as the last entry.
  document.history.push_back(
      HistoryEntry{label, std::move(previous), std::move(previous_passwords), scope});
  while (document.history.size() > history_limit) document.history.pop_front();
  follow_open_password(document);

  // 28.
  const CommitOutcome outcome =
      hooks.commit ? hooks.commit(document, scope, action) : commit_batch(document, scope, action);
  if (outcome.kind != CommitOutcomeKind::Done) {
    EngineError error = outcome.kind == CommitOutcomeKind::Crashed
                            ? EngineError::reopen_failed(outcome.crash)
                            : outcome.error.value_or(EngineError::failed("the commit failed"));
    reset_script_session(context);
    if (document.document && !document.history.empty()) {
      // The entry is moved out before the pop, which would destroy it. Document and passwords go
      // back together, as the old content belongs with the old passwords.
      HistoryEntry entry = std::move(document.history.back());
      document.history.pop_back();
      document.document = std::move(entry.document);
      document.passwords = std::move(entry.passwords);
    }
    follow_open_password(document);
    // What was built from the failed version must be built again from the restored one. The
    // extraction pool is restarted here only when that rebuild does not succeed either.
    if (rebuild_after_rollback(document).kind != CommitOutcomeKind::Done) {
      restart_extraction_pool(document);
    }
    return std::unexpected(std::move(error));
  }

  // 29.
  document.changed = true;
  {
    std::optional<ScriptStateCell::Lock> lock = document.state->lock();
    if (lock) {
      std::vector<std::uint64_t> identities;
      for (const forms::FormField& field : *document.form_fields) {
        // Packs object number and generation into one value. Generations end at 65535, so two
        // fields can't collide: object 12 generation 3 gives 786435, and object 13 generation 0
        // gives 851968.
        identities.push_back(std::uint64_t{field.id.number} * 65536 + field.id.generation);
      }
      if ((*lock)->field_identities != identities) (*lock)->field_identities = std::move(identities);
    }
  }
  // Moves on only after a finished commit, and goes into the seed of the next batch.
  document.change_counter += 1;
  document.change_summary = std::move(summary);
  if (context.redaction_report) document.last_redaction = std::move(context.redaction_report);
  // Replaced by each finished batch, also with null, so a read-back does not outlast the next
  // edit. The redaction report above stays until a new one comes.
  document.redaction_read_back = std::move(read_back);
  if (!context.notices.empty()) {
    // Runs before the new notices are added, so it thins out only the older notes.
    keep_xfa_removal_notes(document.notes);
    add_document_notes(document.notes, context.notices);
    add_document_notes(document.report.notices, context.notices);
  }
  add_document_notes(document.notes, *step_notes);
  add_document_notes(document.report.notices, document.notes);

  // 30.
  if (context.script_run) {
    // Output of the script run is merged only after the commit, so a refused batch does not add it
    // to the log here.
    merge_script_output(document.script_log, std::move(context.script_run->lists));
  }
  merge_script_outcome(document, std::move(context.script_lists), context.timed_out);

  // 31.
  return std::move(context.grouped_text);
}

// The source captures nothing, so it may outlive the session. It does not report an error itself;
// the result type leaves room for other sources that do.
RandomSource os_random_source() {
  return [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    base::os_random_bytes(out);
    return {};
  };
}

}  // namespace varnosta::engine
