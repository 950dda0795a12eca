/*
 * Orders doubles by their bits, NaN included, and tests two vertical extents for a shared line.
 */
#include "export/layout.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace varnosta::exports {

namespace {

std::int64_t total_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  // Flipping a negative's magnitude bits reverses their order: -0.0 gives -1, just below +0.0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

bool total_less(double a, double b) { return total_key(a) < total_key(b); }

bool shares_line(double a_y0, double a_y1, double b_y0, double b_y1) {
  const double overlap = std::fmin(a_y1, b_y1) - std::fmax(a_y0, b_y0);
  // Heights 10 and 4 need an overlap above 2.
  return overlap > 0.5 * std::fmin(a_y1 - a_y0, b_y1 - b_y0);
}

}  // namespace varnosta::exports
