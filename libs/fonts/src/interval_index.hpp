#pragma once

#include <cstdint>
#include <vector>

// A static centred interval tree: which of many closed intervals hold a
// point, in time logarithmic in their number plus the answers.
namespace varnosta::fonts {

struct Interval {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint32_t id = 0;
};

class IntervalIndex {
 public:
  explicit IntervalIndex(std::vector<Interval> intervals);
  // Appends the ids of every interval that holds the point (in no order).
  void stab(std::uint64_t point, std::vector<std::uint32_t>& out) const;

 private:
  struct Node {
    std::uint64_t center = 0;
    // The intervals that hold the centre, by ascending low and by
    // descending high.
    std::vector<Interval> by_low;
    std::vector<Interval> by_high;
    std::int32_t left = -1;
    std::int32_t right = -1;
  };
  std::int32_t build(std::vector<Interval> items);
  std::vector<Node> nodes_;
  std::int32_t root_ = -1;
};

}  // namespace varnosta::fonts
