/*
 * Writes a document out as a whole new file, with what was typed into password fields cleared, and
 * proves the result by opening it again and checking its page count. Changes are made on copies,
 * so the document passed in stays as it was. The steps run in order: clear the passwords, bring
 * the XMP dates in step, save, prove. The two public rewrites share these steps and differ over
 * notes on left-out content: rewrite_document fails on them, rewrite_document_bytes passes them to
 * its caller.
 */
#include "engine/rewrite_document.hpp"

#include "engine/commit_batch.hpp"
#include "engine/engine_session.hpp"
#include "page_count_refusal.hpp"
#include "forms/form_field.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_host.hpp"
#include "forms/value_appearances.hpp"
#include "organize/page_tree.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/pdf_date.hpp"
#include "pdf/text_string.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/typed_passwords.hpp"
#include "xfa/xfa_form.hpp"

#include <algorithm>
#include <set>

namespace varnosta::engine {
namespace {

using pdf::CosObjectId;

// The ancestors of a field through /Parent, nearest first, each once.
std::vector<CosObjectId> field_parents(const pdf::CosDocument& document, CosObjectId field) {
  std::vector<CosObjectId> chain;
  pdf::CosObjectIdSet seen{field};
  CosObjectId at = field;
  for (std::size_t depth = 0; depth < forms::form_tree_depth_limit; ++depth) {
    const pdf::SharedObject object = pdf::get_object(document, at.number, at.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const auto parent = pdf::dict_get_reference(*dict, "Parent");
    // object_id_set_insert is true for an id that was already there. As the set starts with the
    // field itself, a loop ends the walk: a field A whose parent B names A as its parent gives
    // just B.
    if (!parent || pdf::object_id_set_insert(seen, *parent)) break;
    chain.push_back(*parent);
    at = *parent;
  }
  return chain;
}

// Takes the V entry out of an object's dictionary; true when it had one.
std::expected<bool, EngineError> remove_value(pdf::CosDocument& document, CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  // The object read is shared, so the entry is taken out of a copy, which then replaces the object
  // in the document.
  pdf::CosObject copy = *object;
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr || dict->get("V") == nullptr) return false;
  pdf::dict_remove(*dict, "V");
  auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy));
  if (!replaced) return std::unexpected(EngineError::write_failed(replaced.error().text()));
  return true;
}

bool has_value(const pdf::CosDocument& document, CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr && dict->get("V") != nullptr;
}

std::expected<void, EngineError> set_value(pdf::CosDocument& document, CosObjectId id,
                                           const std::string& text) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject copy = *object;
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  // An object without a dictionary has no place for V; it is passed over and not reported as an
  // error.
  if (dict == nullptr) return {};
  pdf::dict_set(*dict, "V", pdf::CosObject(pdf::encode_text_string(text)));
  auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy));
  if (!replaced) return std::unexpected(EngineError::write_failed(replaced.error().text()));
  return {};
}

// Works on fields read afresh from the clone, matched to the password fields by id. For each one
// it takes V from the widgets, the field and the ancestors that no other kind of field shares,
// then puts the default back and rebuilds the appearance. All parent chains are read before the
// first change.
std::expected<void, EngineError> clear_acroform_passwords(pdf::CosDocument& clone,
                                                          const std::vector<forms::FormField>& passwords) {
  const std::vector<forms::FormField> fields = forms::read_form_fields(clone).fields;
  const auto is_password_field = [&](const forms::FormField& field) {
    return std::any_of(passwords.begin(), passwords.end(),
                       [&](const forms::FormField& password) { return password.id == field.id; });
  };
  std::vector<std::vector<CosObjectId>> chains;
  chains.reserve(fields.size());
  // One chain is pushed for each field, also for those without parents, so chains[i] belongs to
  // fields[i] in the loops below.
  for (const forms::FormField& field : fields) {
    chains.push_back(field_parents(clone, field.id));
  }
  // The ancestors that some field other than a password field has.
  std::set<CosObjectId> shared_ancestors;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (is_password_field(fields[i])) continue;
    shared_ancestors.insert(chains[i].begin(), chains[i].end());
  }
  // Who draws with which look, read once for all the password fields.
  forms::AppearanceStreamUsers users = forms::appearance_stream_users(clone);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const forms::FormField& field = fields[i];
    if (!is_password_field(field)) continue;
    const CosObjectId own = field.id;
    for (const forms::FieldWidget& widget : field.widgets) {
      const CosObjectId id = widget.id;
      // A field merged with its only widget is one object under one id; it is left for the removal
      // after the loop.
      if (id == own) continue;
      if (auto removed = remove_value(clone, id); !removed) return std::unexpected(removed.error());
    }
    if (auto removed = remove_value(clone, own); !removed) return std::unexpected(removed.error());
    bool kept_shared_value = false;
    for (const CosObjectId& ancestor : chains[i]) {
      if (!has_value(clone, ancestor)) continue;
      // Say password field P and text field T both sit under G, and G holds V. Removing it could
      // take the value T inherits, so it stays, and P gets a V of its own further down.
      if (shared_ancestors.contains(ancestor)) {
        kept_shared_value = true;
        continue;
      }
      if (auto removed = remove_value(clone, ancestor); !removed) {
        return std::unexpected(removed.error());
      }
    }
    std::optional<std::string> new_value;
    if (!field.default_values.empty()) {
      new_value = field.default_values.front();
    } else if (kept_shared_value) {
      // An empty V on the field itself hides the value kept on the ancestor. Without it the field
      // would go on inheriting the password. Where no such value was kept and there is no default,
      // the field is left with no V at all.
      new_value = std::string();
    }
    if (new_value) {
      if (auto set = set_value(clone, own, *new_value); !set) return std::unexpected(set.error());
    }
    std::vector<std::string> values;
    if (new_value) values.push_back(*new_value);
    // The field was read before the clearing and still carries the old values, so a copy with the
    // new ones is what gets drawn. Without the rebuild, the old look could stay in the file beside
    // the cleared value.
    forms::FormField cleared = field;
    cleared.values = values;
    auto rebuilt = forms::refresh_value_appearances(clone, cleared, values, forms::inert_script_host(), &users);
    if (!rebuilt) return std::unexpected(EngineError::write_failed(forms::fmt_form_error(rebuilt.error())));
  }
  return {};
}

}  // namespace

// An empty optional means there are no password fields and no typed values to clear, so the caller
// can go on with its own document. Otherwise the result is a cleared copy.
std::expected<std::optional<pdf::CosDocument>, EngineError> clear_xfa_passwords(
    const pdf::CosDocument& document) {
  const std::vector<forms::FormField> password_fields = xfa::password_fields_of_form(document);
  auto typed = xfa::clear_typed_passwords(document);
  if (!typed) return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(typed.error())));
  if (password_fields.empty() && typed->empty()) return std::nullopt;
  pdf::CosDocument clone = document;
  if (!password_fields.empty()) {
    if (auto cleared = clear_acroform_passwords(clone, password_fields); !cleared) {
      return std::unexpected(cleared.error());
    }
  }
  // Asked again on the clone, because clearing the form fields may have changed what is left; the
  // first answer only decides the early return.
  auto values = xfa::clear_typed_passwords(clone);
  if (!values) return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(values.error())));
  if (!values->empty()) {
    // The defaults go back over what was typed, in the packet that holds
    // the data now; a second look must find nothing left.
    auto written = xfa::write_datasets(clone, {xfa::ValuesEdit{std::move(*values)}}, xfa::find_datasets_object(clone));
    if (!written) return std::unexpected(EngineError::write_failed(written.error().text()));
    auto again = xfa::clear_typed_passwords(clone);
    // Success needs both a write that took place and a fresh look that finds nothing. The writer's
    // first warning, where there is one, becomes the error text.
    if (!written->written || !again || !again->empty()) {
      const std::string detail = written->warnings.empty() ? std::string("the XFA datasets password values could not be cleared")
                                                           : written->warnings.front();
      return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(xfa::XfaError::unreadable(detail))));
    }
  }
  return clone;
}

namespace {

// The written file, in a buffer of its own that the proof shares while it
// reads and then no longer holds.
std::expected<std::shared_ptr<pdf::ByteBuffer>, EngineError> rewritten(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document,
    std::vector<std::string>& notes) {
  // Stays empty when no time is to be had; the XMP step is then skipped and the save gets no date.
  std::optional<std::string> date;
  if (const auto now = now_or_clock(clock)) {
    date = pdf::pdf_date_from_unix_seconds(static_cast<std::int64_t>(*now));
  }
  auto cleared = clear_xfa_passwords(document);
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  // The packet takes the date the save gives Info, so that the file keeps
  // one modification date.
  std::optional<pdf::CosDocument> dated;
  if (date) {
    // The dates are changed on a copy, taken from the cleared document when there is one, so that
    // the typed passwords don't come back with it.
    dated.emplace(*cleared ? **cleared : document);
    auto kept = preflight::keep_xmp_dates_in_step(*dated, *date);
    if (!kept) return std::unexpected(EngineError::write_failed(kept.error().text()));
    if (!*kept) dated.reset();
  }
  // The most worked-on copy is written. Falling back to the document itself is right only because
  // an empty result above means there was nothing to clear.
  const pdf::CosDocument& to_write = dated ? *dated : *cleared ? **cleared : document;
  auto written =
      told_save(pdf::write_document(to_write, engine_save_options(std::move(date))), notes);
  if (!written) return std::unexpected(std::move(written.error()));
  // Counted on the document passed in, not on the copy written, so that a page lost in any of the
  // steps shows in the proof.
  auto pages = organize::page_count(document);
  if (!pages) return std::unexpected(EngineError::organize(pages.error()));
  auto bytes = std::make_shared<pdf::ByteBuffer>(std::move(*written));
  {
    // The reopened document lives only in this block, so that it lets go of the buffer before
    // rewrite_document_bytes looks at the use count.
    auto reopened = pdf::open_document(bytes, pdf::SecurityCredentials::none(), pdf::max_decode_limit);
    if (!reopened) return std::unexpected(EngineError::reopen_failed(reopened.error().text()));
  }
  if (auto refusal = page_count_refusal(bytes, std::nullopt, *pages)) {
    return std::unexpected(EngineError::reopen_failed(brenvik::open_error_text(*refusal)));
  }
  return bytes;
}

}  // namespace

// Sorts what the save left out into refusals and notes: where left_out_content_refusal gives a
// text the save fails, while other unread objects and a left-out tail are only told. Notes are
// appended after the refusal check, so a refused save adds none and earlier notes are kept.
std::expected<pdf::ByteBuffer, EngineError> told_save(pdf::PdfResult<pdf::SavedFile> saved,
                                                      std::vector<std::string>& notes) {
  if (!saved) return std::unexpected(EngineError::write_failed(saved.error().text()));
  if (std::optional<std::string> refusal = pdf::left_out_content_refusal(saved->unread)) {
    return std::unexpected(EngineError::write_failed(std::move(*refusal)));
  }
  for (const pdf::UnreadObject& unread : saved->unread) {
    notes.push_back(pdf::unread_object_message(unread));
  }
  if (saved->tail_left_out != 0) notes.push_back(pdf::left_out_tail_message(saved->tail_left_out));
  return std::move(saved->bytes);
}

std::expected<pdf::SharedBuffer, EngineError> rewrite_document(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document) {
  std::vector<std::string> notes;
  auto bytes = rewritten(clock, document, notes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Its callers have nobody to tell what was left out.
  if (!notes.empty())
    return std::unexpected(EngineError::write_failed("the file is damaged: " + notes.front()));
  return pdf::SharedBuffer(std::move(*bytes));
}

std::expected<pdf::ByteBuffer, EngineError> rewrite_document_bytes(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document,
    std::vector<std::string>& notes) {
  auto bytes = rewritten(clock, document, notes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The proof's readers are gone; a holder left behind keeps its own view
  // and the caller gets a copy.
  if (bytes->use_count() == 1) return std::move(**bytes);
  // Moving here would empty the buffer under its other holder.
  return pdf::ByteBuffer(**bytes);
}

}  // namespace varnosta::engine
