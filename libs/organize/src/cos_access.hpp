#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

// Small reading and storing helpers over the object layer that the page
// organisation modules share.
namespace varnosta::organize::detail {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// A visited set of object ids (keyed hash: the ids come from the file).
using IdSet = std::unordered_set<CosObjectId, pdf::CosObjectIdHash>;

// Adds the id; true when it was already there.
inline bool already_visited(IdSet& set, CosObjectId id) { return !set.insert(id).second; }

// A value reached from a place in the document, kept alive by its holder:
// the loaded object for a reference, or the owner of a direct value.
struct Held {
  SharedObject holder;
  const CosObject* value = nullptr;

  explicit operator bool() const { return value != nullptr; }
  const CosObject* operator->() const { return value; }
  const CosObject& operator*() const { return *value; }
  const CosDictionary* dict() const {
    return value == nullptr ? nullptr : value->dictionary_or_stream_dict();
  }
  const CosArray* array() const { return value == nullptr ? nullptr : value->as_array(); }
};

// The value with its references followed (a direct value is not copied:
// `owner`, which may be null when the caller keeps the value alive, holds
// it); nothing for a null `value`.
Held resolve_held(const pdf::CosDocument& document, const CosObject* value,
                  const SharedObject& owner = nullptr);

// `key` of `dict`, resolved.
inline Held resolve_entry(const pdf::CosDocument& document, const CosDictionary& dict,
                          std::string_view key, const SharedObject& owner = nullptr) {
  return resolve_held(document, dict.get(key), owner);
}

// The object stored under an id.
inline SharedObject load(const pdf::CosDocument& document, CosObjectId id) {
  return pdf::get_object(document, id.number, id.generation);
}

// The catalog: the trailer's Root reference and the dictionary (or stream
// dictionary) it names.
struct Catalog {
  CosObjectId id;
  SharedObject object;
  const CosDictionary* dict = nullptr;
};
std::optional<Catalog> find_catalog(const pdf::CosDocument& document);

// The dictionary of an owned object (a stream's dictionary); nullptr for
// any other kind.
inline CosDictionary* dictionary_of(CosObject& object) {
  if (CosDictionary* d = object.as_dictionary()) return d;
  if (pdf::CosStream* s = object.as_stream()) return &s->dict;
  return nullptr;
}

// An owned copy of the object under `id` and its dictionary, or "object {}
// is not a dictionary" for that id.
struct OwnedObject {
  CosObject object;
  // Found again on each call, so that the object can move.
  CosDictionary* dict() { return dictionary_of(object); }
};
pdf::PdfResult<OwnedObject> owned_dictionary_object(const pdf::CosDocument& document,
                                                    CosObjectId id);

// Stores the object again under its id (replace_object).
pdf::PdfResult<void> store(pdf::CosDocument& document, CosObjectId id, CosObject object);

// Takes an owned copy of the object under `id`, sets `key` to `value` (or
// removes it when there is none) and stores it again.
pdf::PdfResult<void> rewrite_key(pdf::CosDocument& document, CosObjectId id, std::string key,
                                 std::optional<CosObject> value);

// Integer or integral real, as the object layer reads it.
inline std::optional<std::int64_t> integer_of(const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  return pdf::object_as_integer(*value);
}

// A finite Integer or Real as a double.
std::optional<double> number_of(const CosObject* value);

}  // namespace varnosta::organize::detail
