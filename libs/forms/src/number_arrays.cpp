/*
 * Turns spans of doubles into PDF arrays of reals, one clamped to the unit range, the other as
 * given.
 */
#include "forms/number_arrays.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

pdf::CosObject colour_array_from_components(std::span<const double> components) {
  pdf::CosArray items;
  items.reserve(components.size());
  // NaN is tested first because std::clamp would let it through; 1.7 becomes 1.
  for (double c : components) items.push_back(pdf::CosObject::real(std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0)));
  return pdf::CosObject::array(std::move(items));
}

pdf::CosObject pdf_reals_from_f64(std::span<const double> numbers) {
  pdf::CosArray items;
  items.reserve(numbers.size());
  for (double n : numbers) items.push_back(pdf::CosObject::real(n));
  return pdf::CosObject::array(std::move(items));
}

}  // namespace varnosta::forms
