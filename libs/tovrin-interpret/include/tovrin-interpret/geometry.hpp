#pragma once

#include <array>
#include <cmath>
#include <optional>

// Points, matrices and rectangles of the interpreter, in 64-bit reals.
namespace tovrin::interpret {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A PDF transformation [a b c d e f] in row-vector form: a point maps to
// (a·x + c·y + e, b·x + d·y + f). In a product m * n, m is applied first.
struct Matrix {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;

  static constexpr Matrix identity() { return {}; }
  static constexpr Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Matrix from_array(const std::array<double, 6>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }
  std::array<double, 6> to_array() const { return {a, b, c, d, e, f}; }

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // Nothing for a singular matrix (or one whose determinant is not finite).
  std::optional<Matrix> inverse() const;

  friend bool operator==(const Matrix&, const Matrix&) = default;
};

// m applied first, then n.
constexpr Matrix operator*(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

inline std::optional<Matrix> Matrix::inverse() const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const double ia = d / det;
  const double ib = -b / det;
  const double ic = -c / det;
  const double id = a / det;
  return Matrix{ia, ib, ic, id, -(e * ia + f * ic), -(e * ib + f * id)};
}

// (x0, y0, x1, y1); normalised rectangles have x0 <= x1 and y0 <= y1.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tovrin::interpret
