// Every page of a document drawn as the worker draws them (one session,
// raster jobs in turn, one thread) beside mutool draw and pdftoppm
// drawing the whole document in one run each, at 150 dpi: the totals,
// the per-page median and 95th percentile of ours, the ratios, and the
// peak memory of each beside four times the file's size and 200 MB.
// The three run in turn, `rounds` times; each one's quickest round counts.
//
// usage: bench-page-rasters [--rounds R] [--dpi D] PDF...
// (no file: the corpus's long book and a 100-page made file)
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include "render/extraction_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta::render;

// What the child sends back of one run over a whole document: seconds spans opening the session
// and drawing the pages, while per_page has one entry per page in page order, failed pages
// included, so its size is also the page count printed in main.
struct Ours {
  double seconds = 0;
  std::vector<double> per_page;
  std::size_t failed = 0;
};

// In a child of its own, so that its peak memory is its own.
struct OursRun {
  // These stay at zero until the child's output has been read back whole; ran is set last, so a
  // caller must test it before using the other fields.
  Ours times;
  long rss_kib = 0;
  bool ran = false;
};

// Runs the whole job in a child process and gets the figures back as raw bytes, since nothing the
// lambda sets in its own memory reaches the parent. The lambda's writes and the reads after it
// must keep the same order and types.
OursRun time_ours(const std::string& path, double dpi) {
  const bench::ChildRun run = bench::run_in_child(900, [&]() -> std::string {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(peer_timing::read_file(path));
    // The file is read before the clock starts, so disk reading is not timed, but opening the
    // session is, as the peers' times also include opening the document.
    const auto start = bench::Clock::now();
    ExtractionSession session(bytes, {});
    std::string out;
    std::uint64_t failed = 0;
    std::vector<double> per_page;
    for (std::uint64_t p = 0; p < session.page_count(); ++p) {
      // The job starts as a text job for page p and is turned into a drawing job by zeroing text
      // and giving a scale. PDF units are 1/72 inch, so 150 dpi gives a scale of about 2.083.
      PageJob job = text_job(p);
      job.text = 0;
      job.scale = static_cast<float>(dpi / 72.0);
      const auto page_start = bench::Clock::now();
      const ExtractedPageResult r = extract_page_text_on(session, job);
      per_page.push_back(bench::seconds_since(page_start));
      // A page that fails still has its time in per_page and in the total; only this count tells
      // the reader of it.
      if (r.error) ++failed;
    }
    // The total is taken before the results are packed, so packing costs nothing in the figure.
    const double seconds = bench::seconds_since(start);
    // The layout is a double, a 64-bit count, then one double per page: a three-page document
    // gives 8 + 8 + 24 = 40 bytes. No page count is sent, because the reader takes doubles until
    // none is left.
    out += bench::value_bytes(seconds);
    out += bench::value_bytes(failed);
    for (const double t : per_page) out += bench::value_bytes(t);
    return out;
  });
  OursRun o;
  if (!run.ran) return o;
  // A view that is shortened from the front after each value; it points into run.output, so run
  // must outlive it.
  std::string_view rest = run.output;
  const auto seconds = bench::value_from<double>(rest);
  if (!seconds) return o;
  rest.remove_prefix(sizeof(double));
  const auto failed = bench::value_from<std::uint64_t>(rest);
  if (!failed) return o;
  rest.remove_prefix(sizeof(std::uint64_t));
  o.times.seconds = *seconds;
  o.times.failed = *failed;
  // Ends when fewer bytes than a double remain, which is how the number of pages is found.
  while (const auto t = bench::value_from<double>(rest)) {
    o.times.per_page.push_back(*t);
    rest.remove_prefix(sizeof(double));
  }
  // The peak is the child's, so it holds the file's bytes and the session but not what the parent
  // used for other files.
  o.rss_kib = run.max_rss_kib;
  o.ran = true;
  return o;
}

// Takes the values by copy, so sorting leaves the caller's page order alone. The index is q times
// the count, cut down to a whole number and held to the last entry: with 10 values, 0.5 gives
// index 5 and 0.95 gives 9, the largest.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A text file of `pages` pages: 50 lines of Helvetica text each.
std::string text_file(int pages) {
  // Object numbers are positions in this list plus one: 1 the catalog, 2 the page tree, 3 the
  // font. The page tree stays empty until the page numbers are known.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 56 740 Td\n";
    for (int l = 0; l < 50; ++l) content += fmt::format("(page {} line {} of the made file, words) Tj T*\n", p, l);
    content += "ET";
    // Each page takes two numbers, itself and then its content stream: page 0 is object 4 with
    // content 5, page 1 is object 6 with content 7. The two push_back calls below must stay in
    // that order.
    const int page_number = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                                  "/F1 3 0 R >> >> /Contents {} 0 R >>",
                                  page_number + 1));
    objects.push_back(bench::pdf_stream("", content));
    kids += fmt::format("{} 0 R ", page_number);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return bench::pdf_file(objects);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  double dpi = 150;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      // At least one round is run, since with none there would be no time to report.
      rounds = std::max(1, std::stoi(argv[++i]));
    } else if (a == "--dpi" && i + 1 < argc) {
      dpi = std::stod(argv[++i]);
    } else {
      files.push_back(a);
    }
  }
  if (!peer_timing::have_programs("bench-page-rasters", {"mutool", "pdftoppm"})) return 1;
  const auto folder = peer_timing::make_temporary_folder("bench-page-rasters");
  if (!folder) return 1;
  if (files.empty()) {
    files.push_back(std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf");
    const std::string made = (*folder / "text-100.pdf").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before any program opens it.
    std::ofstream(made, std::ios::binary) << text_file(100);
    files.push_back(made);
  }
  const std::string r = fmt::format("{}", dpi);
  // A prefix rather than a file name: mutool gets it with a page number pattern added, and
  // pdftoppm adds its own number and ending.
  const std::string out = (*folder / "page").string();
  fmt::print("every page at {} dpi, one thread, the quickest of {} round(s):\n", r, rounds);
  for (const std::string& path : files) {
    OursRun ours;
    bench::ProgramRun mupdf_run;
    bench::ProgramRun poppler_run;
    // A time no run reaches, so the first successful run replaces it; if it is still there after
    // the rounds, the program never succeeded.
    double mupdf = 1e30;
    double poppler = 1e30;
    for (int k = 0; k < rounds; ++k) {
      OursRun o = time_ours(path, dpi);
      // The whole run is kept, not just its time, so that the percentiles, the failed count and
      // the peak memory come from the same round as the printed total.
      if (o.ran && (!ours.ran || o.times.seconds < ours.times.seconds)) ours = std::move(o);
      auto t0 = bench::Clock::now();
      const bench::ProgramRun m = bench::run_program({"mutool", "draw", "-q", "-r", r, "-o", out + "-%d.ppm", path}, 900);
      const double mt = bench::seconds_since(t0);
      // A run that fails may stop early and look quick, so only a zero exit status can count.
      if (m.exit_status == 0 && mt < mupdf) {
        mupdf = mt;
        mupdf_run = m;
      }
      t0 = bench::Clock::now();
      const bench::ProgramRun p = bench::run_program({"pdftoppm", "-r", r, path, out}, 900);
      const double pt = bench::seconds_since(t0);
      if (p.exit_status == 0 && pt < poppler) {
        poppler = pt;
        poppler_run = p;
      }
      // The page images go after each round, so they do not pile up on disk. Matching on the
      // ending spares the made PDF, which lies in the same folder and is needed by later rounds.
      for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
        if (entry.path().extension() == ".ppm") std::filesystem::remove(entry.path());
      }
    }
    if (!ours.ran || mupdf >= 1e30 || poppler >= 1e30) {
      fmt::print("{}: a program did not finish\n", path);
      continue;
    }
    const std::size_t pages = ours.times.per_page.size();
    // The bound in KiB, to match the peak memory figures: a 10 MB file gives (40e6 + 200e6) / 1024
    // = 234375 KiB. A printed share above 1 means the bound was passed.
    const double bound_kib = (4.0 * static_cast<double>(std::filesystem::file_size(path)) + 200e6) / 1024.0;
    fmt::print("{} ({} pages, {} failed):\n", path, pages, ours.times.failed);
    fmt::print("  ours {:.3f} s (page p50 {:.4f} s, p95 {:.4f} s), mutool {:.3f} s, pdftoppm {:.3f} s\n",
               ours.times.seconds, percentile(ours.times.per_page, 0.5), percentile(ours.times.per_page, 0.95), mupdf,
               poppler);
    fmt::print("  ratios: ours / mutool {:.2f}, ours / pdftoppm {:.2f} (the peers also write their pages)\n",
               ours.times.seconds / mupdf, ours.times.seconds / poppler);
    fmt::print("  peak memory: ours {} KiB ({:.2f} of 4 x the file + 200 MB), mutool {} KiB, pdftoppm {} KiB\n",
               ours.rss_kib, static_cast<double>(ours.rss_kib) / bound_kib, mupdf_run.max_rss_kib,
               poppler_run.max_rss_kib);
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
