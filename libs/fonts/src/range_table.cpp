/*
 * Turns possibly overlapping closed intervals into a sorted list of breaks, so that one binary
 * search names the interval that covers a key. The builder sweeps over the starts and ends and
 * adds a break where the winner changes. The lookup relies on breaks ascending by start.
 */
#include "fonts/range_table.hpp"

#include <algorithm>
#include <queue>

namespace varnosta::fonts {

std::optional<std::uint32_t> RangeTable::find(std::uint32_t key) const {
  auto it = std::upper_bound(breaks.begin(), breaks.end(), std::uint64_t{key},
                             [](std::uint64_t k, const RangeBreak& b) { return k < b.start; });
  if (it == breaks.begin()) return std::nullopt;
  --it;
  if (!it->inside) return std::nullopt;
  return it->position;
}

RangeTable build_range_table(std::span<const std::pair<std::uint32_t, std::uint32_t>> intervals,
                             bool latest_wins) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;
  std::vector<std::uint64_t> ends;
  starts.reserve(intervals.size());
  ends.reserve(intervals.size());
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    if (intervals[i].second < intervals[i].first) continue;
    starts.emplace_back(intervals[i].first, static_cast<std::uint32_t>(i));
    // Ends are kept one past the last key, in 64 bits, so an interval reaching 0xFFFFFFFF does not
    // wrap to 0.
    ends.push_back(std::uint64_t{intervals[i].second} + 1);
  }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  // The started intervals; the top is the one that wins.
  const auto before = [latest_wins](std::uint32_t a, std::uint32_t b) {
    return latest_wins ? a < b : a > b;
  };
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(before)> active(before);
  RangeTable table;
  std::size_t s = 0;
  std::size_t e = 0;
  // An ended interval leaves the heap only once it reaches the top. With [10,20] and [15,30],
  // latest_wins gives breaks at 10 (0), 15 (1) and 31 (outside); otherwise they are 10 (0), 21 (1)
  // and 31.
  while (s < starts.size() || e < ends.size()) {
    std::uint64_t point = e < ends.size() ? ends[e] : starts[s].first;
    if (s < starts.size()) point = std::min(point, starts[s].first);
    while (s < starts.size() && starts[s].first <= point) active.push(starts[s++].second);
    while (e < ends.size() && ends[e] <= point) ++e;
    while (!active.empty() && intervals[active.top()].second < point) active.pop();
    RangeBreak next{point, !active.empty(), active.empty() ? 0 : active.top()};
    if (!table.breaks.empty()) {
      const RangeBreak& last = table.breaks.back();
      if (last.inside == next.inside && (!next.inside || last.position == next.position)) continue;
    }
    table.breaks.push_back(next);
  }
  return table;
}

}  // namespace varnosta::fonts
