#pragma once

#include "content/matrix.hpp"
#include "engine/content_edit_records.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// One image of a page changed as the editor asks: moved, turned, flipped,
// cropped, replaced, deleted, transformed, re-ordered, un-cropped or
// ungrouped. The engine's own added images stay added items where the
// change keeps them one; otherwise they become ordinary content first.
namespace varnosta::engine {

// The request's numbers checked before the page is read: a message, or
// nothing when they are usable.
std::optional<std::string> image_request_problem(const ImageEditRequest& request);

// The matrix that maps the rectangle onto the target (a width or height
// below 1e-6 counts as 1e-6).
content::Matrix move_onto_matrix(const content::Rect& from, const content::Rect& to);

// What a replacing picture leaves out of its file goes to `notes` when it is
// given.
std::expected<void, EngineError> edit_page_image(pdf::CosDocument& document, std::uint64_t page_index,
                                                 std::uint64_t image_index, const ImageEditRequest& request,
                                                 std::vector<std::string>* notes = nullptr);

}  // namespace varnosta::engine
