#pragma once

// What the benchmarks share: running a peer program without a shell, with a
// time limit and its peak memory; measuring what starting a program costs;
// the files of the corpus.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// One run of a program: its exit status (-1 when it did not exit), whether it
// ran out of time, and its peak memory.
struct ProgramRun {
  int exit_status = -1;
  bool timed_out = false;
  long max_rss_kib = 0;
};

// Runs `argv` (argv[0] looked up on the PATH, no shell) with standard input
// and error on /dev/null and standard output into `output` (/dev/null by
// default); killed after `time_limit` seconds by an alarm that survives exec.
ProgramRun run_program(const std::vector<std::string>& argv, unsigned time_limit,
                       const std::string& output = "/dev/null");

// The seconds one start of `argv` takes: the mean of `runs` runs of a call
// that does no work of its own (`qpdf --version`, say).
double start_cost(const std::vector<std::string>& argv, int runs);

double seconds_since(Clock::time_point start);

// One timed run of a program: wall seconds less `start` (what starting it
// costs, never below 0), its peak memory and its exit status.
struct Timed {
  double seconds = 0;
  long rss_kib = 0;
  int status = 0;
};
Timed time_run(const std::vector<std::string>& argv, double start, unsigned time_limit = 300);

// Every PDF file under `folder` with its size, largest first.
struct SizedFile {
  std::string path;
  std::uint64_t bytes = 0;
};
std::vector<SizedFile> pdf_files_by_size(const std::string& folder);

// The corpus folder a benchmark reads: its first argument, or the shared
// corpus.
std::string corpus_folder(int argc, char** argv);

// The directory of this program's build (where bin/ and bench/ are).
std::string build_dir();

// The path of a program of this build's bin/; none, with a message on
// standard error, when it is not built.
std::optional<std::string> built_program(const std::string& name);

}  // namespace bench
