// The page helpers on large inputs: the page list of a 100,000-page file
// (`varnosta-content pages`) beside `qpdf --show-npages` and `pdfinfo`, start
// cost taken out of each; and parse_content / write_content on a large
// content stream, in megabytes a second.
#include "bench_support.hpp"

#include "content/content_operation.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives 100,002 objects in the file: the catalog, the Pages node and one for each page.
constexpr int page_count = 100000;
constexpr int rounds = 3;
constexpr unsigned time_limit = 600;

// A file of `pages` empty pages under one Pages node.
void write_pages_file(const fs::path& path, int pages) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  // Numbers objects by the order of the calls. The offset is recorded before the text is added,
  // and the new size of offsets is the number, so the first call writes object 1. The fixed
  // references 1 0 R and 2 0 R depend on this order.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Pages come after the catalog and the Pages node, so page index 0 is object 3 and index 99,999
  // is object 100,002.
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", i + 3);
  object(fmt::format("<< /Type /Pages /Count {} /MediaBox [0 0 612 792] /Kids [{}] >>", pages, kids));
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R >>");
  const std::size_t xref = out.size();
  // Object 0 heads the free list and is counted too, hence the + 1 here and in /Size.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
  // space and the line end.
  for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  std::ofstream(path, std::ios::binary) << out;
}

// The mean of the rounds less the start cost: 1.2, 1.0 and 1.1 s with a start of 0.1 s give 1.0 s.
// A failing run is reported, but its time still counts.
double timed_runs(const std::vector<std::string>& argv, double start) {
  double total = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t = bench::Clock::now();
    const bench::ProgramRun run = bench::run_program(argv, time_limit);
    total += bench::seconds_since(t);
    if (run.exit_status != 0) fmt::print(stderr, "{} exited with {}\n", argv[0], run.exit_status);
  }
  return total / rounds - start;
}

}  // namespace

int main() {
  const auto ours = bench::built_program("varnosta-content");
  if (!ours) return 1;
  const fs::path file = fs::temp_directory_path() / fmt::format("bench-pages-{}.pdf", ::getpid());
  write_pages_file(file, page_count);
  const double our_start = bench::start_cost({*ours}, 10);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 10);
  const double pdfinfo_start = bench::start_cost({"pdfinfo", "-v"}, 10);
  const double a = timed_runs({*ours, "pages", file.string()}, our_start);
  const double b = timed_runs({"qpdf", "--show-npages", file.string()}, qpdf_start);
  const double c = timed_runs({"pdfinfo", file.string()}, pdfinfo_start);
  fmt::print("list_pages of {} pages: varnosta-content {:.3f} s, qpdf --show-npages {:.3f} s, pdfinfo {:.3f} s\n",
             page_count, a, b, c);
  fs::remove(file);

  // A content stream of about 64 MB of text, path and image operations.
  std::string content;
  // Whole blocks are added until 67,108,864 bytes are reached, so the stream never ends inside an
  // operation. The inline image is 2 by 1 at 8 bits grey, which is the two bytes "ab".
  while (content.size() < (64u << 20)) {
    content += "q 1 0 0 1 72 700 cm BT /F1 12 Tf 14.4 TL (Hello, page content) Tj T* [(A) -20 (B)] TJ ET "
               "0.5 g 10 10 100 20 re f 0 0 m 100 100 l S Q "
               "BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI\n";
  }
  // A view and not a copy, so content must not change while it is being parsed.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  const auto t0 = bench::Clock::now();
  const auto parsed = varnosta::content::parse_content(bytes, {});
  const double parse = bench::seconds_since(t0);
  const auto t1 = bench::Clock::now();
  const auto written = varnosta::content::write_content(parsed.operations);
  const double write = bench::seconds_since(t1);
  // Megabytes of 1,000,000 bytes, about 67.1 here. Both rates divide this input size: 0.5 s would
  // print about 134 MB/s.
  const double mb = static_cast<double>(content.size()) / 1e6;
  fmt::print("parse_content {:.1f} MB/s ({} operations), write_content {:.1f} MB/s ({} bytes)\n", mb / parse,
             parsed.operations.size(), mb / write, written.size());
  return 0;
}
