// Cutting one area on each page of a 500-page file (a corpus text page
// repeated with `qpdf --empty --pages`) beside PyMuPDF's apply_redactions of
// the same areas, and the save of the result beside `qpdf` rewriting the
// file. Prints the times and the ratios.
#include "bench_support.hpp"
#include "redact_pages.hpp"

#include "content/pages.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/cleanup.hpp"
#include "redact/interp.hpp"
#include "redact/sanitize.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

constexpr int pages = 500;
constexpr int rounds = 3;

// PyMuPDF (python3-fitz, in Debian's python3): one redaction annotation per
// page, applied; then the save.
const char* fitz_script = R"(
import sys, time, fitz
path, out, x0, y0, x1, y1 = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:7])
doc = fitz.open(path)
start = time.perf_counter()
# Pages loaded by number (Debian's PyMuPDF 1.21.1 fails loading a page after
# a few apply_redactions: "'SwigPyObject' object has no attribute 'thisown'").
for number in range(doc.page_count):
    page = doc.load_page(number)
    h = page.rect.height
    page.add_redact_annot(fitz.Rect(x0, h - y1, x1, h - y0))
    page.apply_redactions()
cut = time.perf_counter() - start
start = time.perf_counter()
doc.save(out)
print(cut, time.perf_counter() - start)
)";

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = fs::path(bench::corpus_folder(argc, argv)) / "pypdf" /
                          "026-latex-multicolumn" / "multicolumn.pdf";
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-redact-{}", ::getpid());
  // Must match the name repeated_page_file gives its output, since qpdf and the script are pointed
  // at this path.
  const fs::path many = dir / "many.pdf";
  const auto repeated = bench::repeated_page_file(source, pages, dir);
  if (!repeated) return 1;
  const pdf::SharedBuffer& bytes = repeated->bytes;
  const redact::Rect area{repeated->area[0], repeated->area[1], repeated->area[2], repeated->area[3]};

  // Starts above any real time, so the first round's figure replaces it.
  double best_cut = 1e9;
  double best_save = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // Opened afresh each round, because the cut changes the document and a second round would
    // otherwise work on pages already cut. Opening stays outside the timed span.
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!document) return 1;
    const auto start = bench::Clock::now();
    // Made once per round and passed to each page's context, unlike the statistics, which start
    // anew on each page.
    pdf::ImageDecodeBudget content_budget = redact::new_content_budget(*document);
    std::vector<pdf::CosObjectId> removed_ids;
    std::vector<pdf::CosObject> removed_properties;
    for (int p = 0; p < pages; ++p) {
      redact::RemovalStatistics statistics;
      auto context = redact::new_removal_context({area}, false, statistics, pdf::default_decode_budget(),
                                                 content_budget);
      // Page indexes start at 0 here, while the error message counts from 1: a failure at p = 499
      // is reported as page 500.
      auto rewritten = redact::rewrite_page(*document, static_cast<std::uint64_t>(p), context);
      if (!rewritten) {
        fmt::print(stderr, "page {}: {}\n", p + 1, rewritten.error().text());
        return 1;
      }
      // Gathered over all pages without dropping duplicates, for the single pass over form
      // resources after the loop.
      for (auto& id : rewritten->removed_xobject_ids) removed_ids.push_back(id);
      for (auto& v : rewritten->removed_property_lists) removed_properties.push_back(std::move(v));
    }
    // Needs the complete lists, so it runs after the last page; its time counts as part of the
    // cut.
    if (auto r = redact::inspect_form_resources(*document, removed_ids, removed_properties); !r) {
      fmt::print(stderr, "{}\n", r.error().text());
      return 1;
    }
    best_cut = std::min(best_cut, bench::seconds_since(start));
    // Called between the two timed spans, so it adds to neither the cut nor the save.
    document->require_full_rewrite();
    const auto save_start = bench::Clock::now();
    auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    if (!saved) return 1;
    best_save = std::min(best_save, bench::seconds_since(save_start));
  }

  fmt::print("cut of one area on each of {} pages: {:.3f} s; save: {:.3f} s\n", pages, best_cut, best_save);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 5);
  double qpdf_rewrite = 1e9;
  for (int round = 0; round < rounds; ++round) {
    qpdf_rewrite = std::min(
        qpdf_rewrite, bench::time_run({"qpdf", many.string(), (dir / "qpdf_out.pdf").string()}, qpdf_start).seconds);
  }
  fmt::print("save: {:.3f} s; qpdf rewriting the file: {:.3f} s (ratio {:.2f})\n", best_save, qpdf_rewrite,
             best_save / qpdf_rewrite);

  const fs::path script = dir / "fitz_cut.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << fitz_script;
  double fitz_cut = 1e9;
  double fitz_save = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const fs::path times = dir / "fitz_times.txt";
    // The area goes over with y measured from the page's bottom, and the script flips it: at
    // height 792, y0 = 700 and y1 = 712 become 80 to 92 from the top.
    const auto run = bench::run_program(
        {"/usr/bin/python3", script.string(), many.string(), (dir / "fitz_out.pdf").string(),
         fmt::format("{}", area.x0), fmt::format("{}", area.y0), fmt::format("{}", area.x1),
         fmt::format("{}", area.y1)},
        600, times.string());
    double c = 0;
    double s = 0;
    // The script prints the cut time first, then the save; both numbers must parse, or the run
    // counts as failed even with exit status 0.
    if (run.exit_status != 0 || std::sscanf(bench::read_text(times).c_str(), "%lf %lf", &c, &s) != 2) {
      fmt::print("python3-fitz did not run to the end (exit status {})\n", run.exit_status);
      fs::remove_all(dir);
      return 1;
    }
    // The two minimums are kept separately and may come from different rounds.
    fitz_cut = std::min(fitz_cut, c);
    fitz_save = std::min(fitz_save, s);
  }
  // A ratio below 1 means the library was quicker: 0.5 s against 2 s prints 0.25.
  fmt::print("python3-fitz apply_redactions: {:.3f} s (ratio {:.2f}); python3-fitz save: {:.3f} s\n", fitz_cut,
             best_cut / fitz_cut, fitz_save);
  fs::remove_all(dir);
  return 0;
}
