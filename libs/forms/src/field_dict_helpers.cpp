/*
 * Reads and rewrites the dictionaries of form objects, following references where a value may be
 * indirect. Most writers share one path: `load_dictionary_object` returns a copy, `dictionary_of`
 * opens it for editing, and `store_object` puts it back. Until that last step the document is
 * unchanged, so an early error return leaves nothing half written. The readers treat a missing or
 * wrongly typed value as absent and do not report an error.
 */
#include "forms/field_dict_helpers.hpp"

#include "pdf/text_string.hpp"

#include <unicode/unistr.h>

#include <set>

namespace varnosta::forms {

// The result points into `value` or is reached through `holder`, so both must be kept alive for as
// long as the pointer is used.
const pdf::CosDictionary* dictionary_in_place(const pdf::CosDocument& document, const pdf::CosObject* value,
                                              pdf::SharedObject& holder) {
  if (value == nullptr) return nullptr;
  if (const pdf::CosDictionary* inline_dict = value->as_dictionary()) return inline_dict;
  return pdf::resolve_to_dictionary(document, value, holder);
}

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

constexpr std::size_t parent_walk_limit = 64;

// ICU lowers the case by the rules of the default locale, beyond ASCII too.
std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

}  // namespace

std::expected<CosObject, FormError> load_dictionary_object(const pdf::CosDocument& document, CosObjectId id) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(FormError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  }
  // This is a copy; edits to it count only once it is passed to `store_object`.
  return *object;
}

// The object must hold a stream or a dictionary, as one from `load_dictionary_object` does; for
// anything else `std::get` throws. The reference points into `object` and must not be used once
// that is moved away.
CosDictionary& dictionary_of(CosObject& object) {
  if (pdf::CosStream* stream = std::get_if<pdf::CosStream>(&object.value)) return stream->dict;
  return std::get<CosDictionary>(object.value);
}

std::expected<void, FormError> store_object(pdf::CosDocument& document, CosObjectId id, CosObject object) {
  if (auto stored = pdf::replace_object(document, id.number, id.generation, std::move(object)); !stored) {
    return std::unexpected(FormError::from_pdf(stored.error()));
  }
  return {};
}

// An empty result means "not an array", which differs from an array with no items.
std::optional<std::vector<CosObject>> array_items(const CosObject* object) {
  if (object == nullptr || object->as_array() == nullptr) return std::nullopt;
  return *object->as_array();
}

// A missing object, a missing key, a value that is no array and an empty array all give an empty
// list, so callers cannot tell them apart.
std::vector<CosObject> array_of_key(const pdf::CosDocument& document, CosObjectId id, std::string_view key) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return {};
  const CosObject* value = dict->get(key);
  if (value == nullptr) return {};
  const SharedObject resolved = pdf::resolve_object(document, *value);
  return array_items(resolved.get()).value_or(std::vector<CosObject>{});
}

bool dict_has_value(const pdf::CosDocument& document, const CosDictionary& dict, std::string_view key) {
  const CosObject* value = dict.get(key);
  // A key whose value resolves to null counts as absent, as PDF has it.
  return value != nullptr && !pdf::resolve_object(document, *value)->is_null();
}

std::expected<void, FormError> set_dict_entries(pdf::CosDocument& document, CosObjectId id,
                                                const DictEntryList& entries) {
  // With nothing to write, the object is not even looked up, so a bad id goes unreported here.
  if (entries.empty()) return {};
  auto object = load_dictionary_object(document, id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  // All entries go into one copy, which is stored once.
  for (const auto& [key, value] : entries) pdf::dict_set(dict, key, value);
  return store_object(document, id, std::move(*object));
}

std::optional<CosDictionary> get_additional_actions(const pdf::CosDocument& document, CosObjectId id) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  SharedObject holder;
  const CosDictionary* aa = pdf::resolve_to_dictionary(document, dict->get("AA"), holder);
  if (aa == nullptr) return std::nullopt;
  return *aa;
}

std::expected<void, FormError> set_additional_actions(pdf::CosDocument& document, CosObjectId id,
                                                      CosDictionary actions) {
  auto object = load_dictionary_object(document, id);
  if (!object) return std::unexpected(object.error());
  // The actions are written straight into the holder. If AA was a reference before, the object it
  // named is not changed.
  pdf::dict_set(dictionary_of(*object), "AA", CosObject::dictionary(std::move(actions)));
  return store_object(document, id, std::move(*object));
}

std::expected<void, FormError> replace_dictionary(pdf::CosDocument& document, CosObjectId id,
                                                  CosDictionary dictionary) {
  auto object = load_dictionary_object(document, id);
  if (!object) return std::unexpected(object.error());
  // For a stream only its dictionary is replaced; the stream data stays.
  dictionary_of(*object) = std::move(dictionary);
  return store_object(document, id, std::move(*object));
}

// Replaces the whole CO array, in PDF the calculation order of the form's fields, so the order of
// `items` matters.
std::expected<void, FormError> set_co_array(pdf::CosDocument& document, CosObjectId id, std::vector<CosObject> items) {
  auto object = load_dictionary_object(document, id);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "CO", CosObject::array(std::move(items)));
  return store_object(document, id, std::move(*object));
}

void remove_reference_from_key(pdf::CosDocument& document, CosObjectId holder, std::string_view key,
                               CosObjectId target) {
  const SharedObject object = pdf::get_object(document, holder.number, holder.generation);
  // A holder that is no dictionary is replaced by a new one, so this writes an object in every
  // case and reports no error.
  CosObject copy = object->dictionary_or_stream_dict() != nullptr ? *object : CosObject::dictionary({});
  CosDictionary& dict = dictionary_of(copy);
  std::vector<CosObject> kept;
  if (const CosObject* value = dict.get(key)) {
    const SharedObject resolved = pdf::resolve_object(document, *value);
    if (const pdf::CosArray* items = resolved->as_array()) {
      for (const CosObject& item : *items) {
        const CosObjectId* id = item.as_reference();
        // Each reference to the target is dropped, however often it occurs; other items keep their
        // order, and direct objects are kept as they are.
        if (id != nullptr && *id == target) continue;
        kept.push_back(item);
      }
    }
  }
  // The key is written even if it was missing or nothing was removed, and as a direct array even
  // if it was a reference before.
  pdf::dict_set(dict, std::string(key), CosObject::array(std::move(kept)));
  pdf::set_object(document, holder.number, holder.generation, std::move(copy));
}

// A file specification is either a plain string or a dictionary; from a dictionary, the text comes
// from its F entry.
std::optional<std::string> file_spec_text(const pdf::CosDocument& document, const CosObject* object) {
  if (object == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *object);
  if (const pdf::CosString* s = resolved->as_string()) return pdf::decode_text_string(s->bytes);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* f = dict->get("F");
  if (f == nullptr) return std::nullopt;
  const SharedObject value = pdf::resolve_object(document, *f);
  if (const pdf::CosString* s = value->as_string()) return pdf::decode_text_string(s->bytes);
  return std::nullopt;
}

std::optional<std::string> lossy_text(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  std::string out;
  // The round trip through UTF-16 turns ill-formed UTF-8 into U+FFFD, so the result is well
  // formed.
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes->data(), static_cast<std::int32_t>(bytes->size())))
      .toUTF8String(out);
  return out;
}

bool is_false(const pdf::CosDocument& document, const CosObject* object) {
  if (object == nullptr) return false;
  const SharedObject resolved = pdf::resolve_object(document, *object);
  const bool* b = resolved->as_boolean();
  // Only an explicit false counts. A missing value, null or another type gives the same answer as
  // true.
  return b != nullptr && !*b;
}

// A less-than test for sorting that ignores case. An index outside the list sorts before the valid
// ones, and equal texts or two such indices give false both ways, which the standard sorts
// require.
bool option_text_order(std::span<const ChoiceOption> options, std::size_t a, std::size_t b) {
  auto key = [&](std::size_t i) -> std::optional<std::string> {
    if (i >= options.size()) return std::nullopt;
    return lower_case(options[i].display_text);
  };
  const std::optional<std::string> ka = key(a);
  const std::optional<std::string> kb = key(b);
  if (!kb) return false;
  if (!ka) return true;
  return *ka < *kb;
}

// The field itself is tested first, then its parents.
bool ancestor_has_key(const pdf::CosDocument& document, CosObjectId field, std::string_view key) {
  std::set<CosObjectId> seen;
  std::optional<CosObjectId> next = field;
  // A damaged file can make Parent references form a ring. The walk ends at the first id it has
  // met before, or after 64 objects.
  while (next && seen.size() < parent_walk_limit && seen.insert(*next).second) {
    const SharedObject object = pdf::get_object(document, next->number, next->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return false;
    if (dict_has_value(document, *dict, key)) return true;
    next = pdf::dict_get_reference(*dict, "Parent");
  }
  return false;
}

}  // namespace varnosta::forms
