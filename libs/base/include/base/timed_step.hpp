#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <string_view>

// The time of a step every whole operation shares with a plain rewrite of
// the file (opening the input, writing the result, reading it back), for a
// benchmark that tells it apart from the operation's own work: with
// TOLVANESK_MEDIR set (not empty, not "0") the step's end writes
// "[medir] fase NAME SECONDS" to standard error, in one write. Otherwise
// nothing is written.
namespace base {

class TimedStep {
 public:
  explicit TimedStep(std::string_view name) : name_(name) {
    const char* v = std::getenv("TOLVANESK_MEDIR");
    on_ = v != nullptr && *v != '\0' && std::string_view(v) != "0";
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  TimedStep(const TimedStep&) = delete;
  TimedStep& operator=(const TimedStep&) = delete;
  ~TimedStep() {
    if (!on_) return;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "[medir] fase %.*s %.6f\n", static_cast<int>(std::min<std::size_t>(name_.size(), 40)),
                                name_.data(), d.count());
    if (n > 0) std::fwrite(line, 1, static_cast<std::size_t>(n), stderr);
    std::fflush(stderr);
  }

 private:
  std::string_view name_;
  bool on_ = false;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace base
