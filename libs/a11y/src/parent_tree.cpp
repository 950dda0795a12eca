/*
 * Reads and edits the structure parent tree, which maps integer keys to structure elements or to
 * arrays of them. For additions, next_parent_tree_key finds a free key, append_parent_tree_pair
 * adds the entry, and keys_after computes the value that set_parent_tree_next_key stores. For
 * removal, remove_from_parent_tree blanks an element inside the arrays under one key and writes
 * the pairs back.
 */
#include "a11y/parent_tree.hpp"

#include "a11y/object_edit.hpp"
#include "a11y/structure_tree.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Copy-and-replace of one key of a dictionary (or stream) object.
pdf::PdfResult<void> set_key(pdf::CosDocument& document, CosObjectId id, std::string key,
                             CosObject value) {
  return change_object(document, id, [&](CosDictionary& dict) { pdf::dict_set(dict, std::move(key), std::move(value)); });
}

// The array with every reference to the element made null.
pdf::CosArray detach(const pdf::CosArray& array, CosObjectId element) {
  // An entry's index is the marked-content id it belongs to, so entries are blanked and not
  // erased. Removing B from [A, B, C] gives [A, null, C], and id 2 still finds C.
  pdf::CosArray out;
  out.reserve(array.size());
  for (const CosObject& entry : array) {
    const CosObjectId* ref = entry.as_reference();
    out.push_back(ref != nullptr && *ref == element ? CosObject::null() : pdf::clone_object(entry));
  }
  return out;
}

}  // namespace

// A missing value and one of the wrong kind give the same error; role names the entry in the
// message.
std::expected<CosObjectId, std::string> expect_indirect_reference(const CosObject* value,
                                                                 std::string_view role) {
  if (value != nullptr) {
    if (const CosObjectId* ref = value->as_reference()) return *ref;
  }
  return std::unexpected(fmt::format("the {} must be an indirect reference", role));
}

// Accepts K as a reference to a dictionary, or as an array, direct or referenced, that holds
// exactly one reference.
std::expected<CosObjectId, std::string> root_element_reference(const pdf::CosDocument& document,
                                                               const CosObject* kids) {
  if (kids != nullptr) {
    if (const CosObjectId* ref = kids->as_reference()) {
      const pdf::SharedObject target = pdf::get_object(document, ref->number, ref->generation);
      // A reference to something else falls through: if K refers to an array [7 0 R], the test
      // below returns 7 0.
      if (target && target->dictionary_or_stream_dict() != nullptr) return *ref;
    }
    const pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* array = resolved->as_array(); array != nullptr && array->size() == 1) {
      if (const CosObjectId* ref = (*array)[0].as_reference()) return *ref;
    }
  }
  return std::unexpected(std::string("the structure tree root K must be an indirect reference"));
}

ParentTreeEntries read_parent_tree_entries(const pdf::CosDocument& document, const CosObject& tree) {
  pdf::NumberTreePairs read = pdf::read_number_tree_pairs(document, tree);
  ParentTreeEntries out;
  // When this is false, a key absent from values may still exist in the tree.
  out.complete = read.whole && !read.stopped;
  // try_emplace keeps the first value when a key occurs twice.
  for (auto& [key, value] : read.pairs) out.values.try_emplace(key, std::move(value));
  return out;
}

// Expects nums as a flat list of alternating keys and values. Values are not inspected.
std::expected<std::int64_t, std::string> next_parent_tree_key(const pdf::CosDocument& document,
                                                              const std::vector<CosObject>& nums,
                                                              const CosDictionary& root) {
  if (nums.size() % 2 != 0) {
    return std::unexpected(std::string("the structure parent tree has an odd number of entries"));
  }
  std::optional<std::int64_t> largest;
  for (std::size_t i = 0; i < nums.size(); i += 2) {
    const pdf::SharedObject key = pdf::resolve_object(document, nums[i]);
    const auto value = pdf::object_as_integer(*key);
    if (!value) return std::unexpected(std::string("the structure parent tree has a non-integer key"));
    if (*value < 0) return std::unexpected(std::string("the structure parent tree has a negative key"));
    // The maximum is searched over all pairs, so the result does not depend on the keys being
    // sorted.
    if (!largest || *value > *largest) largest = *value;
  }
  // Must come before the addition below, which would overflow. An empty tree has no largest key
  // and does not match.
  if (largest == std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(std::string("the structure parent tree has no available key"));
  }
  // Keys 0, 3 and 7 give 8, and an empty tree gives 0. A stored next key can only raise this: 12
  // wins over 8, while 5 is ignored. A stored null counts as absent.
  std::int64_t next = largest ? *largest + 1 : 0;
  if (const CosObject* stored = root.get("ParentTreeNextKey")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *stored);
    if (!value->is_null()) {
      const auto n = pdf::object_as_integer(*value);
      if (!n) return std::unexpected(std::string("the structure parent tree next key is invalid"));
      if (*n < 0) return std::unexpected(std::string("the structure parent tree next key is negative"));
      next = std::max(next, *n);
    }
  }
  return next;
}

// The first key after a block of count keys: starting at 5 with 3 keys uses 5, 6 and 7 and returns
// 8. Comparing count with the room left keeps the sum within the signed range.
std::expected<std::int64_t, std::string> keys_after(std::int64_t next, std::uint64_t count) {
  const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - next);
  if (next < 0 || count > room) {
    return std::unexpected(std::string("the structure parent tree has no available next key"));
  }
  return next + static_cast<std::int64_t>(count);
}

pdf::PdfResult<void> set_parent_tree_next_key(pdf::CosDocument& document, CosObjectId root,
                                              std::int64_t key) {
  return set_key(document, root, "ParentTreeNextKey", CosObject::integer(key));
}

// A document without a structure root, a parent tree or a readable Nums has nothing to remove, so
// those cases succeed without a write.
std::expected<void, FigureTagError> remove_from_parent_tree(pdf::CosDocument& document,
                                                            std::int64_t key,
                                                            CosObjectId element) {
  const auto root = find_struct_tree_root(document);
  if (!root) return {};
  const auto tree_id = pdf::dict_get_reference(*root, "ParentTree");
  if (!tree_id) return {};
  const pdf::SharedObject tree = pdf::get_object(document, tree_id->number, tree_id->generation);
  const CosDictionary* tree_dict = tree ? tree->dictionary_or_stream_dict() : nullptr;
  if (tree_dict == nullptr) return {};
  // A direct Nums array, or (as the reader takes it) one that Nums refers
  // to, which is written back as a direct array; a tree of Kids is left
  // alone.
  std::optional<std::vector<CosObject>> read = pdf::parent_tree_node_nums(document, *tree_dict);
  if (!read) return {};
  std::vector<CosObject> nums = std::move(*read);
  // Steps over pairs and passes by a trailing key without a value. The search goes on after a
  // match, so repeated keys are handled too.
  for (std::size_t i = 0; i + 1 < nums.size(); i += 2) {
    const auto k = pdf::object_as_integer(nums[i]);
    if (!k || *k != key) continue;
    CosObject& value = nums[i + 1];
    // A direct array is replaced within nums and reaches the document with the write below.
    if (const pdf::CosArray* direct = value.as_array()) {
      value = CosObject::array(detach(*direct, element));
    } else if (const CosObjectId* ref = value.as_reference()) {
      const pdf::SharedObject target = pdf::get_object(document, ref->number, ref->generation);
      if (const pdf::CosArray* array = target ? target->as_array() : nullptr) {
        // An indirect array is rewritten under its own object number, so the reference in nums
        // stays as it is. target keeps the old array alive while detach copies it.
        pdf::set_object(document, ref->number, ref->generation,
                        CosObject::array(detach(*array, element)));
      }
    }
  }
  // Runs even if no pair matched the key.
  pdf::PdfResult<void> written = write_parent_tree_nums(document, *tree_id, std::move(nums));
  if (!written) return std::unexpected(FigureTagError::pdf_failure(std::move(written.error())));
  return {};
}

// Number tree keys must ascend, so key has to be greater than those already in nums; one from
// next_parent_tree_key for the same list is.
void append_parent_tree_pair(std::vector<CosObject>& nums, std::int64_t key, CosObject value) {
  nums.push_back(CosObject::integer(key));
  nums.push_back(std::move(value));
}

}  // namespace varnosta::a11y
