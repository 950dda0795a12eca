#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_access.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <vector>

// Questions about a document's annotations.
namespace varnosta::annot {

// The object ids of the pages in document order (the page list of the page
// helpers); empty without a readable page tree.
std::vector<pdf::CosObjectId> list_pages_in_order(const pdf::CosDocument& document);

// The annotation's F entry, 0 when absent.
std::int64_t read_annotation_flags(const pdf::CosDocument& document,
                                   const pdf::CosDictionary& annotation);

// Whether the annotation is one of the editor's Fill & Sign kinds. Telling
// them apart is the comment component's, which is not part of this build:
// the answer is that it is not available.
std::expected<bool, AnnotationError> classify_annotation_kind(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& annotation);

}  // namespace varnosta::annot
