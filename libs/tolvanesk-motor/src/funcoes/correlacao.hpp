#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Likeness of glyph images: ink coverage from grey bytes and the Pearson
// correlation of two coverage lists.
namespace tolvanesk::motor {

// Σ(a − ā)(b − b̄) / √(Σ(a − ā)² · Σ(b − b̄)²) over the first n = min of the
// two lengths, in 64-bit arithmetic, each mean taken over its own list; 0 for
// empty lists and when either sum of squares is 0 or NaN.
double pearson_correlation(std::span<const float> a, std::span<const float> b);

// 1 − g / 255 for each grey byte g (paper 255 gives 0, full ink 1).
std::vector<float> coverage_from_grey(std::span<const std::uint8_t> grey);

}  // namespace tolvanesk::motor
