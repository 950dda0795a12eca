// Redaction of 50 terms over 100 pages through the dispatcher's tarjar (the
// worker's command line form), beside a `mutool run` script that searches
// the same terms, marks every place and applies the marks (python3-fitz, the
// same library from Python, fails here on its second text page). Prints the
// times and the ratio.
#include "bench_support.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int pages = 100;
constexpr int terms = 50;
constexpr int rounds = 3;

}  // namespace

int main() {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  const std::string maker = std::string(TOLVANESK_SOURCE_DIR) + "/bench/tarjar_file.py";
  const std::string peer = std::string(TOLVANESK_SOURCE_DIR) + "/bench/tarjar_peer.js";
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-tarjar-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "termos.pdf";
  if (bench::run_program({"/usr/bin/python3", maker, "make", file.string(), std::to_string(pages), std::to_string(terms)}, 300)
          .exit_status != 0) {
    fmt::print(stderr, "the bench file could not be made (pikepdf)\n");
    return 1;
  }
  std::vector<std::string> words;
  std::string options = R"({"termos":[)";
  for (int t = 0; t < terms; ++t) {
    words.push_back(fmt::format("termo{:02d}", t));
    options += fmt::format("{}\"{}\"", t == 0 ? "" : ",", words.back());
  }
  options += "]}";

  const double motor_start = bench::start_cost({*motor, "run", "recursos", "--opcoes", "{}"}, 3);
  double ours = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const bench::Timed t = bench::time_run(
        {*motor, "run", "tarjar", "--opcoes", options, "--saida", (dir / "ours.pdf").string(), file.string()}, motor_start,
        1200);
    if (t.status != 0) {
      fmt::print(stderr, "tarjar failed ({})\n", t.status);
      return 1;
    }
    ours = std::min(ours, t.seconds);
  }
  const double mutool_start = bench::start_cost({"mutool", "-v"}, 3);
  std::vector<std::string> argv = {"mutool", "run", peer, file.string(), (dir / "mutool.pdf").string()};
  argv.insert(argv.end(), words.begin(), words.end());
  double peer_time = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const bench::Timed t = bench::time_run(argv, mutool_start, 1200);
    if (t.status != 0) {
      fmt::print(stderr, "the mutool peer failed ({})\n", t.status);
      return 1;
    }
    peer_time = std::min(peer_time, t.seconds);
  }
  fmt::print("tarjar, {} terms over {} pages: {:.3f} s; mutool run search and redact: {:.3f} s (ratio {:.2f})\n",
             terms, pages, ours, peer_time, ours / peer_time);
  fs::remove_all(dir);
  return 0;
}
