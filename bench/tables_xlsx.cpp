// The spreadsheet export of a long ruled table (reportlab's drawing of 40
// rows a page with a running foot) beside what a user without a table
// extractor would run: `pdftotext -layout`. No table extractor is packaged
// in Debian 12 (camelot, pdfplumber and tabula are not; PyMuPDF 1.21 has no
// table finder). The 200-page workbook is opened by openpyxl and by
// LibreOffice Calc; then 50 to 400 pages show how the export grows.
#include "bench_support.hpp"

#include "tolvanesk-motor/export_task.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

double seconds_since(bench::Clock::time_point start) {
  return std::chrono::duration<double>(bench::Clock::now() - start).count();
}

fs::path fixture(const fs::path& dir, int pages) {
  const fs::path out = dir / fmt::format("tabela-{}.pdf", pages);
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "bench/tables_xlsx_fixture.py";
  const auto run = bench::run_program({"/usr/bin/python3", script.string(), out.string(), std::to_string(pages)}, 600);
  if (run.exit_status != 0) {
    fmt::print(stderr, "reportlab could not draw the fixture\n");
    std::exit(1);
  }
  return out;
}

// Seconds of one export, the workbook written to `out`.
double export_time(const fs::path& pdf, const fs::path& out) {
  std::ifstream in(pdf, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto start = bench::Clock::now();
  auto xlsx = tolvanesk::motor::run_export(bytes, {tolvanesk::motor::ExportFormat::Excel, pdf.filename().string(), {}});
  const double t = seconds_since(start);
  if (!xlsx) {
    fmt::print(stderr, "the export failed: {}\n", tolvanesk::motor::motor_error_line(xlsx.error()));
    std::exit(1);
  }
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(xlsx->bytes.data()), static_cast<std::streamsize>(xlsx->bytes.size()));
  return t;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-tables-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path pdf = fixture(dir, 200);
  const fs::path xlsx = dir / "tabela-200.xlsx";
  const double ours = export_time(pdf, xlsx);
  auto start = bench::Clock::now();
  const auto peer = bench::run_program({"pdftotext", "-layout", pdf.string(), (dir / "tabela.txt").string()}, 600);
  const double theirs = seconds_since(start);
  fmt::print("200 pages: xlsx export {:.2f} s, pdftotext -layout {:.2f} s (exit {}), ratio {:.1f}\n", ours, theirs,
             peer.exit_status, ours / theirs);
  start = bench::Clock::now();
  const auto opened = bench::run_program(
      {"/usr/bin/python3", "-c",
       "import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1]); print(sum(ws.max_row for ws in wb))",
       xlsx.string()},
      600, (dir / "openpyxl.txt").string());
  fmt::print("openpyxl opens it: exit {} in {:.2f} s\n", opened.exit_status, seconds_since(start));
  start = bench::Clock::now();
  const auto calc = bench::run_program({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                                        "--convert-to", "csv", "--outdir", dir.string(), xlsx.string()},
                                       600);
  fmt::print("LibreOffice Calc converts it: exit {} in {:.2f} s\n", calc.exit_status, seconds_since(start));
  double previous = 0;
  bool grows_well = true;
  for (const int pages : {50, 100, 200, 400}) {
    const double t = export_time(fixture(dir, pages), dir / "growth.xlsx");
    fmt::print("{:4} pages: {:.2f} s{}\n", pages, t, previous > 0 ? fmt::format(" ({:.2f} times)", t / previous) : "");
    if (previous > 0 && t / previous > 2.3) grows_well = false;
    previous = t;
  }
  fs::remove_all(dir);
  fmt::print("{}\n", grows_well ? "growth: at most 2.3 times per doubling" : "growth: MORE than 2.3 times per doubling");
  return grows_well && opened.exit_status == 0 && calc.exit_status == 0 ? 0 : 1;
}
