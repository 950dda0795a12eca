#include "funcoes/sessao.hpp"

#include "funcoes/avisos.hpp"
#include "base/timed_step.hpp"
#include "funcoes/organizar.hpp"

#include "brenvik/open_error.hpp"
#include "engine/apply_batch.hpp"
#include "engine/commit_batch.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/rewrite_document.hpp"
#include "engine/session_document.hpp"
#include "engine/signed_document.hpp"
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/pdf_date.hpp"
#include "pdf/save_state.hpp"
#include "preflight/convert_to_pdfa.hpp"

#include <exception>
#include <limits>
#include <new>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;

MotorError motor_error_from_engine(engine::EngineError error) {
  switch (error.kind) {
    case engine::EngineErrorKind::SignedDocument: return motor_error(MotorErrorKind::Assinado);
    case engine::EngineErrorKind::NotEditable: return motor_error(MotorErrorKind::Ilegivel, std::move(error.message));
    case engine::EngineErrorKind::NotPermitted: return motor_error(MotorErrorKind::NaoPermitido);
    case engine::EngineErrorKind::Redaction:
      if (const auto* refusal = std::get_if<varnosta::redact::RedactionError>(&error.part)) {
        if (std::optional<std::string> recusa = redaction_recusa(*refusal)) {
          // Content that can't be read (damaged, or larger than may be read)
          // is the file's, as the search tells it.
          const bool damaged =
              refusal->kind == varnosta::redact::RedactionErrorKind::UnreadableContent ||
              refusal->kind == varnosta::redact::RedactionErrorKind::ContentTooLarge;
          return motor_error(damaged ? MotorErrorKind::Ilegivel : MotorErrorKind::Edicao,
                             std::move(*recusa));
        }
      }
      [[fallthrough]];
    default: {
      std::string message = engine::engine_error_message(error);
      // The engine's refusal of a file it could not write whole, in the
      // sentences the answers tell the rest of it with.
      if (std::optional<std::string> recusa = unread_content_recusa(message))
        message = std::move(*recusa);
      return motor_error(MotorErrorKind::Edicao, std::move(message));
    }
  }
}

namespace {

MotorResult<OpenedInput> open_shared_document(pdf::SharedBuffer shared, std::string_view name,
                                              const std::optional<std::string>& password) {
  const base::TimedStep fase("abrir");
  OpenedInput opened{engine::session_new(), 0};
  engine::set_scripts_off(opened.session, true);
  const pdf::SharedBuffer given = shared;
  auto id = engine::open_for_editing_with_password(opened.session, document_file_name(name), std::move(shared),
                                                   password);
  if (!id) {
    switch (id.error().kind) {
      case brenvik::OpenErrorKind::PasswordRequired:
      case brenvik::OpenErrorKind::WrongPassword: return std::unexpected(motor_error(MotorErrorKind::Senha));
      default: return std::unexpected(motor_error(MotorErrorKind::Ilegivel, brenvik::open_error_text(id.error())));
    }
  }
  opened.id = *id;
  if (auto doc = engine::find_document(opened.session, opened.id)) {
    const engine::SessionDocument& d = **doc;
    opened.opening_notes = document_notes(d);
    // Only a parse of the very bytes given tells of them: a rebuilt page
    // tree or a laid-out form is another file.
    opened.read_unsigned = d.document && !d.signed_file && !d.xfa_kind &&
                           d.document->source() == given && d.source == given;
  }
  return opened;
}

}  // namespace

MotorResult<OpenedInput> open_input_document(ByteView bytes, std::string_view name) {
  return open_input_document_with_password(bytes, name, std::nullopt);
}

MotorResult<OpenedInput> open_input_document_with_password(ByteView bytes, std::string_view name,
                                                           const std::optional<std::string>& password) {
  return open_shared_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()), name, password);
}

MotorResult<OpenedInput> open_shared_input_document(pdf::SharedBuffer bytes, std::string_view name) {
  return open_shared_document(std::move(bytes), name, std::nullopt);
}

namespace {

std::vector<ByteView> views_of(std::span<const InputFile> files) {
  std::vector<ByteView> views;
  views.reserve(files.size());
  for (const InputFile& file : files) views.push_back(file ? ByteView(*file) : ByteView{});
  return views;
}

}  // namespace

MotorRequest::MotorRequest(Operation operation, std::span<const InputFile> files,
                           const nlohmann::json& options)
    : operation(operation),
      files(files),
      options(options),
      views_(views_of(files)),
      inputs(views_) {}

std::vector<InputFile> copied_input_files(std::span<const ByteView> views) {
  std::vector<InputFile> files;
  files.reserve(views.size());
  for (const ByteView view : views)
    files.push_back(std::make_shared<const pdf::ByteBuffer>(view.begin(), view.end()));
  return files;
}

pdf::SharedBuffer request_input_buffer(const MotorRequest& request, std::size_t index) {
  if (index < request.files.size() && request.files[index]) return request.files[index];
  return std::make_shared<const pdf::ByteBuffer>();
}

MotorResult<OpenedInput> open_request_input(const MotorRequest& request, std::size_t index, std::string_view name,
                                            const std::optional<std::string>& password) {
  return open_shared_document(request_input_buffer(request, index), name, password);
}

MotorResult<engine::SessionDocument*> find_session_document(OpenedInput& opened) {
  auto doc = engine::find_document(opened.session, opened.id);
  if (!doc) return std::unexpected(motor_error(MotorErrorKind::Falhou, "o documento sumiu da sessão"));
  return *doc;
}

MotorResult<void> run_batch_for_operation(OpenedInput& opened, engine::EditAction action) {
  auto r = engine::apply_batch_with_history(opened.session, opened.id, std::move(action));
  if (!r) return std::unexpected(motor_error_from_engine(std::move(r.error())));
  return {};
}

MotorResult<void> run_edits_for_operation(OpenedInput& opened, std::vector<engine::EditAction> edits,
                                          std::string_view name) {
  if (edits.size() == 1) return run_batch_for_operation(opened, std::move(edits.front()));
  return run_batch_for_operation(opened, engine::RunBatch(std::string(name), std::move(edits)));
}

namespace {

// The document a file written whole is made of: a copy without the usage
// rights it holds, which could no longer hold in it.
const pdf::CosDocument& whole_file_document(OpenedInput& opened, const pdf::CosDocument& document,
                                            std::optional<pdf::CosDocument>& copy) {
  if (opened.keep_usage_rights || engine::usage_rights_signatures(document).empty())
    return document;
  copy.emplace(document);
  if (!engine::drop_usage_rights(*copy)) {
    copy.reset();
    return document;
  }
  opened.usage_rights_dropped = true;
  return *copy;
}

}  // namespace

MotorResult<std::vector<std::uint8_t>> written_document_bytes(OpenedInput& opened, const pdf::CosDocument& document) {
  // The write and the engine's reading of it back.
  const base::TimedStep fase("gravar");
  std::optional<pdf::CosDocument> copy;
  auto written = engine::rewrite_document_bytes(
      opened.session.clock, whole_file_document(opened, document, copy), opened.save_notes);
  if (!written) return std::unexpected(motor_error_from_engine(std::move(written.error())));
  return std::move(*written);
}

std::uint32_t document_page_count(const engine::SessionDocument& document) {
  const std::uint64_t n = document.report.pages.size();
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

std::pair<float, float> document_page_size(const engine::SessionDocument& document, std::uint32_t page) {
  if (page >= document.report.pages.size()) return {0, 0};
  const auto& p = document.report.pages[page];
  return {static_cast<float>(p.width), static_cast<float>(p.height)};
}

pdf::SharedBuffer current_document_bytes(const engine::SessionDocument& document) {
  return document.committed_bytes ? document.committed_bytes : document.source;
}

namespace {

std::vector<std::uint8_t> copy_bytes(const pdf::SharedBuffer& b) {
  return b ? std::vector<std::uint8_t>(b->begin(), b->end()) : std::vector<std::uint8_t>();
}

MotorError write_failed(std::string text) {
  return motor_error_from_engine(engine::EngineError::write_failed(std::move(text)));
}

// Runs a save behind the guard against crashes: a save that fails or throws
// becomes "the edited document could not be written: …".
// What the save could not read and left out goes to the answer's notes;
// a page's content left out refuses.
template <typename Save>
MotorResult<std::vector<std::uint8_t>> guarded_save(OpenedInput& opened, Save save) {
  try {
    auto bytes = engine::told_save(save(), opened.save_notes);
    if (!bytes) return std::unexpected(motor_error_from_engine(std::move(bytes.error())));
    return std::move(*bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    return std::unexpected(write_failed(what.empty() ? std::string("unknown error") : std::string(what)));
  } catch (...) {
    return std::unexpected(write_failed("unknown error"));
  }
}

bool has_pending_changes(const pdf::CosDocument& d) {
  return !d.objects().empty() || pdf::needs_full_rewrite(d);
}

// The bytes first opened followed by one update holding exactly the objects
// in which the edited document differs from them, so that the signatures
// still cover their bytes.
pdf::PdfResult<pdf::SavedFile> save_difference_after_original(const engine::SessionDocument& doc,
                                                              const pdf::CosDocument& edited,
                                                              const pdf::SaveOptions& options) {
  pdf::SecurityCredentials credentials;
  if (doc.password) credentials.password = *doc.password;
  pdf::PdfResult<pdf::CosDocument> base = pdf::open_document(doc.source, std::move(credentials), pdf::max_decode_limit);
  if (!base) return std::unexpected(base.error());
  const std::vector<std::uint32_t> base_numbers = pdf::list_object_numbers(*base);
  const std::vector<std::uint32_t> edited_numbers = pdf::list_object_numbers(edited);
  const auto in = [](const std::vector<std::uint32_t>& v, std::uint32_t n) {
    return std::binary_search(v.begin(), v.end(), n);
  };
  for (std::uint32_t n : base_numbers) {
    if (!in(edited_numbers, n)) pdf::delete_object(*base, n, pdf::object_generation(*base, n));
  }
  for (std::uint32_t n : edited_numbers) {
    const std::uint16_t generation = pdf::object_generation(edited, n);
    auto edited_object = pdf::get_object_by_id(edited, n, generation);
    if (!edited_object) return std::unexpected(edited_object.error());
    if (in(base_numbers, n) && pdf::object_generation(*base, n) == generation) {
      auto base_object = pdf::get_object_by_id(*base, n, generation);
      if (!base_object) return std::unexpected(base_object.error());
      if (pdf::object_eq(**base_object, **edited_object)) continue;
    }
    pdf::set_object(*base, n, generation, **edited_object);
  }
  return pdf::write_incremental(*base, options);
}

}  // namespace

MotorResult<std::vector<std::uint8_t>> session_document_bytes(OpenedInput& opened, bool stamp_date,
                                                              EarlierRevisions revisions) {
  const base::TimedStep fase("gravar");
  auto found = engine::find_document(opened.session, opened.id);
  if (!found) return std::unexpected(motor_error_from_engine(std::move(found.error())));
  engine::SessionDocument& doc = **found;
  // A dynamic form that could not be laid out shows only its placeholder
  // page: writing it would hand that page back as the result.
  if (std::optional<std::string> failed = layout_failure_note(opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, std::move(*failed)));
  }
  if (!doc.document) return copy_bytes(current_document_bytes(doc));
  const pdf::CosDocument& parsed = *doc.document;
  const bool rests_on_first = parsed.source() == doc.source ||
                              (parsed.source() && doc.source && *parsed.source() == *doc.source);
  const bool pending = has_pending_changes(parsed);
  if (doc.signed_file && rests_on_first && !pending) return copy_bytes(doc.source);
  std::optional<std::string> date;
  if (const std::optional<std::uint64_t> now = engine::now_or_clock(opened.session.clock); now && stamp_date) {
    date = pdf::pdf_date_from_unix_seconds(static_cast<std::int64_t>(*now));
  }
  const pdf::SaveOptions options = engine::engine_save_options(date);
  auto cleared = engine::clear_xfa_passwords(parsed);
  if (!cleared) return std::unexpected(motor_error_from_engine(std::move(cleared.error())));
  // A file's packet takes the date the save gives its Info, so that the
  // two modification dates stay one.
  std::optional<pdf::CosDocument> dated;
  if (date && has_pending_changes(*cleared ? **cleared : parsed)) {
    dated.emplace(*cleared ? **cleared : parsed);
    auto kept = varnosta::preflight::keep_xmp_dates_in_step(*dated, *date);
    if (!kept) return std::unexpected(write_failed(kept.error().text()));
    if (!*kept) dated.reset();
  }
  const pdf::CosDocument& target = dated ? *dated : *cleared ? **cleared : parsed;
  // A typed password that was cleared lives on in the revisions before the
  // clearing (the layout of a dynamic form writes the values it shows):
  // such a document is written in full, without its earlier revisions.
  if (*cleared || (revisions == EarlierRevisions::Dropped && !doc.signed_file)) {
    std::optional<pdf::CosDocument> copy;
    const pdf::CosDocument& whole = whole_file_document(opened, target, copy);
    return guarded_save(opened, [&] { return pdf::write_document(whole, options); });
  }
  // Written whole all the same (a redaction, a new password): the usage
  // rights are left out of it.
  const bool written_whole = target.xref_links().empty() || target.write_handler_selector() != 0 ||
                             pdf::needs_full_rewrite(target);
  if (written_whole && !opened.keep_usage_rights &&
      !engine::usage_rights_signatures(target).empty()) {
    std::optional<pdf::CosDocument> copy;
    const pdf::CosDocument& whole = whole_file_document(opened, target, copy);
    return guarded_save(opened, [&] { return pdf::write_incremental(whole, options); });
  }
  // A change the usage rights do not grant voids them: the update takes
  // them out of the catalog, as a file written whole leaves them out.
  std::optional<pdf::CosDocument> without_rights;
  if (!opened.keep_usage_rights && (has_pending_changes(target) || !rests_on_first) &&
      !engine::usage_rights_signatures(target).empty() &&
      (opened.change_needs_rights.empty() ||
       !engine::usage_rights_grant(target, opened.change_needs_rights))) {
    without_rights.emplace(target);
    if (engine::drop_usage_rights(*without_rights)) {
      opened.usage_rights_dropped_in_update = true;
    } else {
      without_rights.reset();
    }
  }
  const pdf::CosDocument& update = without_rights ? *without_rights : target;
  if (has_pending_changes(target) || !doc.signed_file || rests_on_first) {
    // Undated, the save is the commit's own (an update with the engine's
    // options): a document still in the state the commit wrote has its
    // bytes already.
    if (!date && &update == &parsed && doc.committed_bytes && doc.committed_state &&
        pdf::save_state_matches(*doc.committed_state, parsed)) {
      return copy_bytes(doc.committed_bytes);
    }
    return guarded_save(opened, [&] { return pdf::write_incremental(update, options); });
  }
  return guarded_save(opened, [&] { return save_difference_after_original(doc, update, options); });
}

MotorResult<BytesAfterRemoval> bytes_after_removal(OpenedInput& opened,
                                                   const pdf::CosObjectIdSet& rights) {
  auto after = find_session_document(opened);
  if (!after) return std::unexpected(std::move(after.error()));
  const engine::SessionDocument& doc = **after;
  // Usage rights the edit took out stay in the object table of the revisions
  // before, where they sign nothing the file still holds.
  const bool still_signed =
      doc.signed_file &&
      (!doc.document ||
       engine::document_is_signed(*doc.document, usage_rights_signatures(*doc.document).empty()
                                                     ? rights
                                                     : pdf::CosObjectIdSet{}));
  if (still_signed || !doc.document) {
    auto bytes = session_document_bytes(opened);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return BytesAfterRemoval{std::move(*bytes), true};
  }
  // As every save of the session's document: a dynamic form that could not
  // be laid out shows only its placeholder page.
  if (std::optional<std::string> failed = layout_failure_note(opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, std::move(*failed)));
  }
  auto bytes = written_document_bytes(opened, *doc.document);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return BytesAfterRemoval{std::move(*bytes), false};
}

}  // namespace tolvanesk::motor
