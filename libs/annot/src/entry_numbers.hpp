#pragma once

#include "pdf/object.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

// Reading numbers from comment entries: an Integer or a Real, the NaN-blind
// minimum and maximum of the bounds readers, and a direct finite entry.
namespace varnosta::annot::entry_numbers {

inline std::optional<double> number_of(const pdf::CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

// The smaller and larger of two numbers; a NaN gives way to the other.
inline double min_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
inline double max_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// A direct number entry with a finite value, clamped to [low, high].
inline std::optional<double> finite_entry(const pdf::CosDictionary& dict, std::string_view key,
                                          double low, double high) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const auto v = number_of(*value);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return std::clamp(*v, low, high);
}

}  // namespace varnosta::annot::entry_numbers
