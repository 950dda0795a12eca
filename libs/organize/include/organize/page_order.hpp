#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <span>

// Moving, reversing and rotating pages. Indices are 0-based positions in
// the page list.
namespace varnosta::organize {

// Moves the selected pages (in ascending page order, duplicates dropped) as
// one block to `target`, the position of the first moved page among the
// remaining pages (a target past the end appends). The tree is rebuilt flat
// even when nothing moves.
OrganizeResult<void> move_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                std::uint64_t target);

// Reverses the selected pages among the positions they occupy; other pages
// stay. Fewer than two distinct pages: "reversing needs at least two pages".
OrganizeResult<void> reverse_pages(pdf::CosDocument& document,
                                   std::span<const std::uint64_t> pages);

// Turns each listed page (a page listed twice turns twice) by `angle`
// degrees, a multiple of 90 ("rotation must be a multiple of 90 degrees"),
// writing its new rotation into its own /Rotate.
OrganizeResult<void> rotate_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                  std::int64_t angle);

// The rotation in effect for a page (its own /Rotate or the inherited one)
// reduced to 0..359.
OrganizeResult<std::uint32_t> effective_page_rotation(const pdf::CosDocument& document,
                                                      std::uint64_t page);

// A /Rotate value as a page reads it: an Integer or integral Real (resolved),
// else 0; not reduced.
std::int64_t page_rotate_value(const pdf::CosDocument& document, const pdf::CosObject* value);

}  // namespace varnosta::organize
