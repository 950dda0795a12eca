// The structure inspection over the shared corpus beside `qpdf --json` on
// the same files. Ours runs in a child process of its own so that its peak
// memory (maximum resident set) can be read from wait4; qpdf runs once per
// file with its output thrown away, and what starting qpdf costs is
// measured and subtracted.
#include "bench_support.hpp"

#include <render/inspect/inspect_document.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// This limit covers the whole corpus, which one child works through, while the qpdf limit below
// applies to each file separately.
constexpr unsigned ours_time_limit = 1800;
constexpr unsigned qpdf_time_limit = 60;
constexpr int startup_runs = 20;

// The child hands this struct back as raw bytes, so it must stay trivially copyable: a string or
// vector member would carry pointers that mean nothing in the parent. The parent sets ran and
// max_rss_kib itself.
struct Ours {
  bool ran = false;
  double seconds = 0;
  long max_rss_kib = 0;
  std::uint64_t reports = 0;
  std::uint64_t refused = 0;
};

// A file that cannot be opened gives an empty vector, not an error, and is then inspected as empty
// input.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Ours measure_ours(const std::vector<bench::SizedFile>& files) {
  const bench::ChildRun run = bench::run_in_child(ours_time_limit, [&] {
    // Everything is loaded before the clock starts, which keeps disk reads out of the time. The
    // bytes of the whole corpus stay in memory together, though, and so count towards the peak.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> bytes;
    for (const bench::SizedFile& f : files) bytes.push_back(std::make_shared<const std::vector<std::uint8_t>>(read_file(f.path)));
    Ours counts;
    const auto start = bench::Clock::now();
    for (const auto& b : bytes) {
      auto report = varnosta::render::inspect_document(b, std::nullopt);
      // Each file adds to exactly one counter, so reports and refused add up to the number of
      // files.
      ++(report ? counts.reports : counts.refused);
    }
    counts.seconds = bench::seconds_since(start);
    return bench::value_bytes(counts);
  });
  Ours result = bench::value_from<Ours>(run.output).value_or(Ours{});
  // Output of any other size than the struct counts as not run, so the zeros of the fallback value
  // are not printed as a result.
  result.ran = run.ran && run.output.size() == sizeof(Ours);
  result.max_rss_kib = run.max_rss_kib;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::SizedFile> files = bench::pdf_files_by_size(bench::corpus_folder(argc, argv));
  if (files.empty()) {
    fmt::print(stderr, "no PDF files to inspect\n");
    return 1;
  }
  const Ours ours = measure_ours(files);
  const double start_cost = bench::start_cost({"qpdf", "--version"}, startup_runs);
  long qpdf_rss = 0;
  int qpdf_failed = 0;
  const auto start = bench::Clock::now();
  for (const bench::SizedFile& f : files) {
    const bench::ProgramRun run = bench::run_program({"qpdf", "--json", f.path}, qpdf_time_limit);
    // Every qpdf process handles one file, so this peak is that of the costliest single file.
    qpdf_rss = std::max(qpdf_rss, run.max_rss_kib);
    // qpdf exits with 3 when it finished with warnings, so that does not count as a failure.
    if (run.exit_status != 0 && run.exit_status != 3) ++qpdf_failed;
  }
  // One start-up is taken off per file: 100 files at 0.01 s each take off 1 s. The floor at zero
  // covers a start-up estimate larger than the measured total.
  const double qpdf_seconds =
      std::max(0.0, bench::seconds_since(start) - start_cost * static_cast<double>(files.size()));
  fmt::print("inspect_document over {} files: {}\n", files.size(),
             ours.ran ? fmt::format("{:.3f} s, peak {} MiB, {} reports, {} refused", ours.seconds,
                                    ours.max_rss_kib / 1024, ours.reports, ours.refused)
                      : std::string("did not finish"));
  fmt::print("qpdf --json over the same files: {:.3f} s (start-up {:.4f} s each subtracted), peak {} MiB, {} failed\n",
             qpdf_seconds, start_cost, qpdf_rss / 1024, qpdf_failed);
  if (ours.ran && qpdf_seconds > 0) fmt::print("ratio ours / qpdf: {:.2f}\n", ours.seconds / qpdf_seconds);
  return 0;
}
