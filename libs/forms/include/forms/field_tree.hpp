#pragma once

#include "forms/form_error.hpp"
#include "pdf/document.hpp"

#include <expected>

#include <optional>
#include <string>
#include <vector>

// Names of field dictionaries from their Parent chains, and the pages in
// page order.
namespace varnosta::forms {

// The T texts of the node and its ancestors, root first, joined with ".";
// none when no node has one.
std::optional<std::string> field_name_from_parents(const pdf::CosDocument& document, pdf::CosObjectId id);
std::optional<std::string> field_name_of_reference(const pdf::CosDocument& document, const pdf::CosObject& object);
// Parent when it is a reference to a dictionary or stream.
std::optional<pdf::CosObjectId> parent_reference(const pdf::CosDocument& document, const pdf::CosDictionary& dict);
// The pages as the renderer draws them, each page object once, in the
// order of its first listing.
std::vector<pdf::CosObjectId> page_ids_in_order(const pdf::CosDocument& document);
// The pages as readers number them (annot::list_pages_as_numbered), or the
// reason they can't be numbered, refused.
std::expected<std::vector<pdf::CosObjectId>, FormError> numbered_pages(
    const pdf::CosDocument& document);
// The id and its ancestors' ids, nearest first, at most 64.
std::vector<pdf::CosObjectId> walk_field_parents(const pdf::CosDocument& document, pdf::CosObjectId id);

inline std::optional<std::string> field_node_full_name(const pdf::CosDocument& document, pdf::CosObjectId id) {
  return field_name_from_parents(document, id);
}

}  // namespace varnosta::forms
