#pragma once

// What the benchmarks share: running a peer program without a shell, with a
// time limit and its peak memory; measuring what starting a program costs;
// the files of the corpus.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// One run of a program: its exit status (-1 when it did not exit), whether it
// ran out of time, and its peak memory.
struct ProgramRun {
  int exit_status = -1;
  bool timed_out = false;
  long max_rss_kib = 0;
  double cpu_seconds = 0;  // user and system time of the child
};

// Runs `argv` (argv[0] looked up on the PATH, no shell) with standard input
// on /dev/null, standard output into `output` and standard error into
// `error` (both /dev/null by default); killed after `time_limit` seconds by
// an alarm that survives exec.
ProgramRun run_program(const std::vector<std::string>& argv, unsigned time_limit,
                       const std::string& output = "/dev/null", const std::string& error = "/dev/null");

// What a measurement run in a child process of its own gave: whether it
// finished (exited with 0 after writing all it returned), whether its alarm
// ended it, its peak memory, and the bytes it returned.
struct ChildRun {
  bool ran = false;
  bool timed_out = false;
  long max_rss_kib = 0;
  std::string output;
};

// Runs `work` in a forked child, killed after `time_limit` seconds by an
// alarm, so that its peak memory is its own; what `work` returns comes back
// through a pipe. An exception out of `work` is a run that did not finish.
ChildRun run_in_child(unsigned time_limit, const std::function<std::string()>& work);

// A trivially copyable value as bytes for run_in_child, and back from the
// front of its output (none when the output is shorter).
template <class T>
std::string value_bytes(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class T>
std::optional<T> value_from(std::string_view bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (bytes.size() < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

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
  double cpu_seconds = 0;
};
// Its standard error goes into `error`.
Timed time_run(const std::vector<std::string>& argv, double start, unsigned time_limit = 300,
               const std::string& error = "/dev/null");

// Every PDF file under `folder` with its size, largest first.
struct SizedFile {
  std::string path;
  std::uint64_t bytes = 0;
};
std::vector<SizedFile> pdf_files_by_size(const std::string& folder);

// The corpus folder a benchmark reads: its first argument, or the shared
// corpus.
std::string corpus_folder(int argc, char** argv);

// A stream object's text: `entries` inside its dictionary, then the data.
std::string pdf_stream(const std::string& entries, const std::string& data);
// A PDF file of the objects, numbered from 1 (the catalog), with its
// cross-reference table.
std::string pdf_file(const std::vector<std::string>& objects);
// A file of `pages` pages, each with a content stream of its own that
// names its number, one font shared by all.
std::string many_page_file(int pages);

// The directory of this program's build (where bin/ and bench/ are).
std::string build_dir();

// The path of a program of this build's bin/; none, with a message on
// standard error, when it is not built.
std::optional<std::string> built_program(const std::string& name);

// A node script for pdf.js's XFA layout: run with the PDF and the
// node_modules folder holding pdfjs-dist, it prints the number of XFA pages
// and the seconds from getDocument to them.
extern const char* const pdfjs_xfa_layout_script;

// An XDP of `rows` repeated rows of `row_height` pt in a 720 pt content
// area, each with one text field (multi-line when asked) and its value.
std::string xfa_rows_xdp(int rows, double row_height, bool multi_line);

}  // namespace bench
