// The structure model's load_document over the shared corpus beside
// `qpdf --check` on the same files. Ours runs in a child process of its own
// so that its peak memory (maximum resident set) can be read from wait4;
// qpdf runs once per file, and what starting qpdf costs is measured and
// subtracted. Files that need a password load without decryption here and
// fail qpdf's check; both sides see every file.
#include "bench_support.hpp"

#include <brenvik/load_document.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned ours_time_limit = 1200;  // seconds for all of our loads
constexpr int startup_runs = 20;            // qpdf starts that measure its start-up
constexpr int rounds = 3;                   // our loads: the median of this many rounds

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Side {
  bool ran = false;
  double seconds = 0;
  long max_rss_kib = 0;
  std::uint64_t loaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t objects = 0;
};

// Our loads, in a child: the median time of the rounds and the counts.
Side measure_ours(const std::vector<std::string>& files) {
  const bench::ChildRun run = bench::run_in_child(ours_time_limit, [&] {
    std::vector<std::string> bytes;
    bytes.reserve(files.size());
    for (const std::string& f : files) bytes.push_back(read_file(f));
    std::vector<double> times;
    Side counts;
    for (int r = 0; r < rounds; ++r) {
      Side round;
      const auto start = Clock::now();
      for (const std::string& b : bytes) {
        brenvik::ModelLoadOptions options;
        options.buffer = std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        options.decode_limit = brenvik::model_inspection_decode_limit;
        auto document = brenvik::load_document(std::move(options));
        if (document) {
          ++round.loaded;
          round.objects += document->objects.size();
        } else {
          ++round.failed;
        }
      }
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (r == 0) counts = round;
    }
    std::sort(times.begin(), times.end());
    counts.seconds = times[times.size() / 2];
    return bench::value_bytes(counts);
  });
  auto report = bench::value_from<Side>(run.output);
  if (!run.ran || !report || run.output.size() != sizeof(Side)) return Side{};
  report->ran = true;
  report->max_rss_kib = run.max_rss_kib;
  return *report;
}

// One qpdf call with its output thrown away (no time limit): exit status
// and peak memory.
std::pair<int, long> run_qpdf(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"qpdf"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bench::ProgramRun run = bench::run_program(argv, 0);
  return {run.exit_status, run.max_rss_kib};
}

Side measure_qpdf(const std::vector<std::string>& files, double start_cost) {
  Side side;
  side.ran = true;
  const auto start = Clock::now();
  for (const std::string& f : files) {
    const auto [status, rss] = run_qpdf({"--check", f});
    side.max_rss_kib = std::max(side.max_rss_kib, rss);
    if (status == 0 || status == 3) {
      ++side.loaded;
    } else {
      ++side.failed;
    }
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  side.seconds = std::max(0.0, total - start_cost * static_cast<double>(files.size()));
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  std::vector<std::string> files;
  for (const bench::SizedFile& f : bench::pdf_files_by_size(corpus)) files.push_back(f.path);
  if (files.empty()) {
    fmt::print("brenvik-load: no corpus at {}\n", corpus);
    return 1;
  }
  const double start_cost = bench::start_cost({"qpdf", "--version"}, startup_runs);

  const Side ours = measure_ours(files);
  const Side qpdf = measure_qpdf(files, start_cost);
  if (!ours.ran) {
    fmt::print("brenvik-load: our measurement did not finish\n");
    return 1;
  }
  fmt::print("load_document over {} corpus files (median of {} rounds), beside qpdf --check\n",
             files.size(), rounds);
  fmt::print("  ours: {:.3f} s, {} loaded, {} failed, {} objects, peak memory {:.1f} MiB\n",
             ours.seconds, ours.loaded, ours.failed, ours.objects, ours.max_rss_kib / 1024.0);
  fmt::print("  qpdf: {:.3f} s ({:.1f} ms start-up per run subtracted), {} checked, {} failed, "
             "peak memory {:.1f} MiB\n",
             qpdf.seconds, start_cost * 1000, qpdf.loaded, qpdf.failed, qpdf.max_rss_kib / 1024.0);
  fmt::print("  ratio (qpdf / ours): {:.2f}\n", ours.seconds > 0 ? qpdf.seconds / ours.seconds : 0.0);
  return 0;
}
