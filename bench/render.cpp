// The page renderer beside pdftoppm and mutool draw: the 26 pages of the
// renderer's comparison at 150 dpi, one process per page each (start-up
// cost taken off), and a 512 × 512 tile at scale 2 beside pdftoppm's crop
// at 144 dpi. Prints times, ratios and peak memory.
#include "bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Page {
  std::string file;
  int page;
};

using bench::Timed;
using bench::time_run;

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const auto ours_program = bench::built_program("tovrin-render");
  if (!ours_program) return 1;
  const std::string q = "qpdf/qpdf/qtest/qpdf/";
  const std::vector<Page> pages = {
      {"pypdf/001-trivial/minimal-document.pdf", 1},
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", 1},
      {"pypdf/003-pdflatex-image/pdflatex-image.pdf", 1},
      {"pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", 2},
      {"pypdf/008-reportlab-inline-image/inline-image.pdf", 1},
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 3},
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 16},
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 25},
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 31},
      {"pypdf/010-pdflatex-forms/pdflatex-forms.pdf", 1},
      {"pypdf/011-google-doc-document/google-doc-document.pdf", 1},
      {"pypdf/012-libreoffice-form/libreoffice-form.pdf", 1},
      {"pypdf/013-reportlab-overlay/reportlab-overlay.pdf", 1},
      {"pypdf/015-arabic/habibi.pdf", 1},
      {"pypdf/015-arabic/habibi-rotated.pdf", 1},
      {"pypdf/016-libre-office-link/libre-office-link.pdf", 1},
      {"pypdf/018-base64-image/base64image.pdf", 1},
      {"pypdf/019-grayscale-image/grayscale-image.pdf", 1},
      {"pypdf/021-pdfa/crazyones-pdfa.pdf", 1},
      {"pypdf/022-pdfkit/pdfkit.pdf", 1},
      {"pypdf/024-annotations/annotated_pdf.pdf", 1},
      {"pypdf/026-latex-multicolumn/multicolumn.pdf", 1},
      {q + "inline-images.pdf", 1},
      {q + "boxes.pdf", 1},
      {q + "appearances-1.pdf", 1},
      {q + "form-xobjects-some-resources1.pdf", 1},
  };
  const double ours_start = bench::start_cost({*ours_program, "psnr"}, 5);
  const double poppler_start = bench::start_cost({"pdftoppm", "-v"}, 5);
  const double mupdf_start = bench::start_cost({"mutool", "-v"}, 5);
  double total_ours = 0;
  double total_poppler = 0;
  double total_mupdf = 0;
  long peak_ours = 0;
  long peak_poppler = 0;
  long peak_mupdf = 0;
  for (const Page& p : pages) {
    const std::string path = corpus + "/" + p.file;
    const std::string n = std::to_string(p.page);
    const Timed ours = time_run({*ours_program, "page", path, n, "--dpi", "150", "-o", "/dev/null"}, ours_start);
    const Timed poppler = time_run({"pdftoppm", "-cropbox", "-r", "150", "-f", n, "-l", n, "-singlefile", path,
                                    "/tmp/tovrin-bench-render"},
                                   poppler_start);
    const Timed mupdf =
        time_run({"mutool", "draw", "-q", "-r", "150", "-o", "/tmp/tovrin-bench-render.ppm", path, n}, mupdf_start);
    total_ours += ours.seconds;
    total_poppler += poppler.seconds;
    total_mupdf += mupdf.seconds;
    peak_ours = std::max(peak_ours, ours.rss_kib);
    peak_poppler = std::max(peak_poppler, poppler.rss_kib);
    peak_mupdf = std::max(peak_mupdf, mupdf.rss_kib);
    fmt::print("{} p{}: ours {:.3f} s ({} KiB, exit {}); pdftoppm {:.3f} s ({} KiB); mutool {:.3f} s ({} KiB)\n", p.file,
               p.page, ours.seconds, ours.rss_kib, ours.status, poppler.seconds, poppler.rss_kib, mupdf.seconds,
               mupdf.rss_kib);
  }
  fmt::print("26 pages at 150 dpi: ours {:.3f} s, pdftoppm {:.3f} s (ratio {:.2f}), mutool {:.3f} s (ratio {:.2f}); "
             "peak RSS ours {} KiB, pdftoppm {} KiB, mutool {} KiB\n",
             total_ours, total_poppler, total_poppler > 0 ? total_ours / total_poppler : 0.0, total_mupdf,
             total_mupdf > 0 ? total_ours / total_mupdf : 0.0, peak_ours, peak_poppler, peak_mupdf);

  // A tile at scale 2 of GeoTopo's page 3.
  const std::string geotopo = corpus + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  const Timed tile = time_run({*ours_program, "page", geotopo, "3", "--scale", "2", "--tile", "300", "400", "512",
                               "512", "-o", "/dev/null"},
                              ours_start);
  const Timed crop = time_run({"pdftoppm", "-r", "144", "-f", "3", "-l", "3", "-x", "300", "-y", "400", "-W", "512",
                               "-H", "512", "-singlefile", geotopo, "/tmp/tovrin-bench-render"},
                              poppler_start);
  fmt::print("512 x 512 tile at scale 2: ours {:.3f} s ({} KiB), pdftoppm {:.3f} s ({} KiB), ratio {:.2f}\n",
             tile.seconds, tile.rss_kib, crop.seconds, crop.rss_kib, crop.seconds > 0 ? tile.seconds / crop.seconds : 0.0);
  std::remove("/tmp/tovrin-bench-render.ppm");
  return 0;
}
