#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

// The painted vector paths of a page, and moving chosen ones in page space.
namespace varnosta::edit {

struct PageDrawing {
  std::vector<std::uint64_t> operation_indices;  // the path-construction operations
  content::Rect bounding_box;                    // page space
  bool stroked = false;
  bool filled = false;
  bool clipping = false;
  content::Matrix matrix;  // in force at the painting operation
  std::uint64_t paint_index = 0;  // the painting (or path-ending) operation
};

struct DrawingSummary {
  content::Rect bounding_box;
  bool stroked = false;
  bool filled = false;
  bool clipping = false;
};

struct PageDrawingScan {
  PageContent content;
  std::vector<PageDrawing> drawings;
};

inline constexpr std::size_t drawing_operation_limit = 200000;
inline constexpr std::size_t drawing_limit = 10000;
inline constexpr std::size_t drawing_nesting_limit = 1024;

std::expected<PageDrawingScan, EditError> scan_page_drawings(const pdf::CosDocument& document,
                                                             std::uint64_t page_index);
// The scan an edit of chosen drawings starts from, refused when one is
// chosen twice or is no longer there (`noun` names them in the refusal).
std::expected<PageDrawingScan, EditError> scan_for_drawing_edit(
    const pdf::CosDocument& document, std::uint64_t page_index,
    std::span<const std::uint64_t> selection, std::string_view noun);
std::expected<std::vector<DrawingSummary>, EditError> list_page_drawings(const pdf::CosDocument& document,
                                                                         std::uint64_t page_index);
// All or nothing: on an error the document is as it was.
std::expected<void, EditError> move_drawings(pdf::CosDocument& document, std::uint64_t page_index,
                                             std::span<const std::uint64_t> selection, double dx, double dy);
// The chosen drawings taken off the page: their path operations go, and a
// drawing that also clips keeps its path as a clip ended without painting.
// All or nothing, as the move.
std::expected<void, EditError> delete_drawings(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::span<const std::uint64_t> selection);
std::array<pdf::CosObject, 4> operands_from_numbers(double a, double b, double c, double d);

}  // namespace varnosta::edit
