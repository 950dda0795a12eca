#include "funcoes/fonte_do_documento/numeros.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

void sort_numbers(std::vector<double>& values) {
  // A plain `<` is no strict weak order once NaN is in the list; ordering
  // NaN after every number is one, and keeps the sort well defined.
  std::stable_sort(values.begin(), values.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
}

double median(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> sorted(values.begin(), values.end());
  sort_numbers(sorted);
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace tolvanesk::motor
