// Knockout groups beside pdftoppm and mutool draw: an A4 page at 300 dpi
// with 48 knockout groups, each holding objects of Normal and Multiply
// (two passes), a group of its own and a knockout group nested inside it.
// One process per page each, start-up cost taken off; times, ratios and
// peak memory. (pdftoppm draws knockout groups as plain groups.)
#include "bench_support.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Timed;
using bench::time_run;

using bench::pdf_stream;

// Builds a one-page PDF that draws one knockout form 48 times, which main then renders once with
// each of three programs to compare time and peak memory. The form paints its own objects and then
// calls a plain group and another knockout group. Each program's start-up is measured first,
// because time_run needs it as an argument.
std::string knockout_page() {
  std::string content = "0.2 0.5 0.8 rg 0 0 595 842 re f\n";
  for (int k = 0; k < 48; ++k) {
    // Six columns and eight rows: k = 7 lands at 115, 120 and k = 47 at 495, 720. The steps of 95
    // and 100 exceed the 90-unit box, so the copies do not overlap.
    const double x = 20 + (k % 6) * 95;
    const double y = 20 + (k / 6) * 100;
    // The q and Q pair confines each cm, otherwise the offsets would add up from one copy to the
    // next.
    content += fmt::format("q 1 0 0 1 {} {} cm /K Do Q\n", x, y);
  }
  // The page and all three forms share this dictionary, so its names resolve at every level. The
  // numbers 5, 6 and 7 match the forms' places in the object list and must change with it.
  const std::string resources =
      "<< /ExtGState << /H << /ca 0.5 >> /M << /BM /Multiply >> >> "
      "/XObject << /K 5 0 R /G 6 0 R /N 7 0 R >> >>";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /MediaBox [0 0 595 842] /Contents 4 0 R /Resources " + resources + " >>",
      pdf_stream("", content),
      pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 90 90] /Group << /S /Transparency /K true >> /Resources " +
                 resources,
             "1 0 0 rg 0 0 50 50 re f /H gs 0 0 1 rg 20 20 50 50 re f "
             "q /M gs 0 1 0 rg 40 5 45 30 re f Q /G Do /N Do"),
      pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 90 90] /Group << /S /Transparency >> /Resources " +
                 resources,
             "/H gs 1 1 0 rg 10 60 70 20 re f"),
      pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 90 90] /Group << /S /Transparency /K true >> /Resources " +
                 resources,
             "0 0 0 rg 5 5 20 80 re f /H gs 1 0 1 rg 0 40 90 10 re f"),
  };
  return bench::pdf_file(objects);
}

}  // namespace

int main() {
  const auto ours_program = bench::built_program("tovrin-render");
  if (!ours_program) return 1;
  const std::string generated = "/tmp/tovrin-bench-knockout.pdf";
  std::ofstream(generated, std::ios::binary) << knockout_page();
  const double ours_start = bench::start_cost({*ours_program, "psnr"}, 5);
  const double poppler_start = bench::start_cost({"pdftoppm", "-v"}, 5);
  const double mupdf_start = bench::start_cost({"mutool", "-v"}, 5);
  const Timed ours = time_run({*ours_program, "page", generated, "1", "--dpi", "300", "-o", "/dev/null"}, ours_start);
  // With "-singlefile" pdftoppm adds only ".ppm" to the name, the same file mutool writes next, so
  // one removal at the end covers both.
  const Timed poppler = time_run(
      {"pdftoppm", "-cropbox", "-r", "300", "-f", "1", "-l", "1", "-singlefile", generated, "/tmp/tovrin-bench-knockout"},
      poppler_start);
  const Timed mupdf =
      time_run({"mutool", "draw", "-q", "-r", "300", "-o", "/tmp/tovrin-bench-knockout.ppm", generated, "1"}, mupdf_start);
  // A peer time of zero or less after the subtraction prints a ratio of 0.00 instead of dividing
  // by it.
  fmt::print("48 knockout groups, A4 at 300 dpi: ours {:.3f} s ({} KiB, exit {}); pdftoppm {:.3f} s ({} KiB, ratio "
             "{:.2f}); mutool {:.3f} s ({} KiB, ratio {:.2f})\n",
             ours.seconds, ours.rss_kib, ours.status, poppler.seconds, poppler.rss_kib,
             poppler.seconds > 0 ? ours.seconds / poppler.seconds : 0.0, mupdf.seconds, mupdf.rss_kib,
             mupdf.seconds > 0 ? ours.seconds / mupdf.seconds : 0.0);
  std::remove(generated.c_str());
  std::remove("/tmp/tovrin-bench-knockout.ppm");
  return 0;
}
