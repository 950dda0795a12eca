// Copying pages between documents beside qpdf and mutool:
// `tolvanesk-motor run juntar` of corpus files (and of a 5,000-page file
// with itself) beside
// `qpdf --empty --pages A B -- out.pdf` and `mutool merge -o out.pdf A B`
// (programs, the cost of starting each taken out), and InsertPages and
// DuplicatePages through the engine (in this process) on a 5,000-page file
// beside `qpdf in.pdf --pages in.pdf 1-z other.pdf 1-z -- out.pdf` and
// `qpdf in.pdf --pages in.pdf 1-z in.pdf 1-z -- out.pdf`. The outputs'
// page counts are checked first.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;

constexpr int rounds = 3;
constexpr int start_runs = 10;
constexpr unsigned time_limit = 600;

double best(const std::function<bool()>& work, bool& failed) {
  double least = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    failed = !work() || failed;
    least = std::min(least, bench::seconds_since(start));
  }
  return least;
}

bool run(const std::vector<std::string>& argv) { return bench::run_program(argv, time_limit).exit_status == 0; }

std::string page_count(const std::string& file, const std::string& scratch) {
  bench::run_program({"qpdf", "--show-npages", file}, time_limit, scratch);
  auto text = base::read_file_text(scratch, 1 << 20);
  return text ? *text : std::string();
}

// One edit through the engine, from reading the file to the written bytes.
bool engine_edit(const std::string& in, engine::EditAction action) {
  auto bytes = base::read_file_bytes(in, std::uint64_t{1} << 32);
  if (!bytes) return false;
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf",
                                     std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes)));
  return id && engine::apply_batch_with_history(session, *id, std::move(action));
}

void print_row(const std::string& what, double ours, double peer, const std::string& peer_name) {
  fmt::print("  {:<44} ours {:8.3f} s   {} {:8.3f} s   ratio {:.2f}\n", what, ours, peer_name, peer,
             peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto motor = bench::built_program("tolvanesk-motor");
  if (!motor) return 1;
  const std::string corpus = bench::corpus_folder(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-page-copy-{}", ::getpid());
  fs::create_directories(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string scratch = (dir / "scratch.txt").string();
  const double motor_start = bench::start_cost({*motor, "--version"}, start_runs);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double mutool_start = bench::start_cost({"mutool", "-v"}, start_runs);
  int status = 0;

  // 5,000 pages: the 4-page file repeated.
  const std::string four = corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string big = (dir / "big.pdf").string();
  std::string ranges;
  for (int i = 0; i < 1250; ++i) ranges += (i ? "," : "") + std::string("1-4");
  if (!run({"qpdf", "--empty", "--pages", four, ranges, "--", big}) || page_count(big, scratch) != "5000\n") {
    fmt::print(stderr, "could not make the 5,000-page file\n");
    return 1;
  }
  fmt::print("juntar of two files, best of {} runs, starts taken out\n", rounds);
  // Small files with outlines and labels, the largest files of the corpus
  // (images, 3 MB and 1.5 MB), and the 5,000-page file with itself.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {corpus + "/pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
       corpus + "/qpdf/qpdf/qtest/qpdf/11-pages-with-labels.pdf"},
      {corpus + "/qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf",
       corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf"},
      {corpus + "/qpdf/qpdf/qtest/qpdf/image-streams.pdf", corpus + "/qpdf/qpdf/qtest/qpdf/fax-decode-parms.pdf"},
      {big, big},
  };
  for (const auto& [a, b] : pairs) {
    bool failed = false;
    const std::vector<std::string> ours = {*motor, "run", "juntar", "--saida", out, a, b};
    const double t_ours = best([&] { return run(ours); }, failed) - motor_start;
    const std::string ours_pages = page_count(out, scratch);
    const double t_qpdf = best([&] { return run({"qpdf", "--empty", "--pages", a, b, "--", out}); }, failed) - qpdf_start;
    if (page_count(out, scratch) != ours_pages) {
      fmt::print(stderr, "page counts differ for {} and {}\n", a, b);
      status = 1;
    }
    const double t_mutool = best([&] { return run({"mutool", "merge", "-o", out, a, b}); }, failed) - mutool_start;
    if (failed) status = 1;
    fmt::print("{} + {}\n", fs::path(a).filename().string(), fs::path(b).filename().string());
    print_row("juntar beside qpdf --empty --pages", t_ours, t_qpdf, "qpdf");
    print_row("juntar beside mutool merge", t_ours, t_mutool, "mutool");
  }

  bool failed = false;
  engine::InsertPages insert;
  insert.source_name = "four.pdf";
  auto four_bytes = base::read_file_bytes(four, 1 << 26);
  if (!four_bytes) return 1;
  insert.source = std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*four_bytes));
  insert.position = 5000;
  const double t_insert = best([&] { return engine_edit(big, insert); }, failed);
  const double t_qpdf_insert =
      best([&] { return run({"qpdf", big, "--pages", big, "1-z", four, "1-z", "--", out}); }, failed) - qpdf_start;
  engine::PageList every(5000);
  for (std::uint64_t i = 0; i < 5000; ++i) every[i] = i;
  const double t_duplicate = best([&] { return engine_edit(big, engine::DuplicatePages{every, std::nullopt}); }, failed);
  const double t_qpdf_duplicate =
      best([&] { return run({"qpdf", big, "--pages", big, "1-z", big, "1-z", "--", out}); }, failed) - qpdf_start;
  if (failed) status = 1;
  fmt::print("5,000 pages, best of {} runs (the engine in this process, qpdf's start taken out)\n", rounds);
  print_row("InsertPages of 4 pages at the end", t_insert, t_qpdf_insert, "qpdf");
  print_row("DuplicatePages of every page", t_duplicate, t_qpdf_duplicate, "qpdf");
  fs::remove_all(dir);
  return status;
}
