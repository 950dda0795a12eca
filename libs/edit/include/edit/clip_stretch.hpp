#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>

// Lengthening an upright rectangular clipping path of a page downwards, so
// that what it clips can reach lower on the page.
namespace varnosta::edit {

// Moves the lowest side of each selected clip (indices into the page's
// drawing list) down by `amount` points of page space, rewriting only the
// bytes of its `re` operation. All or nothing: on a refusal the document is
// as it was.
std::expected<void, EditError> stretch_clip(pdf::CosDocument& document, std::uint64_t page_index,
                                            std::span<const std::uint64_t> selection, double amount);

}  // namespace varnosta::edit
