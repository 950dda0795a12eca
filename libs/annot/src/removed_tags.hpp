#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_ties.hpp"

#include "pdf/document.hpp"
#include "pdf/structure_tree.hpp"

#include <expected>
#include <string_view>

namespace varnosta::annot {

// The tags stop naming annotations about to be removed: an object reference
// in the structure tree would keep a deleted comment or link, with its text,
// address and look, in the saved file. Run before anything is removed, so
// that a tree that cannot be cleaned leaves the document as it was; `what`
// names the annotation in that refusal. A run of deletions passes the
// index it keeps of the tree.
std::expected<void, AnnotationError> untag_annotations(
    pdf::CosDocument& document, const ObjectIdSet& removed, std::string_view what,
    pdf::StructureReferenceIndex* index = nullptr);

}  // namespace varnosta::annot
