#pragma once

#include "image-codecs/decoded_image.hpp"

#include "base/checked.hpp"

#include <cmath>
#include <cstdint>

namespace varnosta::image {

// A resolution value the readers accept: finite, above 0, at most 1,000,000.
inline bool usable_resolution_value(double v) { return std::isfinite(v) && v > 0 && v <= 1000000.0; }

// The check is made on the values as the record stores them: a tiny ratio
// such as 300/1e80 is above 0 as a double but 0 as a float.
inline Resolution checked_resolution(double x, double y) {
  if (!usable_resolution_value(x) || !usable_resolution_value(y)) return {};
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  if (!usable_resolution_value(fx) || !usable_resolution_value(fy)) return {};
  return Resolution::dpi(fx, fy);
}

inline std::uint64_t base_size_product(std::uint64_t a, std::uint64_t b) { return base::saturating_mul(a, b); }
inline std::uint64_t base_size_sum(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return base::saturating_add(base::saturating_add(a, b), c);
}

}  // namespace varnosta::image
