/*
 * Measures how alike two lists of samples are and turns grey bytes into ink coverage.
 */
#include "funcoes/correlacao.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

double pearson_correlation(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double sa = 0, sb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sa += a[i];
    sb += b[i];
  }
  const double ma = sa / static_cast<double>(a.size());
  const double mb = sb / static_cast<double>(b.size());
  double c = 0, va = 0, vb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma;
    const double db = b[i] - mb;
    c += da * db;
    va += da * da;
    vb += db * db;
  }
  // A list of equal values has no spread, and dividing by its zero would give NaN, so it counts as
  // no likeness; NaN is tested apart because it never equals 0.
  if (va == 0 || vb == 0 || std::isnan(va) || std::isnan(vb)) return 0;
  return c / std::sqrt(vb * va);
}

std::vector<float> coverage_from_grey(std::span<const std::uint8_t> grey) {
  std::vector<float> out;
  out.reserve(grey.size());
  // Grey 51 gives 1 − 51 / 255 = 0.8.
  for (const std::uint8_t g : grey) out.push_back(static_cast<float>(1.0 - g / 255.0));
  return out;
}

}  // namespace tolvanesk::motor
