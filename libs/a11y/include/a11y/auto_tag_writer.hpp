#pragma once

#include "a11y/page_scan.hpp"
#include "a11y/tagging_errors.hpp"
#include "a11y/text_measure.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// The last stage of automatic tagging: the new structure tree (a root, one
// Document element, an element per text object), the parent tree, each
// page's structure parent key and its content rewritten with marked
// content as one new compressed stream, and the catalog's MarkInfo.
namespace varnosta::a11y {

struct AutoTagOutcome {
  // Pages that received elements; the ParentTreeNextKey written.
  std::uint64_t parent_tree_next_key = 0;
  std::uint64_t paragraphs = 0;
  std::uint64_t headings = 0;
  friend bool operator==(const AutoTagOutcome&, const AutoTagOutcome&) = default;
};

// Writes into `document` (the working copy); `tags` holds one tag per text
// object of the pages, in document order.
std::expected<AutoTagOutcome, AutoTagError> write_auto_tags(pdf::CosDocument& document,
                                                            pdf::CosObjectId catalog,
                                                            const std::vector<PageScan>& pages,
                                                            std::span<const TextTag> tags);

// Stores the dictionary as object `number`, generation 0.
void store_object_at(pdf::CosDocument& document, std::uint32_t number,
                     pdf::CosDictionary dictionary);

// The page's operations with its text objects as marked content of their
// tags (MCIDs from 0) and its painted ranges as artifacts.
std::vector<content::ContentOperation> marked_page_operations(const PageScan& page,
                                                              std::span<const TextTag> tags);

}  // namespace varnosta::a11y
