/*
 * Matches character cells to ink spans by finding the cheapest path through a table whose state is
 * the number of cells and spans already consumed. Moves pair them, join cells, join spans or drop
 * one of either; the path is then walked backwards. Only one-to-one moves can give a cell a span,
 * and only after stricter tests.
 */
#include "funcoes/fonte_do_documento/alinhar.hpp"

#include "funcoes/fonte_do_documento/numeros.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvanesk::motor {

namespace {

// Characters and spans each move consumes, by move number.
constexpr std::size_t move_chars[] = {1, 2, 3, 1, 1, 0, 1};
// Move 1 takes two cells with one span, move 3 one cell with two spans; 5 drops a span and 6 a
// cell. The numbers given to relax index both tables.
constexpr std::size_t move_spans[] = {1, 1, 1, 2, 3, 1, 0};
constexpr std::int8_t no_move = -1;

}  // namespace

std::vector<std::optional<std::size_t>> fit_glyph_alignment(std::span<const Interval> cells,
                                                            std::span<const Interval> spans,
                                                            const AlignmentContext& context) {
  const std::size_t n = cells.size();
  const std::size_t s = spans.size();
  std::vector<std::optional<std::size_t>> out(n);
  if (n == 0 || s == 0) return out;
  // Dividing bounds the table size without forming a product that could overflow. Too large a
  // table leaves every cell unmatched.
  if ((n + 1) > max_alignment_entries / (s + 1)) return out;

  double w = 0;
  if (context.width) {
    w = *context.width;
  } else {
    std::vector<double> widths;
    widths.reserve(n);
    for (const auto& [l, r] : cells) widths.push_back(r - l);
    w = median(widths);
  }
  // The width divides the edge distances, so the floor keeps a tiny or zero width from blowing up
  // the costs.
  if (w < 2) w = 2;

  const std::size_t cols = s + 1;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> d((n + 1) * cols, inf);
  std::vector<std::int8_t> moves((n + 1) * cols, no_move);
  d[0] = 0;
  // Positions beyond the supplied flags may merge, so an empty list permits all merges.
  auto merge = [&](std::size_t p) { return p >= context.merge.size() || context.merge[p]; };
  auto relax = [&](std::size_t p, std::size_t i, double cost, std::int8_t move) {
    const std::size_t at = p * cols + i;
    // The strict comparison keeps the earlier move on a tie.
    if (cost < d[at]) {
      d[at] = cost;
      moves[at] = move;
    }
  };
  // Every move leads to a later row, or further along the same row, so a state's cost is final
  // when visited.
  for (std::size_t p = 0; p <= n; ++p) {
    for (std::size_t i = 0; i <= s; ++i) {
      const double here = d[p * cols + i];
      if (!std::isfinite(here)) continue;
      if (p < n && i < s) {
        const double extra = context.cost ? context.cost(p, i) : 0;
        relax(p + 1, i + 1,
              here + (std::fabs(spans[i].first - cells[p].first) + std::fabs(spans[i].second - cells[p].second)) / w +
                  extra,
              0);
      }
      if (p + 1 < n && i < s && merge(p))
        relax(p + 2, i + 1,
              here + (std::fabs(spans[i].second - cells[p + 1].second) + std::fabs(spans[i].first - cells[p].first)) / w +
                  0.35,
              1);
      if (p + 2 < n && i < s && merge(p) && merge(p + 1))
        relax(p + 3, i + 1,
              here + (std::fabs(spans[i].second - cells[p + 2].second) + std::fabs(spans[i].first - cells[p].first)) / w +
                  0.8,
              2);
      if (p < n && i + 1 < s)
        relax(p + 1, i + 2,
              here + (std::fabs(spans[i + 1].second - cells[p].second) + std::fabs(spans[i].first - cells[p].first)) / w +
                  0.45,
              3);
      if (p < n && i + 2 < s)
        relax(p + 1, i + 3,
              here + (std::fabs(spans[i + 2].second - cells[p].second) + std::fabs(spans[i].first - cells[p].first)) / w +
                  0.9,
              4);
      if (i < s) {
        const bool tiny = i < context.skip.size() && context.skip[i];
        relax(p, i + 1, here + (tiny ? 0.3 : 1.6), 5);
      }
      if (p < n) relax(p + 1, i, here + 1.6, 6);
    }
  }

  std::size_t p = n;
  std::size_t i = s;
  while (p != 0 || i != 0) {
    const std::int8_t move = moves[p * cols + i];
    if (move == no_move) break;
    const auto k = static_cast<std::size_t>(move);
    // Guards the unsigned subtractions below against wrapping.
    if (move_chars[k] > p || move_spans[k] > i) break;
    if (move == 0) {
      const std::size_t c = p - 1;
      const std::size_t g = i - 1;
      const auto [left, right] = cells[c];
      const auto [x0, x1] = spans[g];
      // With w 10, cell 10 to 20 and span 12 to 21 differ by 3 at the edges, giving 0.3, and by 1
      // in width, under 4.5, so they match if the context cost is 0. A rejected pair stays on the
      // path but its cell stays empty.
      const bool near = (std::fabs(x1 - right) + std::fabs(x0 - left)) / w <= 0.9;
      const bool accepted = !context.cost || context.cost(c, g) == 0;
      const bool wide_alike = std::fabs((x1 - x0) - (right - left)) <= std::fmax(0.3 * w, 0.45 * (right - left));
      if (near && accepted && wide_alike) out[c] = g;
    }
    p -= move_chars[k];
    i -= move_spans[k];
  }
  return out;
}

}  // namespace tolvanesk::motor
