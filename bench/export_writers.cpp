// The office and web exports of a long text PDF (LibreOffice's PDF of a
// generated text of 200 × 48 lines, about 300 pages) beside what a user would run instead: Word beside
// LibreOffice's own PDF import to DOCX, HTML beside `mutool draw -F html`,
// Markdown beside `pdftotext`. Then one page of 2000 lines through the
// reading-order chaining alone. Prints the times and the ratios.
#include "bench_support.hpp"
#include "export_records.hpp"

#include "export/layout.hpp"
#include "export/text_outputs.hpp"
#include "export/writers.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

std::vector<edit::ExportPageObject> records(const fs::path& source, bool images) {
  auto collected = bench::export_records(source, images);
  return collected ? std::move(collected->pages) : std::vector<edit::ExportPageObject>{};
}

void chaining() {
  // One page of 2000 lines in two columns whose lines do not line up (so
  // that no table forms): the greedy chaining's largest size.
  exports::ExportPageObject page;
  page.view_width = 612;
  page.view_height = 20000;
  for (int i = 0; i < 2000; ++i) {
    exports::ExportTextItem r;
    r.text = fmt::format("Line {} of a long page.", i);
    r.x0 = i % 2 == 0 ? 72 : 320;
    r.x1 = r.x0 + 200;
    r.y1 = 19900 - 10.0 * (i / 2) - (i % 2 == 0 ? 0 : 5);
    r.y0 = r.y1 - 4;
    r.font_size = 4;
    page.texts.push_back(std::move(r));
  }
  const auto start = bench::Clock::now();
  const auto items = exports::reconstruct_layout(std::span<const exports::ExportPageObject>(&page, 1));
  fmt::print("one page of 2000 runs: {} items in reading order in {:.3f} s\n", items.size(), bench::seconds_since(start));
}

}  // namespace

// With the argument "chaining", only the one-page part.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "chaining") {
    chaining();
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-export-{}", ::getpid());
  fs::create_directories(dir);
  {
    std::ofstream text(dir / "text.txt");
    for (int line = 0; line < 200 * 48; ++line) {
      if (line % 48 == 0) text << "Chapter " << line / 48 + 1 << "\n";
      text << "Line " << line << " of the generated text, with words enough to fill most of one printed line.\n";
    }
  }
  const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  const auto made = bench::time_run({"soffice", "--headless", profile, "--convert-to", "pdf", "--outdir", dir.string(),
                                     (dir / "text.txt").string()},
                                    0, 600);
  const fs::path pdf = dir / "text.pdf";
  if (made.status != 0 || !fs::exists(pdf)) {
    fmt::print(stderr, "soffice could not make the PDF\n");
    return 1;
  }

  auto start = bench::Clock::now();
  const auto pages = records(pdf, true);
  const auto docx = exports::write_docx(pages, "text", std::nullopt);
  const double ours_docx = bench::seconds_since(start);
  start = bench::Clock::now();
  const auto html = exports::write_html(records(pdf, true), "text", 0, std::nullopt);
  const double ours_html = bench::seconds_since(start);
  start = bench::Clock::now();
  const std::string markdown = exports::write_markdown(records(pdf, false));
  const double ours_md = bench::seconds_since(start);
  if (!docx || !html || markdown.size() < 2) return 1;

  const double soffice_start = bench::start_cost({"soffice", "--headless", profile, "--version"}, 1);
  const auto lo = bench::time_run({"soffice", "--headless", profile, "--infilter=writer_pdf_import", "--convert-to",
                                   "docx", "--outdir", (dir / "lo").string(), pdf.string()},
                                  soffice_start, 600);
  const double mutool_start = bench::start_cost({"mutool", "-v"}, 3);
  const auto mu = bench::time_run({"mutool", "draw", "-q", "-F", "html", "-o", (dir / "mu.html").string(), pdf.string()},
                                  mutool_start);
  const double pdftotext_start = bench::start_cost({"pdftotext", "-v"}, 3);
  const auto pt = bench::time_run({"pdftotext", pdf.string(), (dir / "pt.txt").string()}, pdftotext_start);

  fmt::print("{} pages: DOCX {:.3f} s beside soffice's PDF import {:.3f} s (ratio {:.2f}); HTML {:.3f} s beside mutool "
             "draw -F html {:.3f} s (ratio {:.2f}); Markdown {:.3f} s beside pdftotext {:.3f} s (ratio {:.2f})\n",
             pages.size(), ours_docx, lo.seconds, ours_docx / lo.seconds, ours_html, mu.seconds,
             ours_html / mu.seconds, ours_md, pt.seconds, ours_md / pt.seconds);

  chaining();
  fs::remove_all(dir);
  return 0;
}
