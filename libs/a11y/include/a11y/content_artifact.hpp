#pragma once

#include "a11y/tagging_errors.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <expected>

// "Mark content as artifact": one leaf tag's marked content on its page
// becomes artifact content and the tag is cut out of the structure tree
// (its parent's K, the page's parent-tree entry, its own P). Every tag whose
// removal cannot be made exact is refused.
namespace varnosta::a11y {

// A tag whose page is past the end of a page list cut short is refused
// with the cut's words.
std::expected<void, ArtifactError> mark_content_artifact(
    pdf::CosDocument& document, pdf::CosObjectId tag, const content::PageListLimits& limits = {});

// Whether a K value lists a structure element (a dictionary with S, or a
// reference to one), in direct arrays at any depth.
bool kids_hold_element(const pdf::CosDocument& document, const pdf::CosObject& kids);

// The parent's K without the tag, which it must list exactly once.
std::expected<pdf::CosArray, ArtifactError> parent_kids_without(const pdf::CosDocument& document,
                                                                pdf::CosObjectId parent, pdf::CosObjectId tag);

pdf::PdfResult<void> store_kids(pdf::CosDocument& document, pdf::CosObjectId id, pdf::CosObject value);
pdf::PdfResult<void> remove_parent_link(pdf::CosDocument& document, pdf::CosObjectId id);

}  // namespace varnosta::a11y
