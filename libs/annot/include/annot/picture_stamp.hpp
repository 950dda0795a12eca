#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

// The box of a picture stamp with a "By" line under the picture, and the
// quarter turn that keeps the picture upright on a rotated page.
namespace varnosta::annot {

// The picture's size, made taller for the line (the picture keeps 78% of
// the height) and wide enough to hold it.
std::pair<double, double> stamp_size_with_by_line(const std::optional<std::string_view>& by_line,
                                                  double width, double height);

// Sets the Matrix of the stamp's normal appearance for 90, 180 or 270
// degrees; any other angle does nothing.
std::expected<void, AnnotationError> rotate_stamp(pdf::CosDocument& document, std::uint64_t page_index,
                                                  std::uint64_t annotation_index, std::uint32_t angle);

}  // namespace varnosta::annot
