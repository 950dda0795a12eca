#pragma once

#include <cstddef>
#include <iterator>
#include <map>

namespace brenvik {

// Answers "the first position at or after x where `stop` holds", or `end`
// when there is none, remembering every stretch it has scanned: each byte is
// looked at once however the questions are ordered.
template <class Stop>
class FirstAtOrAfter {
 public:
  FirstAtOrAfter(std::size_t end, Stop stop) : end_(end), stop_(stop) {}

  std::size_t operator()(std::size_t x) {
    if (x >= end_) return end_;
    // A known stretch [start, answer] that holds x.
    auto next = known_.upper_bound(x);
    if (next != known_.begin()) {
      const auto held = std::prev(next);
      if (x <= held->second) return held->second;
    }
    std::size_t p = x;
    std::size_t answer = end_;
    for (; p < end_; ++p) {
      if (next != known_.end() && p == next->first) {
        answer = next->second;
        known_.erase(next);
        break;
      }
      if (stop_(p)) {
        answer = p;
        break;
      }
    }
    known_.emplace(x, answer);
    return answer;
  }

 private:
  std::size_t end_;
  Stop stop_;
  std::map<std::size_t, std::size_t> known_;  // start -> answer
};

}  // namespace brenvik
