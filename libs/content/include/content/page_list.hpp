#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <vector>

// The page list that the engine's parts start from: every page of the page
// tree with its inheritable attributes filled in.
namespace varnosta::content {

// One page: a copy of its dictionary, with the inheritable attributes it
// lacks added from its ancestors, and its object id.
struct PageEntry {
  pdf::CosDictionary dictionary;
  pdf::CosObjectId id;
};

// The walk ends after this many visited objects, and when the inherited
// values it copies would pass this many estimated bytes.
inline constexpr std::size_t page_list_node_limit = 1000000;
inline constexpr std::uint64_t page_list_copy_budget = 1073741824;

// The pages in document order; empty when the document has no readable
// page tree. Never fails: damaged parts are skipped.
std::vector<PageEntry> list_pages(const pdf::CosDocument& document);

// The ids of the same pages, without copying their dictionaries (and so
// without the copy budget).
std::vector<pdf::CosObjectId> list_page_ids(const pdf::CosDocument& document);

}  // namespace varnosta::content
