#pragma once

#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <string>

// "Tag form fields": every widget on the pages without a structure parent
// gets its own Form element under the Document element, with an object
// reference to the widget and a parent-tree entry; a document without a
// structure tree gets a minimal one.
namespace varnosta::a11y {

// The number of widgets tagged, or the refusal's text. A page list cut
// short at `limits` refuses: the widgets on the pages it leaves out would
// stay untagged.
std::expected<std::uint64_t, std::string> tag_form_fields(
    pdf::CosDocument& document, const content::PageListLimits& limits = {});

// Sets K, ParentTree and ParentTreeNextKey of a new structure tree root.
pdf::PdfResult<void> fill_new_structure_root(pdf::CosDocument& document, pdf::CosObjectId root,
                                             pdf::CosObjectId document_element, pdf::CosObjectId parent_tree,
                                             std::int64_t next_key);

// Sets the catalog's MarkInfo (direct) and, when `created`, its
// StructTreeRoot.
pdf::PdfResult<void> update_catalog_tagging(pdf::CosDocument& document, pdf::CosObjectId catalog,
                                            pdf::CosDictionary mark_info, bool created, pdf::CosObjectId root);

// A failure as its display text.
std::expected<void, std::string> pdf_result_to_message(pdf::PdfResult<void> result);

}  // namespace varnosta::a11y
