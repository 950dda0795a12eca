#pragma once

#include "a11y/tagging_errors.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

// "Move object": one structure element moves to just before or just after
// a sibling, by rewriting their parent's K array. Nothing else changes.
namespace varnosta::a11y {

std::expected<void, TaggingError> move_tag(pdf::CosDocument& document, pdf::CosObjectId tag,
                                           pdf::CosObjectId target, bool after);

// The catalog's StructTreeRoot when it is stored as a reference.
std::optional<pdf::CosObjectId> struct_tree_root_reference(const pdf::CosDocument& document);

// A copy of the entries of an array.
std::optional<std::vector<pdf::CosObject>> kids_as_array(const pdf::CosObject* kids);

// The first position of a reference to the id, and whether it is the only one.
std::pair<bool, std::size_t> position_if_listed_once(const std::vector<pdf::CosObject>& entries,
                                                     pdf::CosObjectId id);

// Sets K of the object to a direct array of the entries.
pdf::PdfResult<void> store_kids_array(pdf::CosDocument& document, pdf::CosObjectId id,
                                      std::vector<pdf::CosObject> entries);

}  // namespace varnosta::a11y
