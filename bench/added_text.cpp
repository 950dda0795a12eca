// One added text box on each page of a 1,000-page file in one engine batch,
// beside the stamping a user would do with the peers:
// `qpdf IN --overlay BOX.pdf --repeat=1 -- OUT` and
// `pdftk IN stamp BOX.pdf output OUT` (pdftk-java), where BOX.pdf is a blank
// page of the same size that took the same text box through the engine.
// Ours opens the file, adds the items and writes the saved bytes; the
// peers' starts are taken out. The outputs' page counts are checked first.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "edit/added/added_item.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;
namespace edit = varnosta::edit;

// Two input files are built first: the long document and a one-page stamp that goes through the
// same engine function as the timed work, so all three tools place the same box. The three writers
// then take turns on one output path, and the page count is read after each one, before the next
// overwrites the file. A failure is remembered in one flag, so the rows are still printed and the
// folder removed before the exit status reports it.
constexpr int rounds = 3;
constexpr int start_runs = 10;
constexpr unsigned time_limit = 600;

// Returns the least time of the rounds. `failed` is only ever set, never cleared, so one flag can
// collect failures over several calls.
double best(const std::function<bool()>& work, bool& failed) {
  double least = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    // The work comes first in the expression: written the other way round, an earlier failure
    // would skip it and the round would time nothing.
    failed = !work() || failed;
    least = std::min(least, bench::seconds_since(start));
  }
  return least;
}

bool run(const std::vector<std::string>& argv) { return bench::run_program(argv, time_limit).exit_status == 0; }

// Gives qpdf's printed count as text, with its newline, by way of the scratch file; callers
// therefore compare with "1000\n". A scratch file that can't be read gives an empty string, which
// matches no count.
std::string page_count(const std::string& file, const std::string& scratch) {
  bench::run_program({"qpdf", "--show-npages", file}, time_limit, scratch);
  auto text = base::read_file_text(scratch, 1 << 20);
  return text ? *text : std::string();
}

bool write_bytes(const std::string& path, const varnosta::pdf::ByteBuffer& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close counts as failure too, since
  // buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && written;
}

// The box on every page through the engine, written to `out`.
bool engine_add_text(const std::shared_ptr<const varnosta::pdf::ByteBuffer>& bytes, int pages,
                     const std::string& out) {
  // A new session for each call, so no round starts with the document or history of the one
  // before.
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf", bytes);
  if (!id) return false;
  edit::AddedText text;
  text.text = "A\u00E7\u00E3o \u00E0 vista, 12 \u20AC\nReviewed and approved for release";
  text.rect = {72, 600, 300, 700};
  // The text has accented letters, a euro sign and a line break, so it covers more than plain
  // ASCII on one line.
  text.size = 12;
  text.align = edit::TextAlign::Justify;
  std::vector<engine::EditAction> actions;
  for (int page = 0; page < pages; ++page) {
    // Page indexes start at 0, and each page gets its own action with a copy of the same text.
    actions.emplace_back(engine::AddText{static_cast<std::uint64_t>(page), edit::AddedItem{text, 0, {}}});
  }
  // All actions go in as one batch, so the cost of committing is paid once and not once per page.
  // The bytes written out below are the ones this commit leaves in the document.
  if (!engine::apply_batch_with_history(session, *id, engine::RunBatch{"Add text", std::move(actions)})) return false;
  auto document = engine::find_document(session, *id);
  return document && (*document)->committed_bytes && write_bytes(out, *(*document)->committed_bytes);
}

void print_row(const std::string& what, double ours, double peer, const std::string& peer_name) {
  fmt::print("  {:<44} ours {:8.3f} s   {} {:8.3f} s   ratio {:.2f}\n", what, ours, peer_name, peer,
             peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Both peers are tried before any file is made, so a missing one ends the bench early.
  for (const char* program : {"qpdf", "pdftk"}) {
    if (bench::run_program({program, "--version"}, 60).exit_status != 0) {
      fmt::print("bench-added-text: {} is missing\n", program);
      return 1;
    }
  }
  const std::string corpus = bench::corpus_folder(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-added-text-{}", ::getpid());
  fs::create_directories(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string scratch = (dir / "scratch.txt").string();
  constexpr int pages = 1000;

  // 1,000 A4 pages: the 4-page file repeated.
  const std::string four = corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string big = (dir / "big.pdf").string();
  std::string ranges;
  // Builds "1-4,1-4,..." with 1000 / 4 = 250 entries and no leading comma; `pages` has to be a
  // multiple of 4 for the count to come out exactly.
  for (int i = 0; i < pages / 4; ++i) ranges += (i ? "," : "") + std::string("1-4");
  if (!run({"qpdf", "--empty", "--pages", four, ranges, "--", big}) || page_count(big, scratch) != "1000\n") {
    fmt::print(stderr, "could not make the 1,000-page file\n");
    return 1;
  }
  // The peers' stamp: a blank A4 page with the same box.
  const std::string box = (dir / "box.pdf").string();
  {
    // The objects are numbered by their position from 1, as the references 2 0 R and 3 0 R show.
    // The page has no content, so the stamp adds nothing but the box.
    const std::string blank = bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] >>"});
    const auto blank_bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(blank.begin(), blank.end());
    if (!engine_add_text(blank_bytes, 1, box)) {
      fmt::print(stderr, "could not make the stamp\n");
      return 1;
    }
  }
  // Read before the timing and shared, so our rounds don't include reading the input from disk.
  auto bytes = base::read_file_bytes(big, std::uint64_t{1} << 32);
  if (!bytes) return 1;
  const auto shared = std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes));
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double pdftk_start = bench::start_cost({"pdftk", "--version"}, start_runs);

  bool failed = false;
  const double t_engine = best([&] { return engine_add_text(shared, pages, out); }, failed);
  if (page_count(out, scratch) != "1000\n") failed = true;
  // The box file has one page; --repeat=1 makes qpdf lay that page over all the later pages as
  // well.
  const double t_qpdf =
      best([&] { return run({"qpdf", big, "--overlay", box, "--repeat=1", "--", out}); }, failed) - qpdf_start;
  if (page_count(out, scratch) != "1000\n") failed = true;
  // pdftk's stamp needs no such option: it repeats the last stamp page over the pages that remain.
  const double t_pdftk = best([&] { return run({"pdftk", big, "stamp", box, "output", out}); }, failed) - pdftk_start;
  if (page_count(out, scratch) != "1000\n") failed = true;
  int status = 0;
  if (failed) {
    fmt::print(stderr, "a run failed or lost pages\n");
    status = 1;
  }
  fmt::print("one text box on each of {} pages in one batch, best of {} runs, peers' starts taken out\n", pages,
             rounds);
  print_row("AddText beside qpdf --overlay", t_engine, t_qpdf, "qpdf");
  print_row("AddText beside pdftk stamp", t_engine, t_pdftk, "pdftk");
  fs::remove_all(dir);
  return status;
}
