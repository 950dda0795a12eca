#pragma once

#include "pdf/document.hpp"
#include "render/inspect/inspection_report.hpp"

#include <array>
#include <optional>

// The rectangle of an annotation, and a rectangle of a page's space in the
// page as shown: how the lists of links and comments give their places.
namespace tolvanesk::motor {

// Its Rect as left, bottom, right, top; none when it is not four finite
// numbers.
std::optional<std::array<double, 4>> link_rect(const varnosta::pdf::CosDocument& document,
                                               const varnosta::pdf::CosDictionary& link);

// A rectangle of the page's space as x0 y0 x1 y1 in the page's view (from
// the top left of the page as shown), rounded to hundredths; none when the
// view's numbers can't hold it.
std::optional<std::array<double, 4>> view_rect(const varnosta::render::PageInfo& p,
                                               const std::array<double, 4>& r);

}  // namespace tolvanesk::motor
