#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The time of a step every whole operation shares with a plain rewrite of
// the file (opening the input, writing the result, reading it back), for a
// benchmark that tells it apart from the operation's own work: with
// TOLVANESK_MEDIR set (not empty, not "0") a step's end writes
// "[medir] fase NAME SECONDS" to standard error, in one write. Otherwise
// nothing is written and nothing read beside the variable.
namespace tolvanesk::motor {

class FaseMedida {
 public:
  explicit FaseMedida(std::string_view name) : name_(name) {
    const char* v = std::getenv("TOLVANESK_MEDIR");
    on_ = v != nullptr && *v != '\0' && std::string_view(v) != "0";
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  FaseMedida(const FaseMedida&) = delete;
  FaseMedida& operator=(const FaseMedida&) = delete;
  ~FaseMedida() {
    if (!on_) return;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    const std::string line = fmt::format("[medir] fase {} {:.6f}\n", name_, d.count());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::string_view name_;
  bool on_ = false;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace tolvanesk::motor
