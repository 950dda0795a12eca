// What the annotation benches share: blank pages annotated in one batch
// through the engine, committed and written, beside `mutool run` adding as
// many annotations to every page through MuPDF's JavaScript API and saving
// incrementally, with the open-and-save of a script that adds nothing taken
// out; and the row that sets both timings side by side.
#pragma once

#include "blank_pages.hpp"
#include "engine_edit.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

// Seconds `mutool run` takes to add `per_page` annotations to each of the
// first `pages` pages of `in`. `make` is the script's code for annotation k
// of the page in `page`, at the height `y` of its row: it leaves the new
// annotation in `a`, which then gets its author and its appearance.
inline double mutool_annotation_time(const std::filesystem::path& folder, const std::filesystem::path& in,
                                     std::string_view make, int pages, int per_page) {
  const std::filesystem::path script = folder / "annotations.js";
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  for (var k = 0; k < {1}; ++k) {{\n"
      "    var y = 792 - (760 - 36 * k);\n"
      "    var a;\n"
      "{2}"
      "    a.setAuthor('Ana');\n"
      "    a.update();\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages, per_page, make);
  const std::filesystem::path tiny = folder / "tiny.js";
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  const std::string out = (folder / "out.pdf").string();
  return peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                {"mutool", "run", tiny.string(), in.string(), out});
}

// The bench's table: a heading naming what was made, then both times and their ratio.
inline void print_annotation_row(std::string_view what, std::size_t made, int pages, double ours, double mutool) {
  fmt::print("{:<28} {:>10} {:>10} {:>7}\n", what, "ours s", "mutool s", "ratio");
  fmt::print("{:<28} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} on {} pages", made, pages), ours, mutool,
             mutool > 0 ? ours / mutool : 0.0);
}

// The whole bench on `pages` blank pages: `actions` as one batch named
// `batch` through the engine, best of its rounds, then the peer with `make`
// (see mutool_annotation_time); prints the row under `what`. Answers main's
// exit status: 0, also when mutool is missing (the bench says so), 1 when
// the engine wrote nothing.
inline int run_annotation_bench(const char* name, std::string_view what, const char* batch,
                                const std::vector<varnosta::engine::EditAction>& actions, std::string_view make,
                                int pages, int per_page) {
  if (!peer_timing::have_programs(name, {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder(name);
  if (!folder) return 1;
  const std::string file = blank_pages_file(pages);
  const std::filesystem::path in = *folder / "pages.pdf";
  std::ofstream(in, std::ios::binary) << file;
  const auto bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end());
  std::string failure;
  std::size_t written = 0;
  const double ours = peer_timing::best_of(
      [&] { written = engine_edit_size(bytes, varnosta::engine::RunBatch(batch, actions), failure); });
  const double mutool = mutool_annotation_time(*folder, in, make, pages, per_page);
  print_annotation_row(what, actions.size(), pages, ours, mutool);
  std::filesystem::remove_all(*folder);
  if (!failure.empty() || written == 0) {
    fmt::print(stderr, "{}: {}\n", name, failure.empty() ? "nothing was written" : failure);
    return 1;
  }
  return 0;
}

}  // namespace bench
