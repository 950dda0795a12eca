#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// What the benchmarks that time a peer tool share: the best of a few rounds,
// and a peer command's time less its start-up on a tiny input.
namespace bench {

inline constexpr int rounds = 3;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline double best_of(const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

inline double peer_time(const std::string& command, const std::string& tiny_command) {
  const double full = best_of([&] { shell(command); });
  const double startup = best_of([&] { shell(tiny_command); });
  return std::max(0.0, full - startup);
}

// The benches' own temporary paths, quoted for the shell.
inline std::string q(const std::filesystem::path& p) {
  std::string quoted(1, '\'');
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

}  // namespace bench
