// Opening a dynamic XFA form for editing, which lays it out, writes the
// pages and saves them, beside pdf.js laying the same file out for its XFA
// view (the viewer a Linux user has for dynamic forms): generated forms of
// 10, 100 and 500 pages, rows of one text field each under a repeating
// subform. Our side runs in a child of its own for its peak memory; pdf.js
// reports its own time from getDocument to the laid-out pages, so node's
// start is left out. Prints both times, the ratio and both peaks.
#include "bench_support.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Size {
  int pages;
  int rows;
  double row_height;  // in a 720 pt content area
};

std::shared_ptr<const varnosta::pdf::ByteBuffer> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const varnosta::pdf::ByteBuffer>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>());
}

struct Opened {
  double seconds = 0;
  std::uint64_t bytes = 0;
};

}  // namespace

int main() {
  namespace engine = varnosta::engine;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench-xfa-open-layout-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string source = TOLVANESK_SOURCE_DIR;
  const std::string web = source + "/web/node_modules";
  const bool have_pdfjs = std::filesystem::exists(web + "/pdfjs-dist");
  const std::string script = (dir / "layout.mjs").string();
  std::ofstream(script) << bench::pdfjs_xfa_layout_script;
  if (!have_pdfjs) fmt::print("pdf.js: not measured (no {}/pdfjs-dist)\n", web);

  // 33 rows of 21.6 pt fill a page; the repeat stops at 1,000 rows, so the
  // larger forms take taller rows.
  for (const Size& size : {Size{10, 330, 21.6}, Size{100, 1000, 72}, Size{500, 1000, 359}}) {
    const auto xdp = dir / "form.xdp";
    const auto pdf = dir / "form.pdf";
    std::ofstream(xdp, std::ios::binary) << bench::xfa_rows_xdp(size.rows, size.row_height, false);
    const bench::ProgramRun made = bench::run_program(
        {"/usr/bin/python3", source + "/tools/varnosta-xfa/tests/xfa_pdf.py", xdp.string(), pdf.string()}, 300);
    if (made.exit_status != 0) {
      fmt::print("not measured: the form could not be made (python3-pikepdf)\n");
      return 1;
    }
    const auto bytes = read_bytes(pdf);
    const bench::ChildRun ours = bench::run_in_child(600, [&bytes]() -> std::string {
      const bench::Clock::time_point start = bench::Clock::now();
      engine::EngineSession session = engine::session_new();
      engine::set_scripts_off(session, true);
      auto id = engine::open_for_editing(session, "form.pdf", bytes);
      if (!id) return {};
      auto document = engine::find_document(session, *id);
      if (!document) return {};
      return bench::value_bytes(Opened{bench::seconds_since(start), (*document)->committed_bytes->size()});
    });
    const std::optional<Opened> opened = bench::value_from<Opened>(ours.output);
    if (!ours.ran || !opened) {
      fmt::print("{} pages: the form did not open{}\n", size.pages, ours.timed_out ? " (time limit)" : "");
      continue;
    }
    fmt::print("{} pages ({} rows): opened for editing in {:.3f} s, {} bytes, peak {} MiB\n", size.pages, size.rows,
               opened->seconds, opened->bytes, ours.max_rss_kib / 1024);
    if (!have_pdfjs) continue;
    const std::string output = (dir / "pdfjs.txt").string();
    const bench::ProgramRun js = bench::run_program({web + "/.bin/node", script, pdf.string(), web}, 600, output);
    std::ifstream result(output);
    int pages = 0;
    double seconds = 0;
    if (js.exit_status != 0 || !(result >> pages >> seconds)) {
      fmt::print("{} pages: pdf.js not measured (node exited with status {})\n", size.pages, js.exit_status);
      continue;
    }
    fmt::print("{} pages: pdf.js laid out {} pages in {:.3f} s, peak {} MiB; ratio {:.2f}\n", size.pages, pages,
               seconds, js.max_rss_kib / 1024, seconds > 0 ? opened->seconds / seconds : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
