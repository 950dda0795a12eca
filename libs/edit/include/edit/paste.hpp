#pragma once

#include "edit/edit_error.hpp"
#include "edit/group_selection.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

// Pasting copied page content: the objects the copy's resources reach are
// brought into the document (or used as they are when they come from this
// very document, unchanged), the content is wrapped in a temporary Form
// XObject at the offset, and the form is ungrouped into ordinary content
// of the page, placed on top under the mark name "Pasted".
namespace varnosta::edit {

// What a copy produced; its parts are shared and read, never changed.
struct CopiedObjects {
  // The content-stream bytes of the copied objects.
  pdf::SharedBuffer content;
  // The resources that content names; its references point into `source`.
  pdf::CosDictionary resources;
  // x0, y0, x1, y1 of the copied objects in page space.
  std::array<double, 4> box{};
  std::shared_ptr<const pdf::CosDocument> source;
};

// The limits of one paste.
inline constexpr std::uint64_t paste_object_limit = 20000;
inline constexpr std::uint64_t paste_data_limit = 268435456;  // 256 MiB of stream data
inline constexpr double paste_coordinate_limit = 1e9;
inline constexpr std::uint64_t paste_decode_limit = 67108864;  // per ungrouping, 64 MiB

// The objects reachable from the copied resources in the source, each id
// once, in the order they were met; fails with the limit message when there
// are more than paste_object_limit of them or their streams hold more than
// paste_data_limit bytes together.
std::expected<std::vector<pdf::CosObjectId>, EditError> walk_copied_objects(const pdf::CosDocument& source,
                                                                           const pdf::CosDictionary& resources);

// Whether the copied objects come from this document's file and each of
// them is still the same there, so that the resources serve as they are.
bool copied_from_same_document(const pdf::CosDocument& document, const CopiedObjects& objects,
                               std::span<const pdf::CosObjectId> reached);

// The copied objects painted on page `page_index` (from 0) moved by
// (dx, dy) points. Every change is made on a copy of the document that
// replaces it only when the whole paste succeeded: a refusal leaves the
// document as it was.
std::expected<void, EditError> paste_copied_objects(pdf::CosDocument& document, std::uint64_t page_index,
                                                    const CopiedObjects& objects, double dx, double dy);

// A whole page as copied objects: its content streams joined, its
// resources in effect and its crop box as the bounding box.
std::expected<CopiedObjects, EditError> copy_whole_page(std::shared_ptr<const pdf::CosDocument> source,
                                                        std::uint64_t page_index);

// The chosen paragraphs, images and forms of a page (kinds Text and
// Artwork of the page's selectable objects) as copied objects: the
// operations that draw them, each under the graphics state in force where
// it is drawn (matrices, colours, line style, font and size, the clips
// that apply to it), every other painting left out, and only the
// resources that content names. Each copied text operation is preceded
// by the text matrix it starts from, so the text that was drawn before it
// on its line and is not copied does not move it. Added items are copied
// as items, not here.
inline constexpr std::size_t copy_selection_limit = 1000;
std::expected<CopiedObjects, EditError> copy_selected_objects(std::shared_ptr<const pdf::CosDocument> source,
                                                              std::uint64_t page_index,
                                                              std::span<const ObjectKey> selection);

}  // namespace varnosta::edit
