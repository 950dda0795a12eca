/*
 * Builds a matrix from exactly six numeric operands and inverts one, returning nullopt when the
 * inverse would be unreliable or non-finite.
 */
#include "content/matrix.hpp"

#include <cmath>
#include <limits>

namespace varnosta::content {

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

std::optional<Matrix> invert_matrix(const Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  // Relative to the products' size, so a uniform scale of 1e-8 still inverts, while two nearly
  // cancelling products are refused.
  if (std::fabs(det) <= 1e-12 * (std::fabs(m.a * m.d) + std::fabs(m.b * m.c))) return std::nullopt;
  Matrix inv;
  inv.a = m.d / det;
  inv.b = -m.b / det;
  inv.c = -m.c / det;
  inv.d = m.a / det;
  // Needs inv.a to inv.d already set: a scale of 2 with e = 10 gives inv.e = -5.
  inv.e = -(m.e * inv.a + m.f * inv.c);
  inv.f = -(m.e * inv.b + m.f * inv.d);
  for (double v : {inv.a, inv.b, inv.c, inv.d, inv.e, inv.f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inv;
}

}  // namespace varnosta::content
