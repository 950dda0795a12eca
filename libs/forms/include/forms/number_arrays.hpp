#pragma once

#include "pdf/object.hpp"

#include <span>

// Arrays of reals for annotation entries.
namespace varnosta::forms {

// An array of Reals, each component clamped to 0 ... 1 (a widget's BC and
// BG); a component that is not a number becomes 0.
pdf::CosObject colour_array_from_components(std::span<const double> components);

// An array of Reals, the numbers as given (a link's Rect).
pdf::CosObject pdf_reals_from_f64(std::span<const double> numbers);

}  // namespace varnosta::forms
