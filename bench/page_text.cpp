// Page text for editing beside pdftotext -raw and mutool draw -F stext: the
// pages per second of page_text_blocks and the grouping into paragraphs, one
// thread, with the p50 and p95 of a page, on the clean corpus and on a
// 400-page file.
#include "bench_support.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using peer_timing::q;


// The clean, unencrypted files of the manifest.
std::vector<std::filesystem::path> clean_corpus(const std::filesystem::path& corpus) {
  // Keeps a row when its first cell ends in .pdf and its second and fourth cells are exactly the
  // text 0. The first line is read and dropped as the heading.
  std::vector<std::filesystem::path> out;
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // When no tab is left, tab is npos and the length becomes huge, which substr cuts to the
      // rest of the line. Empty cells are kept, so the column positions hold: a, tab, tab, b gives
      // three cells.
      cells.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (cells.size() >= 5 && cells[0].ends_with(".pdf") && cells[1] == "0" && cells[3] == "0") {
      out.push_back(corpus / cells[0]);
    }
  }
  return out;
}

// One time per page over all the files of a report, and their sum, which read_pages keeps in step.
struct Ours {
  std::vector<double> page_seconds;
  double total = 0;
};

// Times each page on its own, with reading, opening and listing the pages left outside the clock.
// A file that does not open adds no pages; a page whose text cannot be read still adds the time it
// took.
void read_pages(const std::vector<std::filesystem::path>& files, Ours& ours) {
  for (const auto& path : files) {
    auto bytes = peer_timing::read_file(path);
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                       pdf::SecurityCredentials::none());
    if (!document) continue;
    const std::size_t pages = content::list_page_ids(*document).size();
    for (std::size_t p = 0; p < pages; ++p) {
      const auto start = std::chrono::steady_clock::now();
      auto lines = edit::page_text_blocks(*document, p);
      // The grouping is run only for its cost, so its result is dropped.
      if (lines) (void)edit::group_text_runs(*lines, true);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ours.page_seconds.push_back(s);
      ours.total += s;
    }
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Sums the peers' times file by file, each the best of three runs less the best of three
// start-ups. Those times still include opening the file, which ours do not.
void report(const std::string& name, const std::vector<std::filesystem::path>& files) {
  Ours ours;
  read_pages(files, ours);
  double pdftotext = 0, mutool = 0;
  for (const auto& path : files) {
    pdftotext += peer_timing::peer_time({"pdftotext", "-raw", path.string(), "-"}, {"pdftotext", "-v"});
    mutool += peer_timing::peer_time({"mutool", "draw", "-F", "stext", "-o", "/dev/null", path.string()},
                                     {"mutool", "-v"});
  }
  // The page count is ours and is used for the peers' rates too. The floors of 1e-9 below guard
  // the divisions, since peer_time can return exactly 0 for a file that takes no longer than
  // start-up. A ratio above 1 means ours took longer.
  const double pages = static_cast<double>(ours.page_seconds.size());
  fmt::print("{}: {} pages; page_text_blocks and grouping {:.3f} s ({:.1f} pages/s, p50 {:.2f} ms, p95 {:.2f} ms)\n",
             name, ours.page_seconds.size(), ours.total, pages / std::max(ours.total, 1e-9),
             percentile(ours.page_seconds, 0.5) * 1000, percentile(ours.page_seconds, 0.95) * 1000);
  fmt::print("  pdftotext -raw {:.3f} s ({:.1f} pages/s, ratio {:.2f}), mutool draw -F stext {:.3f} s ({:.1f} pages/s, "
             "ratio {:.2f})\n",
             pdftotext, pages / std::max(pdftotext, 1e-9), ours.total / std::max(pdftotext, 1e-9), mutool,
             pages / std::max(mutool, 1e-9), ours.total / std::max(mutool, 1e-9));
}

}  // namespace

int main() {
  // A missing program ends the run with success, so the bench counts as skipped; qpdf is needed
  // only to build the long file.
  if (!peer_timing::have_programs("page-text", {"pdftotext", "mutool", "qpdf"})) return 0;
  const std::filesystem::path corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";
  report("clean corpus", clean_corpus(corpus));
  const auto folder = peer_timing::make_temporary_folder("page-text");
  if (!folder) return 1;
  const std::filesystem::path g = corpus / "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  const std::filesystem::path big = *folder / "400-pages.pdf";
  std::filesystem::path source = g;
  // If the book is not at its usual place, the corpus is searched by file name. If that finds
  // nothing, the path stays as it was, qpdf fails and the second report is left out.
  if (!std::filesystem::exists(source)) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
      if (e.path().filename() == "GeoTopo-komprimiert.pdf") source = e.path();
    }
  }
  // Three whole copies and 49 more pages: a book of 117 pages gives 3 x 117 + 49 = 400. The paths
  // pass through a shell, hence the quotes that q puts around them.
  if (peer_timing::shell(fmt::format("qpdf --empty --pages {0} 1-z {0} 1-z {0} 1-z {0} 1-49 -- {1}", q(source), q(big)))) {
    report("400-page file", {big});
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
