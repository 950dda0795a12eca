#pragma once

#include "bench_support.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

// What the benchmarks that time the library beside an outside program share.
namespace peer_timing {

inline constexpr int rounds = 3;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A shell command line that makes fixtures or checks for a program (never timed).
inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Whether every program the bench runs is on the PATH; the first missing
// one is said on standard output.
inline bool have_programs(const char* bench_name, std::initializer_list<const char*> programs) {
  for (const char* program : programs) {
    if (!shell(fmt::format("command -v {} > /dev/null", program))) {
      fmt::print("{}: {} is missing\n", bench_name, program);
      return false;
    }
  }
  return true;
}

// A fresh folder under /tmp for the bench's fixtures, named after `stem`.
inline std::optional<std::filesystem::path> make_temporary_folder(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// The best wall time of a few rounds (`runs` of them), in seconds.
inline double best_of(const std::function<void()>& work, int runs = rounds) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// One run of a peer program, without a shell, its standard output into
// `output`; a failing run is said on standard error (its time means nothing).
inline void run_peer(const std::vector<std::string>& argv, const std::string& output) {
  const bench::ProgramRun run = bench::run_program(argv, 600, output);
  if (run.exit_status != 0) std::fprintf(stderr, "%s failed (status %d)\n", argv.front().c_str(), run.exit_status);
}

// A peer's time less its start-up, measured on a tiny input.
inline double peer_time(const std::vector<std::string>& argv, const std::vector<std::string>& tiny_argv,
                        const std::string& output = "/dev/null") {
  const double full = best_of([&] { run_peer(argv, output); });
  const double startup = best_of([&] { run_peer(tiny_argv, "/dev/null"); });
  return std::max(0.0, full - startup);
}

inline std::string q(const std::filesystem::path& p) { return fmt::format("'{}'", p.string()); }

}  // namespace peer_timing
