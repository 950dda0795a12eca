/*
 * Small helpers that read values out of a document together with the object that holds them, and
 * that change a dictionary by copying, editing and storing it.
 */
#include "cos_access.hpp"

#include <cmath>

namespace varnosta::organize::detail {

Held resolve_held(const pdf::CosDocument& document, const CosObject* value,
                  const SharedObject& owner) {
  if (value == nullptr) return {};
  // A direct value lives inside another object, which owner keeps alive; without an owner the
  // caller must do so.
  if (value->as_reference() == nullptr) return {owner, value};
  SharedObject resolved = pdf::resolve_object(document, *value);
  // Taken before the move below, which leaves resolved empty.
  const CosObject* raw = resolved.get();
  return {std::move(resolved), raw};
}

std::optional<Catalog> find_catalog(const pdf::CosDocument& document) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  Catalog catalog;
  catalog.id = *root;
  catalog.object = load(document, *root);
  // Points into catalog.object, so the two must stay together.
  catalog.dict = catalog.object->dictionary_or_stream_dict();
  if (catalog.dict == nullptr) return std::nullopt;
  return catalog;
}

pdf::PdfResult<OwnedObject> owned_dictionary_object(const pdf::CosDocument& document,
                                                    CosObjectId id) {
  // A copy to edit: the document changes only when the caller passes it to store.
  OwnedObject owned{*load(document, id)};
  if (owned.dict() == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  return owned;
}

pdf::PdfResult<void> store(pdf::CosDocument& document, CosObjectId id, CosObject object) {
  return pdf::replace_object(document, id.number, id.generation, std::move(object));
}

pdf::PdfResult<void> rewrite_key(pdf::CosDocument& document, CosObjectId id, std::string key,
                                 std::optional<CosObject> value) {
  auto owned = owned_dictionary_object(document, id);
  // An id that holds no dictionary ends here, before anything is stored.
  if (!owned) return std::unexpected(std::move(owned.error()));
  if (value) {
    pdf::dict_set(*owned->dict(), std::move(key), std::move(*value));
  } else {
    pdf::dict_remove(*owned->dict(), key);
  }
  return store(document, id, std::move(owned->object));
}

std::optional<double> number_of(const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const std::int64_t* i = value->as_integer()) return static_cast<double>(*i);
  // Infinities and NaN count as no number.
  if (const double* d = value->as_real(); d != nullptr && std::isfinite(*d)) return *d;
  return std::nullopt;
}

}  // namespace varnosta::organize::detail
