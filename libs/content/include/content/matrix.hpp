#pragma once

#include "pdf/object.hpp"

#include <optional>
#include <span>

// The PDF transformation matrix [a b c d e f] and page-space rectangles.
namespace varnosta::content {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

// (x0, y0, x1, y1), normally with x0 <= x1 and y0 <= y1.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// m1 applied first, then m2.
Matrix concat_matrix(const Matrix& m1, const Matrix& m2);
// Exactly six Integer or Real operands.
std::optional<Matrix> matrix_from_operands(std::span<const pdf::CosObject> operands);
// The bounding rectangle of the transformed corners.
Rect transform_rect(const Matrix& m, const Rect& r);
// Nothing for singular matrices, determinants lost in rounding and results
// that are not finite.
std::optional<Matrix> invert_matrix(const Matrix& m);

}  // namespace varnosta::content
