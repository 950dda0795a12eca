#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>

// Flattening: the appearances of chosen comments and form-field widgets
// drawn into their pages' content as Form XObjects (VNFl0, VNFl1, ...)
// under the matrix that maps each onto its annotation's rectangle, in a new
// content stream marked /VNMark /Flattened; the annotations, their pop-ups
// and replies taken off the pages, and the form's field tree pruned of the
// fields left without widgets.
namespace varnosta::edit {

// 0: no comments, 1: every markup comment, 2: Fill & Sign items only (and
// never widgets).
enum class FlattenScope : std::uint8_t { NoComments = 0, Comments = 1, FillAndSign = 2 };

// The pages (from 0) in the order given; the number of appearances placed.
// All or nothing: the work runs on a copy that replaces the document only
// when every step succeeded.
std::expected<std::uint64_t, EditError> flatten_page(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                     FlattenScope scope, bool form_fields);

}  // namespace varnosta::edit
