/*
 * Builds a tree of intervals once and then answers which of them hold a point. Each node keeps the
 * intervals that hold its centre, in two orders; those wholly below go to the left subtree and
 * those wholly above to the right. A query follows a single path down from the root. Nodes refer
 * to each other by index in one shared vector.
 */
#include "interval_index.hpp"

#include <algorithm>

namespace varnosta::fonts {

IntervalIndex::IntervalIndex(std::vector<Interval> intervals) { root_ = build(std::move(intervals)); }

std::int32_t IntervalIndex::build(std::vector<Interval> items) {
  // -1 stands for no subtree and ends the loop in stab().
  if (items.empty()) return -1;
  // The median of the lows: every level at least halves what goes down.
  std::vector<std::uint64_t> lows;
  lows.reserve(items.size());
  for (const Interval& i : items) lows.push_back(i.low);
  // Puts the middle value in place without the cost of a full sort.
  std::nth_element(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(lows.size() / 2),
                   lows.end());
  // Intervals need low <= high. The one whose low is the centre then stays in this node, so every
  // call places at least one and the recursion ends.
  const std::uint64_t center = lows[lows.size() / 2];
  std::vector<Interval> left;
  std::vector<Interval> right;
  Node node;
  node.center = center;
  for (const Interval& i : items) {
    if (i.high < center) {
      left.push_back(i);
    } else if (i.low > center) {
      right.push_back(i);
    } else {
      node.by_low.push_back(i);
    }
  }
  // Releases this level's copy before the recursion builds the subtrees.
  items.clear();
  items.shrink_to_fit();
  node.by_high = node.by_low;
  std::sort(node.by_low.begin(), node.by_low.end(),
            [](const Interval& a, const Interval& b) { return a.low < b.low; });
  std::sort(node.by_high.begin(), node.by_high.end(),
            [](const Interval& a, const Interval& b) { return a.high > b.high; });
  // Kept as an index, since the recursive calls grow nodes_ and may move its elements.
  const auto index = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(std::move(node));
  const std::int32_t l = build(std::move(left));
  const std::int32_t r = build(std::move(right));
  nodes_[static_cast<std::size_t>(index)].left = l;
  nodes_[static_cast<std::size_t>(index)].right = r;
  return index;
}

void IntervalIndex::stab(std::uint64_t point, std::vector<std::uint32_t>& out) const {
  std::int32_t at = root_;
  while (at >= 0) {
    const Node& node = nodes_[static_cast<std::size_t>(at)];
    // Intervals here reach the centre and so end beyond the point; just their low needs testing.
    // With [2, 9] and [5, 7] at centre 5, point 3 takes the first and stops at the second.
    if (point < node.center) {
      for (const Interval& i : node.by_low) {
        if (i.low > point) break;
        out.push_back(i.id);
      }
      at = node.left;
    } else if (point > node.center) {
      for (const Interval& i : node.by_high) {
        if (i.high < point) break;
        out.push_back(i.id);
      }
      at = node.right;
    } else {
      // All of this node's intervals hold the centre, and neither subtree has one that does, so
      // the search ends.
      for (const Interval& i : node.by_low) out.push_back(i.id);
      at = -1;
    }
  }
}

}  // namespace varnosta::fonts
