#pragma once

// The structure tree after content or objects were removed: references to
// marked content that is gone leave their elements, references to a
// rewritten form follow its copy, and every element that held removed
// content loses its alternate descriptions, as do its ancestors.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/interp.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <set>
#include <span>

namespace varnosta::redact {

// The page's own content, or a form the page drew (old) rewritten into a
// new copy.
struct MarkedContentTarget {
  bool form = false;
  pdf::CosObjectId old_form;
  pdf::CosObjectId new_copy;
};

// One page's (or copied form's) marked content for the structure tree: the
// identifiers whose content changed and those left without marks.
struct StructureTarget {
  pdf::CosObjectId page;
  MarkedContentTarget target;
  std::set<std::uint64_t> changed;
  std::set<std::uint64_t> gone;
};

// Every target in one walk of the tree: a driver over many pages gathers
// them and cleans the tree once, instead of walking it for each page.
std::expected<std::uint64_t, RedactionError> clean_structure_for_targets(pdf::CosDocument& document,
                                                                        std::span<const StructureTarget> targets);

std::expected<std::uint64_t, RedactionError> clean_structure_for_marked_content(
    pdf::CosDocument& document, pdf::CosObjectId page, const MarkedContentTarget& target,
    const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone);

// The objects the structure tree's object references (OBJR) name: the
// annotations and forms it tags, some of which no page need list.
std::expected<ObjectIdSet, RedactionError> structure_referenced_objects(const pdf::CosDocument& document);

std::expected<std::uint64_t, RedactionError> clean_structure_for_removed_objects(
    pdf::CosDocument& document, const ObjectIdSet& removed);

}  // namespace varnosta::redact
