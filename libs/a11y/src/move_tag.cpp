/*
 * Moves a structure element to just before or just after a sibling in their parent's K array.
 * move_tag first establishes, from the collected records and from the P entries, that both
 * elements have the same parent. It then follows K to an array, requires both elements to be
 * listed exactly once, reorders a copy and stores it on the parent. The document is touched only
 * in that last step, so a refused move changes nothing.
 */
#include "a11y/move_tag.hpp"

#include "a11y/object_edit.hpp"
#include "a11y/structure_tree.hpp"

#include <algorithm>

namespace varnosta::a11y {
namespace {

using pdf::CosObject;
using pdf::CosObjectId;

// The result points into records and is valid only as long as that vector is alive and unchanged.
const StructElementRecord* find_record(const std::vector<StructElementRecord>& records, CosObjectId id) {
  for (const StructElementRecord& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// The P of a dictionary (or stream) object, when a reference.
std::optional<CosObjectId> parent_reference(const pdf::CosDocument& document, CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  return pdf::dict_get_reference(*dict, "P");
}

}  // namespace

std::optional<CosObjectId> struct_tree_root_reference(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  return pdf::dict_get_reference(*dict, "StructTreeRoot");
}

// Gives a copy that can be edited freely. A null pointer, a single kid or an unfollowed reference
// yields nothing, so references must be followed first.
std::optional<std::vector<CosObject>> kids_as_array(const CosObject* kids) {
  if (kids == nullptr) return std::nullopt;
  const pdf::CosArray* array = kids->as_array();
  if (array == nullptr) return std::nullopt;
  return pdf::clone_objects(*array);
}

// The index means something only when the flag is true. For [A, B, A] a search for A gives {false,
// 0}. Entries that are not references, such as content ids, are passed over but still count in the
// index.
std::pair<bool, std::size_t> position_if_listed_once(const std::vector<CosObject>& entries,
                                                     CosObjectId id) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CosObjectId* ref = entries[i].as_reference();
    if (ref == nullptr || *ref != id) continue;
    if (first) return {false, *first};
    first = i;
  }
  return {first.has_value(), first.value_or(0)};
}

pdf::PdfResult<void> store_kids_array(pdf::CosDocument& document, CosObjectId id,
                                      std::vector<CosObject> entries) {
  // K becomes a direct array in the parent even if it was a reference before; the array object it
  // referred to is not modified.
  return change_object(document, id, [&](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, "K", CosObject::array(std::move(entries)));
  });
}

std::expected<void, TaggingError> move_tag(pdf::CosDocument& document, CosObjectId tag,
                                           CosObjectId target, bool after) {
  const auto not_siblings = [] { return std::unexpected(TaggingError::of(TaggingErrorKind::NotSiblings)); };
  if (tag == target) return not_siblings();
  const std::vector<StructElementRecord> records = collect_structure_elements(document);
  const StructElementRecord* tag_record = find_record(records, tag);
  const StructElementRecord* target_record = find_record(records, target);
  if (tag_record == nullptr || target_record == nullptr) return not_siblings();
  if (tag_record->parent != target_record->parent) return not_siblings();
  // The collected parent and the P entries have to agree, since the edit goes to the object that P
  // names.
  const auto parent = parent_reference(document, tag);
  if (!parent || parent_reference(document, target) != parent) return not_siblings();
  if (tag_record->parent) {
    if (*parent != *tag_record->parent) return not_siblings();
  } else if (struct_tree_root_reference(document) != parent) {
    return not_siblings();
  }
  const pdf::SharedObject parent_object = pdf::get_object(document, parent->number, parent->generation);
  const pdf::CosDictionary* parent_dict = parent_object ? parent_object->dictionary_or_stream_dict() : nullptr;
  std::optional<CosObject> kids;
  if (parent_dict != nullptr) {
    if (const CosObject* k = parent_dict->get("K")) kids = *k;
  }
  // The bound ends a cycle of references; whatever is left that is not an array is refused by
  // kids_as_array.
  for (int step = 0; step < 16 && kids && kids->as_reference() != nullptr; ++step) {
    const CosObjectId ref = *kids->as_reference();
    const pdf::SharedObject next = pdf::get_object(document, ref.number, ref.generation);
    kids = next ? *next : CosObject{};
  }
  auto entries = kids_as_array(kids ? &*kids : nullptr);
  const auto not_listed = [] { return std::unexpected(TaggingError::of(TaggingErrorKind::NotListedOnce)); };
  if (!entries) return not_listed();
  const auto [tag_once, from] = position_if_listed_once(*entries, tag);
  const auto [target_once, to] = position_if_listed_once(*entries, target);
  if (!tag_once || !target_once) return not_listed();
  CosObject moved = std::move((*entries)[from]);
  entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(from));
  // Erasing the tag shifts later entries down by one, hence the last term. In [A, B, C], A after C
  // gives 2 + 1 - 1 = 2 and [B, C, A]. A before B gives 1 + 0 - 1 = 0, its old index, so nothing
  // needs to move. The result cannot go below zero, because from < to implies to is at least 1.
  const std::size_t position = to + (after ? 1 : 0) - (from < to ? 1 : 0);
  if (position == from) return std::unexpected(TaggingError::of(TaggingErrorKind::AlreadyInPlace));
  entries->insert(entries->begin() + static_cast<std::ptrdiff_t>(position), std::move(moved));
  if (auto stored = store_kids_array(document, *parent, std::move(*entries)); !stored) {
    return std::unexpected(TaggingError::pdf_failure(std::move(stored.error())));
  }
  return {};
}

}  // namespace varnosta::a11y
