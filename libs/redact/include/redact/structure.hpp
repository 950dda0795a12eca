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

namespace varnosta::redact {

// The page's own content, or a form the page drew (old) rewritten into a
// new copy.
struct MarkedContentTarget {
  bool form = false;
  pdf::CosObjectId old_form;
  pdf::CosObjectId new_copy;
};

std::expected<std::uint64_t, RedactionError> clean_structure_for_marked_content(
    pdf::CosDocument& document, pdf::CosObjectId page, const MarkedContentTarget& target,
    const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone);

std::expected<std::uint64_t, RedactionError> clean_structure_for_removed_objects(
    pdf::CosDocument& document, const ObjectIdSet& removed);

}  // namespace varnosta::redact
