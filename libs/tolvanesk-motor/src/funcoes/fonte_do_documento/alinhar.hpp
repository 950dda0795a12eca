#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Which piece of ink on a text line shows which character: predicted
// character cells against measured ink spans, aligned by a dynamic
// programme that lets letters touch, break, go missing or leave specks.
namespace tolvanesk::motor {

using Interval = std::pair<double, double>;  // left, right (or x0, x1), line-raster pixels

struct AlignmentContext {
  std::optional<double> width;                 // typical cell width; the median cell width without it
  std::span<const bool> merge;                 // per character: it may share ink with the next one
  std::span<const bool> skip;                  // per span: tiny, cheap to leave unmatched
  std::function<double(std::size_t, std::size_t)> cost;  // extra cost of character → span; 0 accepts
};

// The largest table the programme builds; a longer line or word is left
// unmatched, so that one noisy line cannot take gigabytes.
inline constexpr std::size_t max_alignment_entries = 4194304;

// One span index per cell, or none where the character is not matched.
std::vector<std::optional<std::size_t>> fit_glyph_alignment(std::span<const Interval> cells,
                                                            std::span<const Interval> spans,
                                                            const AlignmentContext& context);

}  // namespace tolvanesk::motor
