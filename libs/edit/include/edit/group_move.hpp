#pragma once

#include "edit/edit_error.hpp"
#include "edit/group_selection.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>

// Moving several page objects of one page by one offset: paragraphs are
// shifted by a text rise and a one-number TJ around each operation that
// draws them, images and forms by their placement matrices (with the clip
// or crop around them), added items by their placement cm and rectangle.
// Every change is a splice into the page's content bytes; the rest keeps
// its bytes.
namespace varnosta::edit {

inline constexpr std::size_t move_selection_limit = 1000;

// The selected paragraphs (indexes of the page's paragraph list).
std::expected<void, EditError> move_selected_paragraphs(pdf::CosDocument& document, std::uint64_t page_index,
                                                        std::span<const std::uint64_t> paragraphs, double dx,
                                                        double dy);
// The given lines of the page's text (indexes of `lines`, the page's text
// lines as `page_text_blocks` reads them now), by the same shift.
std::expected<void, EditError> move_text_lines(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::span<const TextLine> lines,
                                               std::span<const std::uint64_t> chosen, double dx,
                                               double dy);
// The selected images and forms (indexes of the page's artwork list).
std::expected<void, EditError> move_selected_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::span<const std::uint64_t> artworks, double dx, double dy);
// The selected added items (indexes among the page's added items).
std::expected<void, EditError> move_selected_added_items(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::span<const std::uint64_t> items, double dx, double dy);

// The selection moved together, all or nothing: text first, then images
// and forms, then added items, on a working copy that replaces the
// document only when every step and a fresh listing succeeded.
std::expected<void, EditError> move_objects(pdf::CosDocument& document, std::uint64_t page_index,
                                            std::span<const ObjectKey> selection, double dx, double dy);

}  // namespace varnosta::edit
