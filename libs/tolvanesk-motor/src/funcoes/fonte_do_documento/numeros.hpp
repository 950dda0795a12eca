#pragma once

#include <span>
#include <vector>

// The median every estimate of the document font analysis is made of.
namespace tolvanesk::motor {

// Stable ascending sort; NaN values go after every number, in their order.
void sort_numbers(std::vector<double>& values);
// NaN for an empty list; the middle value, or the mean of the two middle ones.
double median(std::span<const double> values);

}  // namespace tolvanesk::motor
