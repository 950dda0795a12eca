#pragma once

#include "pdf/object.hpp"

#include <limits>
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

// m1 applied first, then m2. Defined here, as the next one is, so that the
// content walks have them inline: they run for every glyph drawn, and a
// walk's glyph loop is large enough for the compiler to call them out of
// line otherwise.
[[gnu::always_inline]] inline Matrix concat_matrix(const Matrix& m1, const Matrix& m2) {
  return Matrix{m1.a * m2.a + m1.b * m2.c,        m1.a * m2.b + m1.b * m2.d,
                m1.c * m2.a + m1.d * m2.c,        m1.c * m2.b + m1.d * m2.d,
                m1.e * m2.a + m1.f * m2.c + m2.e, m1.e * m2.b + m1.f * m2.d + m2.f};
}
// Exactly six Integer or Real operands.
std::optional<Matrix> matrix_from_operands(std::span<const pdf::CosObject> operands);
// The bounding rectangle of the transformed corners.
[[gnu::always_inline]] inline Rect transform_rect(const Matrix& m, const Rect& r) {
  constexpr double big = std::numeric_limits<double>::max();
  Rect out{big, big, -big, -big};
  const double xs[2] = {r.x0, r.x1};
  const double ys[2] = {r.y0, r.y1};
  for (double y : ys) {
    for (double x : xs) {
      const double tx = m.a * x + m.c * y + m.e;
      const double ty = m.b * x + m.d * y + m.f;
      // A NaN never compares true, so it never replaces a value.
      if (tx < out.x0) out.x0 = tx;
      if (tx > out.x1) out.x1 = tx;
      if (ty < out.y0) out.y0 = ty;
      if (ty > out.y1) out.y1 = ty;
    }
  }
  return out;
}
// Nothing for singular matrices, determinants lost in rounding and results
// that are not finite.
std::optional<Matrix> invert_matrix(const Matrix& m);

}  // namespace varnosta::content
