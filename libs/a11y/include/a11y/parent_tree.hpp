#pragma once

#include "a11y/tagging_errors.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/structure_tree.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The structure parent tree in its flat form: one ParentTree dictionary
// holding its whole Nums array. Readers check it, find the first free key
// and append pairs; an element can be detached from one page's entry. A
// tree of Kids is refused where it would have to grow and left alone where
// an element leaves it.
namespace varnosta::a11y {

// The value's id when it is a reference, else "the ROLE must be an indirect
// reference".
std::expected<pdf::CosObjectId, std::string> expect_indirect_reference(
    const pdf::CosObject* value, std::string_view role);

// The one top element of the structure tree root's K.
std::expected<pdf::CosObjectId, std::string> root_element_reference(
    const pdf::CosDocument& document, const pdf::CosObject* kids);

// A copy of the elements of the ParentTree's Nums (an indirect Nums array
// is read too), and Nums stored as a direct array of the ParentTree
// dictionary: the object layer's.
using pdf::read_parent_tree_nums;
using pdf::write_parent_tree_nums;

// Every key of a parent tree as the object layer's number tree walk reads
// it, with the value as written; a key listed twice keeps its first value.
// `complete` is false when a node could not be read whole, or the walk met
// a node again or passed its bounds.
struct ParentTreeEntries {
  std::map<std::int64_t, pdf::CosObject> values;
  bool complete = true;
};
ParentTreeEntries read_parent_tree_entries(const pdf::CosDocument& document, const pdf::CosObject& tree);

// The first key free for a new entry: above every key in use and at least
// the root's ParentTreeNextKey.
std::expected<std::int64_t, std::string> next_parent_tree_key(
    const pdf::CosDocument& document, const std::vector<pdf::CosObject>& nums,
    const pdf::CosDictionary& struct_tree_root);

// `next` + `count` as the next key after taking `count` keys, or "the
// structure parent tree has no available next key".
std::expected<std::int64_t, std::string> keys_after(std::int64_t next, std::uint64_t count);

pdf::PdfResult<void> set_parent_tree_next_key(pdf::CosDocument& document,
                                              pdf::CosObjectId struct_tree_root, std::int64_t key);

// Every reference to the element under the key becomes null, so that the
// other MCIDs keep their places.
std::expected<void, FigureTagError> remove_from_parent_tree(pdf::CosDocument& document,
                                                            std::int64_t key,
                                                            pdf::CosObjectId element);

// The pair a tagger appends: the key as an Integer, then the value.
void append_parent_tree_pair(std::vector<pdf::CosObject>& nums, std::int64_t key,
                             pdf::CosObject value);

}  // namespace varnosta::a11y
