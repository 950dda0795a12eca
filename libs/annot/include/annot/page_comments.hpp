#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_lookup.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <string_view>
#include <vector>

// Writing a page's new comment list, which drops the private copy of the
// page's comments that Apple Markup keeps: once another program changed
// them that copy is stale.
namespace varnosta::annot {

inline constexpr std::string_view apple_markup_notice =
    "dropped Apple Markup's private copy of a page's annotations after the page changed; iOS "
    "draws them from their appearance instead of as editable ink";

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries);
// The same, the Annots arrays that more than one page lists given.
std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          const SharedAnnotArrays& shared);

}  // namespace varnosta::annot
