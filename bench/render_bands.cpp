// Large pages drawn in bands beside pdftoppm and mutool draw, whole
// process: tovrin-render on one thread and on T threads (a large page's
// bands on the pool), each program's median wall and processor time over
// a few runs, and the ratios to both peers. Pages: page 1 of a few corpus
// files and of a text page at 400 dpi (A4 and Letter: about 15 million
// pixels, past the 12 million from which the render tool draws bands),
// and a poster page (A1, 594 × 841 mm, of text, vector art and a
// photograph-like image) at 150 dpi (about 17 million pixels).
// Pin it (taskset -c 0-3 bench-render-bands) so the times mean the same.
//
// usage: bench-render-bands [CORPUS] [--threads T] [--runs N] [--file PDF]...
#include "bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes two generated PDFs to /tmp, then times four commands on page 1 of each listed file and
// prints figures per page and in total. main builds the page list from corpus files, the generated
// documents and the files named with --file. For each page, timed runs one command repeatedly and
// condenses the runs into a Times by way of median. A page enters the totals only when all four
// commands succeeded on it, so the sums compare the same work.
struct Times {
  double wall = 0;
  double cpu = 0;
  long rss = 0;
  bool ok = false;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: {1, 2, 3, 4} has size 4, so index 2 gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of `runs` runs of the program.
Times timed(const std::vector<std::string>& argv, int runs) {
  std::vector<double> walls;
  std::vector<double> cpus;
  Times out;
  for (int k = 0; k < runs; ++k) {
    // The clock starts before the process is launched, so the wall time includes its start-up and
    // exit.
    const auto t0 = bench::Clock::now();
    const bench::ProgramRun run = bench::run_program(argv, 600);
    // One failed run discards the whole measurement: ok stays false and both times stay 0, so
    // callers must check ok before they divide by them.
    if (run.exit_status != 0) return out;
    walls.push_back(bench::seconds_since(t0));
    cpus.push_back(run.cpu_seconds);
    // Memory is the largest peak over the runs, not a median like the times.
    out.rss = std::max(out.rss, run.max_rss_kib);
  }
  out.wall = median(walls);
  out.cpu = median(cpus);
  out.ok = true;
  return out;
}

// A poster of text columns, filled and stroked curves, a shading and an
// image drawn over a quarter of it.
std::string poster_file() {
  std::string content = "q 0.95 0.9 0.8 rg 0 0 1684 2384 re f Q\n";
  // sh paints the whole clip area and the shading extends in both directions, so this rectangle is
  // what confines it. Q then drops the clip for everything drawn later.
  content += "q 40 1200 1600 1100 re W n /Sh sh Q\n";
  // The matrix stretches the unit square of the image to 900 by 700 points. At 150 dpi that is
  // 1875 pixels across from 800 samples, so the image has to be enlarged.
  content += "q 900 0 0 700 60 400 cm /Im Do Q\n";
  for (int k = 0; k < 60; ++k) {
    // The curve ends at the point where it began. The multipliers spread the colours without a
    // random source: k = 1 gives 0.37 0.53 0.71, k = 3 gives 0.11 0.59 0.13.
    content += fmt::format("q {} {} {} rg {} {} m {} {} {} {} {} {} c h f Q\n", (k * 37 % 100) / 100.0,
                           (k * 53 % 100) / 100.0, (k * 71 % 100) / 100.0, 1000 + k * 10, 300 + k * 25, 1600 - k * 7,
                           500 + k * 20, 1100 + k * 5, 1100 - k * 3, 1000 + k * 10, 300 + k * 25);
    // Each line is 1200 points tall, about half the page height, and 0.5 to 4.5 points wide.
    content += fmt::format("q 0 0 0.5 RG {} w {} {} m {} {} l S Q\n", 0.5 + k % 5, 40 + k * 27, 1150, 60 + k * 26, 2350);
  }
  const char* words[] = {"poster", "band", "page", "rows", "thread", "glyph", "render", "draw", "text", "the"};
  unsigned seed = 7;
  content += "BT /F1 9 Tf 11 TL\n";
  for (int column = 0; column < 3; ++column) {
    // Tm sets an absolute position, so each column starts again at the top, at x = 1000, 1225 and
    // 1450. With a leading of 11, the 90th baseline is at 1140 - 89 * 11 = 161, still on the page.
    content += fmt::format("1 0 0 1 {} 1140 Tm\n", 1000 + column * 225);
    for (int l = 0; l < 90; ++l) {
      std::string line;
      while (line.size() < 40) {
        // The fixed seed and wrapping unsigned arithmetic give the same text in each run of the
        // bench. From 7, the first step gives 3429651764; shifted right by 16 that is 52332, whose
        // last digit 2 picks "page".
        seed = seed * 1103515245u + 12345u;
        line += std::string(words[(seed >> 16) % 10]) + " ";
      }
      // The words hold no parentheses or backslashes, so they can stand in a PDF string without
      // escapes.
      content += "(" + line + ") Tj T*\n";
    }
  }
  content += "ET\n";
  std::string pixels;
  // Rows of three bytes a pixel, 800 * 600 * 3 = 1,440,000 bytes in all. These bounds must agree
  // with /Width and /Height in the image dictionary below.
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      pixels.push_back(static_cast<char>((x * 3 + y) & 0xFF));
      pixels.push_back(static_cast<char>((y * 2 + (x ^ y)) & 0xFF));
      pixels.push_back(static_cast<char>((x * y / 64) & 0xFF));
    }
  }
  // References count places in this list from 1: the contents are object 4, the font 5, the image
  // 6 and the shading 7. Moving an entry means renumbering the references to it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1684 2384] /Resources << /Font << /F1 5 0 R >> "
      "/XObject << /Im 6 0 R >> /Shading << /Sh 7 0 R >> >> /Contents 4 0 R >>",
      bench::pdf_stream("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      bench::pdf_stream("/Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Interpolate true",
                        pixels),
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [800 1700 40 900 1800 900] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.3] /C1 [0.1 0.3 0.7] /N 1 >> >>"};
  return bench::pdf_file(objects);
}

// A Letter page of 60 lines of text.
std::string text_file() {
  // The first baseline is at 740 and the 60th at 740 - 59 * 12 = 32, so all lines fit on the
  // 792-point page.
  std::string content = "BT /F1 10 Tf 12 TL 56 740 Td\n";
  const char* words[] = {"render", "page", "text", "line", "glyph", "file", "word", "space", "reading", "order"};
  unsigned seed = 1;
  for (int l = 0; l < 60; ++l) {
    std::string line;
    while (line.size() < 90) {
      seed = seed * 1103515245u + 12345u;
      line += std::string(words[(seed >> 16) % 10]) + " ";
    }
    content += "(" + line + ") Tj T*\n";
  }
  content += "ET";
  return bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
                          ">> /Contents 4 0 R >>",
                          bench::pdf_stream("", content),
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  int threads = 4;
  int runs = 3;
  std::vector<std::string> own;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = std::stoi(argv[++i]);
    // At least one run, because timed with none would report success with zero times, and the
    // ratios would divide by them.
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::stoi(argv[++i]));
    if (a == "--file" && i + 1 < argc) own.emplace_back(argv[++i]);
  }
  // Looked up before anything is written, so a missing program leaves no files behind.
  const auto ours = bench::built_program("tovrin-render");
  if (!ours) return 1;
  const std::string poster = "/tmp/tovrin-bench-bands-poster.pdf";
  const std::string text = "/tmp/tovrin-bench-bands-text.pdf";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // program reads it.
  std::ofstream(poster, std::ios::binary) << poster_file();
  std::ofstream(text, std::ios::binary) << text_file();
  struct Page {
    std::string path;
    int dpi;
  };
  std::vector<Page> pages = {
      {corpus + "/pypdf/003-pdflatex-image/pdflatex-image.pdf", 400},
      {corpus + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 400},
      {corpus + "/pypdf/011-google-doc-document/google-doc-document.pdf", 400},
      {corpus + "/pypdf/024-annotations/annotated_pdf.pdf", 400},
      {text, 400},
      {poster, 150},
  };
  for (const std::string& f : own) pages.push_back({f, 400});
  const std::string out = "/tmp/tovrin-bench-bands";
  const std::string t = std::to_string(threads);
  fmt::print("{} runs each, median; tovrin-render on 1 and on {} threads\n", runs, threads);
  // First index: the program, in the order of `all` below; second index: 0 for wall, 1 for
  // processor time.
  double sums[4][2] = {};
  for (const Page& p : pages) {
    const std::string r = std::to_string(p.dpi);
    const Times one = timed({*ours, "page", p.path, "1", "--dpi", r, "--threads", "1", "-o", out + ".ppm"}, runs);
    const Times many = timed({*ours, "page", p.path, "1", "--dpi", r, "--threads", t, "-o", out + ".ppm"}, runs);
    // pdftoppm adds .ppm to the name itself, so it gets the bare stem. All four commands thus
    // write the same file, and one removal at the end is enough.
    const Times poppler =
        timed({"pdftoppm", "-cropbox", "-r", r, "-f", "1", "-l", "1", "-singlefile", p.path, out}, runs);
    const Times mupdf = timed({"mutool", "draw", "-q", "-r", r, "-o", out + ".ppm", p.path, "1"}, runs);
    const std::string name = p.path.substr(p.path.find_last_of('/') + 1);
    if (!one.ok || !many.ok || !poppler.ok || !mupdf.ok) {
      fmt::print("{} at {} dpi: left out (a program failed)\n", name, p.dpi);
      continue;
    }
    fmt::print("{} at {} dpi, wall (processor) s: ours 1 thread {:.3f} ({:.3f}), {} threads {:.3f} ({:.3f}); "
               "pdftoppm {:.3f} ({:.3f}); mutool {:.3f} ({:.3f})\n",
               name, p.dpi, one.wall, one.cpu, threads, many.wall, many.cpu, poppler.wall, poppler.cpu, mupdf.wall,
               mupdf.cpu);
    // Ours is the numerator, so a ratio below 1 means ours was faster: 0.5 s against 1.0 s prints
    // 0.50.
    fmt::print("  wall ratios: 1 thread / pdftoppm {:.2f}, / mutool {:.2f}; {} threads / pdftoppm {:.2f}, / mutool "
               "{:.2f}; peak KiB ours {} / {}, pdftoppm {}, mutool {}\n",
               one.wall / poppler.wall, one.wall / mupdf.wall, threads, many.wall / poppler.wall,
               many.wall / mupdf.wall, one.rss, many.rss, poppler.rss, mupdf.rss);
    const Times* all[4] = {&one, &many, &poppler, &mupdf};
    for (int k = 0; k < 4; ++k) {
      sums[k][0] += all[k]->wall;
      sums[k][1] += all[k]->cpu;
    }
  }
  fmt::print("totals, wall: ours 1 thread {:.3f} s, {} threads {:.3f} s, pdftoppm {:.3f} s, mutool {:.3f} s\n",
             sums[0][0], threads, sums[1][0], sums[2][0], sums[3][0]);
  fmt::print("totals, processor: ours 1 thread {:.3f} s, {} threads {:.3f} s, pdftoppm {:.3f} s, mutool {:.3f} s\n",
             sums[0][1], threads, sums[1][1], sums[2][1], sums[3][1]);
  // Both sums are 0 when every page was left out; the ratios are then skipped instead of dividing
  // by zero.
  if (sums[2][0] > 0 && sums[3][0] > 0) {
    fmt::print("total wall ratios: 1 thread {:.2f} x pdftoppm, {:.2f} x mutool; {} threads {:.2f} x pdftoppm, "
               "{:.2f} x mutool\n",
               sums[0][0] / sums[2][0], sums[0][0] / sums[3][0], threads, sums[1][0] / sums[2][0],
               sums[1][0] / sums[3][0]);
    fmt::print("total processor ratios: 1 thread {:.2f} x pdftoppm, {:.2f} x mutool; {} threads {:.2f} x pdftoppm, "
               "{:.2f} x mutool\n",
               sums[0][1] / sums[2][1], sums[0][1] / sums[3][1], threads, sums[1][1] / sums[2][1],
               sums[1][1] / sums[3][1]);
  }
  // Setting KEEP_BENCH_FILES to any value keeps the poster for a closer look; the text page is
  // removed either way.
  if (std::getenv("KEEP_BENCH_FILES") == nullptr) std::remove(poster.c_str());
  std::remove(text.c_str());
  std::remove((out + ".ppm").c_str());
  return 0;
}
