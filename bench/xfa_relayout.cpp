// Laying a laid-out XFA form out again in the open document (the layout,
// the new pages and fields, the earlier fields taken out) beside pdf.js
// laying the same form out for its XFA view: a generated form of 50 pages,
// 1,000 rows of 36 pt with one text field each. Our side is the best of
// five runs on copies of the document laid out once; pdf.js reports its own
// time from getDocument to the laid-out pages, so node's start is left out.
// Prints both times and the ratio. An argument names another node_modules
// folder with pdfjs-dist (the front end's is the default).
#include "bench_support.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "xfa/layout_and_write.hpp"
#include "xfa/xfa_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int rows = 1000;
constexpr double row_height = 36;  // 20 rows in a 720 pt content area
constexpr int runs = 5;

}  // namespace

int main(int argc, char** argv) {
  namespace pdf = varnosta::pdf;
  namespace xfa = varnosta::xfa;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench-xfa-relayout-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string source = TOLVANESK_SOURCE_DIR;
  const auto xdp = dir / "form.xdp";
  const auto file = dir / "form.pdf";
  std::ofstream(xdp, std::ios::binary) << bench::xfa_rows_xdp(rows, row_height, true);
  const bench::ProgramRun made = bench::run_program(
      {"/usr/bin/python3", source + "/tools/varnosta-xfa/tests/xfa_pdf.py", xdp.string(), file.string()}, 300);
  if (made.exit_status != 0) {
    fmt::print("not measured: the form could not be made (python3-pikepdf)\n");
    std::filesystem::remove_all(dir);
    return 1;
  }

  std::ifstream in(file, std::ios::binary);
  auto bytes = std::make_shared<const pdf::ByteBuffer>(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  std::expected<xfa::FormTemplate, xfa::XfaError> loaded = std::unexpected(xfa::XfaError::not_xfa_form());
  if (document) loaded = xfa::load_form_template(*document);
  if (!document || !loaded) {
    fmt::print("not measured: the form could not be read\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  // Laid out once, as the opening leaves it; each run lays that out again.
  auto first = xfa::layout_and_write(*document, *loaded->form);
  if (!first) {
    fmt::print("not measured: {}\n", xfa::fmt_xfa_error(first.error()));
    std::filesystem::remove_all(dir);
    return 1;
  }
  double best = 0;
  xfa::LayoutWriteReport report;
  for (int i = 0; i < runs; ++i) {
    pdf::CosDocument copy = *document;
    const bench::Clock::time_point start = bench::Clock::now();
    auto again = xfa::layout_and_write(copy, *loaded->form);
    const double seconds = bench::seconds_since(start);
    if (!again) {
      fmt::print("not measured: {}\n", xfa::fmt_xfa_error(again.error()));
      std::filesystem::remove_all(dir);
      return 1;
    }
    report = std::move(*again);
    best = i == 0 ? seconds : std::min(best, seconds);
  }
  fmt::print("layout_and_write: {} pages, {} fields laid out again in {:.3f} s (best of {})\n", report.pages,
             report.fields, best, runs);

  const std::string web = argc > 1 ? std::string(argv[1]) : source + "/web/node_modules";
  const std::string node =
      std::filesystem::exists(web + "/.bin/node") ? web + "/.bin/node" : std::string("/usr/bin/node");
  if (!std::filesystem::exists(web + "/pdfjs-dist")) {
    fmt::print("pdf.js: not measured (no {}/pdfjs-dist)\n", web);
    std::filesystem::remove_all(dir);
    return 0;
  }
  const std::string script = (dir / "layout.mjs").string();
  std::ofstream(script) << bench::pdfjs_xfa_layout_script;
  const std::string output = (dir / "pdfjs.txt").string();
  const bench::ProgramRun js = bench::run_program({node, script, file.string(), web}, 600, output);
  std::ifstream result(output);
  int pages = 0;
  double seconds = 0;
  if (js.exit_status != 0 || !(result >> pages >> seconds)) {
    fmt::print("pdf.js: not measured (node exited with status {})\n", js.exit_status);
  } else {
    fmt::print("pdf.js: laid out {} pages in {:.3f} s; ratio {:.2f}\n", pages, seconds,
               seconds > 0 ? best / seconds : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
