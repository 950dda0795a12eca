#include "content/matrix.hpp"

#include <cmath>
#include <limits>

namespace varnosta::content {

Matrix concat_matrix(const Matrix& m1, const Matrix& m2) {
  return Matrix{m1.a * m2.a + m1.b * m2.c,        m1.a * m2.b + m1.b * m2.d,
                m1.c * m2.a + m1.d * m2.c,        m1.c * m2.b + m1.d * m2.d,
                m1.e * m2.a + m1.f * m2.c + m2.e, m1.e * m2.b + m1.f * m2.d + m2.f};
}

std::optional<Matrix> matrix_from_operands(std::span<const pdf::CosObject> operands) {
  if (operands.size() != 6) return std::nullopt;
  double v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    if (const auto* n = operands[i].as_integer()) {
      v[i] = static_cast<double>(*n);
    } else if (const auto* r = operands[i].as_real()) {
      v[i] = *r;
    } else {
      return std::nullopt;
    }
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

Rect transform_rect(const Matrix& m, const Rect& r) {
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

std::optional<Matrix> invert_matrix(const Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  if (std::fabs(det) <= 1e-12 * (std::fabs(m.a * m.d) + std::fabs(m.b * m.c))) return std::nullopt;
  Matrix inv;
  inv.a = m.d / det;
  inv.b = -m.b / det;
  inv.c = -m.c / det;
  inv.d = m.a / det;
  inv.e = -(m.e * inv.a + m.f * inv.c);
  inv.f = -(m.e * inv.b + m.f * inv.d);
  for (double v : {inv.a, inv.b, inv.c, inv.d, inv.e, inv.f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inv;
}

}  // namespace varnosta::content
