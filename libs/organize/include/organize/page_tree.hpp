#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// Reading and filling the page tree.
//
// These are the simple forms that rest on the object layer alone; the page
// organisation proper replaces them with its own walks.
namespace varnosta::organize {

// The deepest page tree that is walked; deeper nodes are left out.
inline constexpr std::size_t page_tree_depth_limit = 256;

// The references of all pages in page order, from Root → Pages → Kids.
// Kids that are not references, or name a missing object or a node already
// met, are passed over. Fails with NotADictionary when the catalog or its
// /Pages is not a dictionary.
pdf::PdfResult<std::vector<pdf::CosObjectId>> list_page_refs(const pdf::CosDocument& document);

// The number of pages, or NoPageTree when the page tree cannot be walked.
std::expected<std::uint64_t, OrganizeError> page_count(const pdf::CosDocument& document);

// Places the pages under the empty page-tree root `root` in the given order:
// the root becomes << /Type /Pages /Kids [...] /Count n >> and every page's
// /Parent points at it. A page that is not a dictionary fails with the
// object layer's error.
std::expected<void, OrganizeError> fill_page_tree(pdf::CosDocument& document,
                                                  pdf::CosObjectId root,
                                                  std::span<const pdf::CosObjectId> pages);

}  // namespace varnosta::organize

namespace varnosta::organize {

// Every object of the document that is a dictionary (or a stream) whose
// /Type is /Page, ordered by its place in the file (the offset that the
// cross-reference data gives it; an object in an object stream takes the
// stream's place; objects without one come last), then by number and
// generation. The walk behind the repair of a missing page tree.
std::vector<pdf::CosObjectId> page_objects_in_file_order(const pdf::CosDocument& document);

}  // namespace varnosta::organize
