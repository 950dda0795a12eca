// `varnosta-cos pages` beside `qpdf --show-npages` on the largest files of the
// shared corpus: one process per file on each side, the two taking turns file
// by file (and swapping who goes first every round), so that both see the
// same machine. Prints both times, their ratio, and the ratio once the cost
// of starting each program is taken out; then the same for one file of
// 100,000 pages.
//
// usage: bench-page-count [CORPUS] [--before PROGRAM]
// (--before times an earlier build of varnosta-cos too, in the same turns,
// so that a change is measured before and after in one run)
#include "bench_support.hpp"

#include "base/file_bytes.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t largest_files = 50;
constexpr int rounds = 20;
constexpr int start_runs = 50;
constexpr unsigned time_limit = 60;
constexpr int many_pages = 100000;
constexpr int many_rounds = 5;
// What the page count of the files opened must come to, at most, beside
// qpdf's time for the same files.
constexpr double target_ratio = 0.35;

std::string trimmed_output(const std::string& path) {
  auto text = base::read_file_text(path, 1 << 20);
  if (!text) return {};
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return *text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const auto built = bench::built_program("varnosta-cos");
  if (!built) return 1;
  const std::string& ours = *built;
  std::optional<std::string> before;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--before") before = argv[i + 1];
  }
  std::vector<bench::SizedFile> files = bench::pdf_files_by_size(corpus);
  files.resize(std::min(files.size(), largest_files));
  if (files.empty()) {
    fmt::print(stderr, "no PDF files in {}\n", corpus);
    return 1;
  }
  std::uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes;

  // The answers first: the same page count where both give one.
  const std::string out = fs::temp_directory_path() / fmt::format("bench-page-count-{}", ::getpid());
  std::size_t agree = 0;
  std::vector<std::string> notes;
  for (const auto& f : files) {
    const bench::ProgramRun a = bench::run_program({ours, "pages", f.path}, time_limit, out);
    const std::string a_text = trimmed_output(out);
    const bench::ProgramRun b = bench::run_program({"qpdf", "--show-npages", f.path}, time_limit, out);
    const std::string b_text = trimmed_output(out);
    // qpdf exits with 3 when it printed the count with warnings.
    if (a.exit_status == 0 && (b.exit_status == 0 || b.exit_status == 3) && a_text == b_text) {
      ++agree;
    } else {
      notes.push_back(fmt::format("{}: varnosta-cos {} ({}), qpdf {} ({})", f.path,
                                  a_text.empty() ? "-" : a_text, a.exit_status,
                                  b_text.empty() ? "-" : b_text, b.exit_status));
    }
  }
  fs::remove(out);

  double ours_seconds = 0;
  double qpdf_seconds = 0;
  double before_seconds = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& f : files) {
      // The earlier build, when given, takes its turn between the two.
      for (int turn = 0; turn < 3; ++turn) {
        const auto start = bench::Clock::now();
        if (turn == 1) {
          if (!before) continue;
          bench::run_program({*before, "pages", f.path}, time_limit);
          before_seconds += bench::seconds_since(start);
        } else if ((turn == 0) == (r % 2 == 0)) {
          bench::run_program({ours, "pages", f.path}, time_limit);
          ours_seconds += bench::seconds_since(start);
        } else {
          bench::run_program({"qpdf", "--show-npages", f.path}, time_limit);
          qpdf_seconds += bench::seconds_since(start);
        }
      }
    }
  }
  // varnosta-cos without arguments prints its usage and exits.
  const double ours_start = bench::start_cost({ours}, start_runs);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double runs = static_cast<double>(rounds) * static_cast<double>(files.size());

  fmt::print("page count of the {} largest corpus files ({:.1f} MB), {} rounds, one process per "
             "file, the two in turn\n",
             files.size(), static_cast<double>(bytes) / 1e6, rounds);
  fmt::print("  same page count on {} of {} files\n", agree, files.size());
  for (const std::string& n : notes) fmt::print("    {}\n", n);
  fmt::print("  varnosta-cos pages:  {:.3f} s ({:.2f} ms a file; starting it takes {:.2f} ms)\n",
             ours_seconds, 1000 * ours_seconds / runs, 1000 * ours_start);
  fmt::print("  qpdf --show-npages:  {:.3f} s ({:.2f} ms a file; starting it takes {:.2f} ms)\n",
             qpdf_seconds, 1000 * qpdf_seconds / runs, 1000 * qpdf_start);
  const double ratio = qpdf_seconds > 0 ? ours_seconds / qpdf_seconds : 0;
  fmt::print("  ratio varnosta/qpdf: {:.2f} (at most {:.2f} wanted: {})\n", ratio, target_ratio,
             ratio <= target_ratio ? "met" : "not met");
  if (before) {
    const double before_start = bench::start_cost({*before}, start_runs);
    fmt::print("  earlier build:       {:.3f} s ({:.2f} ms a file; starting it takes {:.2f} ms)\n",
               before_seconds, 1000 * before_seconds / runs, 1000 * before_start);
    if (qpdf_seconds > 0) fmt::print("  ratio earlier/qpdf:  {:.2f}\n", before_seconds / qpdf_seconds);
  }
  const double ours_work = std::max(0.0, ours_seconds - runs * ours_start);
  const double qpdf_work = std::max(0.0, qpdf_seconds - runs * qpdf_start);
  if (qpdf_work > 0) {
    fmt::print("  ratio less the starts of both: {:.2f}\n", ours_work / qpdf_work);
  }

  // A long document: the page tree of 100,000 pages, read in turn.
  const std::string many = fs::temp_directory_path() / fmt::format("bench-page-count-many-{}.pdf", ::getpid());
  {
    std::ofstream(many, std::ios::binary) << bench::many_page_file(many_pages);
  }
  double ours_many = 0;
  double qpdf_many = 0;
  double before_many = 0;
  for (int r = 0; r < many_rounds; ++r) {
    for (int turn = 0; turn < 3; ++turn) {
      const auto start = bench::Clock::now();
      if (turn == 1) {
        if (!before) continue;
        bench::run_program({*before, "pages", many}, time_limit);
        before_many += bench::seconds_since(start);
      } else if ((turn == 0) == (r % 2 == 0)) {
        bench::run_program({ours, "pages", many}, time_limit);
        ours_many += bench::seconds_since(start);
      } else {
        bench::run_program({"qpdf", "--show-npages", many}, time_limit);
        qpdf_many += bench::seconds_since(start);
      }
    }
  }
  fs::remove(many);
  fmt::print("page count of a {}-page file, {} rounds, the two in turn\n", many_pages, many_rounds);
  fmt::print("  varnosta-cos pages:  {:.3f} s a run\n", ours_many / many_rounds);
  fmt::print("  qpdf --show-npages:  {:.3f} s a run\n", qpdf_many / many_rounds);
  if (before) fmt::print("  earlier build:       {:.3f} s a run\n", before_many / many_rounds);
  if (qpdf_many > 0) fmt::print("  ratio varnosta/qpdf: {:.2f}\n", ours_many / qpdf_many);
  return 0;
}
