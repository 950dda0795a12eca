// The hidden-information survey of a 1,000-page file (a corpus text page
// repeated with `qpdf --empty --pages`) beside `qpdf --json
// --json-stream-data=none` reading the same file, and the removal of every
// category with its save beside Ghostscript's pdfwrite rewriting it. Prints
// the times and the ratios.
#include "bench_support.hpp"
#include "redact_pages.hpp"

#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/hidden_info.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

// Times two operations of the library on one generated file of many pages, then times an external
// program on the same file for each. Each round opens the document afresh, surveys it, then
// sanitises and saves that same document; the lowest time of the rounds counts for either side.
// The order matters, because the survey must see the document before sanitize_all changes it.
constexpr int pages = 1000;
constexpr int rounds = 3;

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = fs::path(bench::corpus_folder(argc, argv)) / "pypdf" / "026-latex-multicolumn" /
                          "multicolumn.pdf";
  // The process id keeps the folders of two simultaneous runs apart.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-sanitize-{}", ::getpid());
  // This name is not passed to repeated_page_file, so it must match the file that the helper
  // leaves in dir.
  const fs::path many = dir / "many.pdf";
  const auto repeated = bench::repeated_page_file(source, pages, dir);
  if (!repeated) return 1;

  double best_survey = 1e9;
  double best_sanitize = 1e9;
  std::uint64_t total = 0;
  for (int round = 0; round < rounds; ++round) {
    // Opening happens before the clock starts, so neither of our times includes it.
    auto document = pdf::open_document(repeated->bytes, pdf::SecurityCredentials::none());
    if (!document) return 1;
    auto start = bench::Clock::now();
    const auto found = redact::find_hidden_information(*document, redact::all_hidden_categories);
    best_survey = std::min(best_survey, bench::seconds_since(start));
    // Reset each round, so the printed count is that of one survey and not the sum of three.
    total = 0;
    for (const auto& f : found) total += f.count;
    // This second timing covers removal and save together, as the pdfwrite run also rewrites the
    // whole file.
    start = bench::Clock::now();
    auto removed = redact::sanitize_all(*document);
    if (!removed) {
      fmt::print(stderr, "{}\n", removed.error().text());
      return 1;
    }
    auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    if (!saved) return 1;
    best_sanitize = std::min(best_sanitize, bench::seconds_since(start));
  }

  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 5);
  double qpdf_json = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // sh assigns the argument after the command string to $0, and the quotes keep a path with
    // spaces in one piece. The shell is there to discard the JSON.
    qpdf_json = std::min(qpdf_json, bench::time_run({"sh", "-c", "qpdf --json --json-stream-data=none \"$0\" >/dev/null",
                                                     many.string()},
                                                    qpdf_start)
                                        .seconds);
  }
  fmt::print("survey of {} pages ({} items): {:.3f} s; qpdf --json: {:.3f} s (ratio {:.2f})\n", pages, total,
             best_survey, qpdf_json, best_survey / qpdf_json);

  const double gs_start = bench::start_cost({"gs", "--version"}, 3);
  double gs = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // The output goes into dir, so the final remove_all clears it with the input.
    gs = std::min(gs, bench::time_run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-o", (dir / "gs.pdf").string(),
                                       "-sDEVICE=pdfwrite", many.string()},
                                      gs_start, 600)
                          .seconds);
  }
  fmt::print("sanitise and save: {:.3f} s; gs pdfwrite: {:.3f} s (ratio {:.2f})\n", best_sanitize, gs,
             best_sanitize / gs);
  fs::remove_all(dir);
  return 0;
}
