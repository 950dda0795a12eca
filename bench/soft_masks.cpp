// Transparency pages beside pdftoppm and mutool draw: an A4 page at 300 dpi
// with 200 objects each under a luminosity mask of its own (a gradient
// over the object's box), an A4 page at 300 dpi of knockout groups nested
// three deep, and the corpus's pages with soft masks and tiling patterns
// at 150 dpi. One process per page each, start-up cost taken off; times,
// ratios and peak memory.
#include "bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Timed;
using bench::time_run;

using bench::pdf_file;
using bench::pdf_stream;


// 200 masked rectangles on A4: 20 rows of 10, each with its own mask (the
// transform is part of a mask's identity).
std::string masked_page() {
  std::string content;
  for (int k = 0; k < 200; ++k) {
    const double x = 30 + (k % 10) * 55;
    const double y = 30 + (k / 10) * 39;
    content += fmt::format("q 1 0 0 1 {} {} cm /M gs {} {} {} rg 0 0 50 35 re f Q\n", x, y, (k % 7) / 7.0,
                           (k % 5) / 5.0, 0.5);
  }
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /ExtGState << /M << /SMask << /S "
      "/Luminosity /G 5 0 R >> >> >> >> >>",
      pdf_stream("", content),
      pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 50 35] /Group << /S /Transparency /CS /DeviceGray >> "
             "/Resources << /Shading << /S << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 50 0] /Function "
             "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>",
             "/S sh"),
  };
  return pdf_file(objects);
}

// Forms K1 (non-isolated), K2 (isolated) and K3 (non-isolated), each a
// knockout group of overlapping fills in Normal and Multiply holding the
// next; 48 copies of K1 over a striped page.
std::string knockout_page() {
  std::string content = "0.9 0.9 0.6 rg ";
  for (int k = 0; k < 20; ++k) content += fmt::format("0 {} 595 21 re f ", k * 42);
  for (int k = 0; k < 48; ++k) {
    content += fmt::format("q 1 0 0 1 {} {} cm /K1 Do Q\n", 20 + (k % 6) * 95, 20 + (k / 6) * 100);
  }
  auto level = [](int n, const std::string& next, bool isolated) {
    const double size = 90.0 - 20 * (n - 1);
    const std::string inner = next.empty() ? "" : fmt::format("q 1 0 0 1 10 10 cm /{} Do Q ", next);
    return pdf_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 {0} {0}] /Group << /S /Transparency /K true "
                              "/I {1} >> /Resources << /ExtGState << /M << /BM /Multiply /ca 0.8 >> /N << /BM /Normal "
                              "/ca 0.6 >> >> /XObject << {2} >> >>",
                              size, isolated ? "true" : "false", next.empty() ? "" : "/" + next + " " +
                              std::to_string(5 + n) + " 0 R"),
                  fmt::format("/N gs 0.8 0.2 0.2 rg 0 0 {0} {1} re f /M gs 0.2 0.3 0.9 rg {1} 0 {1} {0} re f "
                              "/N gs 0.1 0.7 0.3 rg 5 5 {2} {2} re f {3}",
                              size, size / 2, size / 3, inner));
  };
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /XObject << /K1 5 0 R >> >> >>",
      pdf_stream("", content),
      level(1, "K2", false),
      level(2, "K3", true),
      level(3, "", false),
  };
  return pdf_file(objects);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const auto ours_program = bench::built_program("tovrin-render");
  if (!ours_program) return 1;
  const std::string generated = "/tmp/tovrin-bench-soft-masks.pdf";
  std::ofstream(generated, std::ios::binary) << masked_page();
  const std::string knockout = "/tmp/tovrin-bench-knockout.pdf";
  std::ofstream(knockout, std::ios::binary) << knockout_page();
  const std::string geotopo = corpus + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  struct Page {
    std::string path;
    int page;
    int dpi;
  };
  const std::vector<Page> pages = {
      {generated, 1, 300},
      {knockout, 1, 300},
      {geotopo, 13, 150},
      {geotopo, 23, 150},
      {geotopo, 42, 150},
      {corpus + "/qpdf/qpdf/qtest/qpdf/i3.pdf", 1, 150},
      {corpus + "/qpdf/qpdf/qtest/qpdf/nested-images.pdf", 1, 150},
  };
  const double ours_start = bench::start_cost({*ours_program, "psnr"}, 5);
  const double poppler_start = bench::start_cost({"pdftoppm", "-v"}, 5);
  const double mupdf_start = bench::start_cost({"mutool", "-v"}, 5);
  for (const Page& p : pages) {
    const std::string n = std::to_string(p.page);
    const std::string r = std::to_string(p.dpi);
    const Timed ours = time_run({*ours_program, "page", p.path, n, "--dpi", r, "-o", "/dev/null"}, ours_start);
    const Timed poppler = time_run(
        {"pdftoppm", "-cropbox", "-r", r, "-f", n, "-l", n, "-singlefile", p.path, "/tmp/tovrin-bench-soft-masks"},
        poppler_start);
    const Timed mupdf =
        time_run({"mutool", "draw", "-q", "-r", r, "-o", "/tmp/tovrin-bench-soft-masks.ppm", p.path, n}, mupdf_start);
    fmt::print("{} p{} at {} dpi: ours {:.3f} s ({} KiB, exit {}); pdftoppm {:.3f} s ({} KiB, ratio {:.2f}); "
               "mutool {:.3f} s ({} KiB, ratio {:.2f})\n",
               p.path, p.page, p.dpi, ours.seconds, ours.rss_kib, ours.status, poppler.seconds, poppler.rss_kib,
               poppler.seconds > 0 ? ours.seconds / poppler.seconds : 0.0, mupdf.seconds, mupdf.rss_kib,
               mupdf.seconds > 0 ? ours.seconds / mupdf.seconds : 0.0);
  }
  std::remove(generated.c_str());
  std::remove(knockout.c_str());
  std::remove("/tmp/tovrin-bench-soft-masks.ppm");
  return 0;
}
