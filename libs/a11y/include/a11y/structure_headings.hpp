#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// The tagged headings of a document's structure tree, which "New bookmarks
// from structure" makes bookmarks of.
namespace varnosta::a11y {

struct StructureHeading {
  std::string title;
  // The heading's page, from 0 in the page list.
  std::uint64_t page_index = 0;
  // The heading element, when it is an indirect object.
  std::optional<pdf::CosObjectId> element;
  // 1 to 6 for H1 to H6; a plain H takes the level of its section nesting.
  std::uint8_t level = 1;
};

// The headings in the order the walk meets them. Reading the structure tree
// is not part of this build: the call says so.
std::expected<std::vector<StructureHeading>, std::string> headings_from_structure_tree(
    const pdf::CosDocument& document);

}  // namespace varnosta::a11y
