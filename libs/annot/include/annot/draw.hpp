#pragma once

#include "annot/annotation_error.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

// Installing a freshly built appearance as a comment's normal appearance,
// copying what references point to within a budget, and the page list the
// comment edits address pages by.
namespace varnosta::annot {

// What an appearance rebuild hands to draw_annotation.
struct AppearanceDraw {
  // When set, Rect becomes these numbers (the new appearance's BBox).
  bool rect_from_bbox = false;
  std::array<double, 4> bbox{};
  pdf::CosStream appearance;
  // A sticky note's or attachment's Rect as it stood.
  std::optional<std::vector<double>> icon_rect;
  // The first character the standard fonts couldn't draw.
  std::optional<char32_t> undrawn;
};

// Stores the appearance as a new object and makes it the comment's N;
// drops D, R and AS, moves sticky notes and attachments into their 20 x 20
// icon box, applies rect_from_bbox and records VNUndrawn.
std::expected<void, AnnotationError> draw_annotation(pdf::CosDocument& document,
                                                     std::uint32_t number,
                                                     std::uint16_t generation,
                                                     const pdf::CosDictionary& loaded,
                                                     const AppearanceDraw& draw);

// The value with references replaced by copies of what they point to, to
// `depth` levels, charging every copied object to `budget`; nothing when the
// value stays as it is. Streams stay indirect.
std::optional<pdf::CosObject> resolve_deep(const pdf::CosDocument& document,
                                           const pdf::CosObject& value, unsigned depth,
                                           std::uint64_t& budget);

// The walks below read the tree as content::list_pages does, and end at
// the same limits: a tree past them is refused with the words of
// content::page_list_cut_text, never taken for the whole document.

// The pages in document order, each page object once; "the document has
// no page tree" without a Root and Pages reference.
std::expected<std::vector<pdf::CosObjectId>, AnnotationError> list_pages_in_order(
    const pdf::CosDocument& document, const content::PageListLimits& limits = {});
// The pages as the tree numbers them, as readers show them: a page object
// that Kids arrays list twice is two pages. Page indexes name these; work
// done on each page goes over list_pages_in_order, so that a tree listing
// one page a million times doesn't repeat it a million times.
std::expected<std::vector<pdf::CosObjectId>, AnnotationError> list_pages_as_numbered(
    const pdf::CosDocument& document, const content::PageListLimits& limits = {});

// The pages list_pages_as_numbered gives, for a list that shows what it
// read: where the walk ends at its limits, the pages before the cut and
// why it stopped.
struct NumberedPages {
  std::vector<pdf::CosObjectId> pages;
  content::PageListCut cut = content::PageListCut::None;
};
std::expected<NumberedPages, AnnotationError> read_pages_as_numbered(
    const pdf::CosDocument& document, const content::PageListLimits& limits = {});

// The id of the page at an index of list_pages_as_numbered, or "page {}
// does not exist"; a page past the end of a walk cut short is refused with
// the cut's words.
std::expected<pdf::CosObjectId, AnnotationError> page_id_by_index(
    const pdf::CosDocument& document, std::uint64_t index,
    const content::PageListLimits& limits = {});

}  // namespace varnosta::annot
