// 2,000 comments (sticky notes, highlights, rectangles and drawings, 20 on
// each of 100 pages) made in one batch through the engine, committed and
// written, beside a `mutool run` script that creates as many annotations
// with the same geometry, updates each one's appearance and saves
// incrementally (its start taken out). Prints both times and the ratio.
#include "blank_pages.hpp"
#include "engine_edit.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int pages = 100;
constexpr int per_page = 20;

// The k-th comment of a page, in rows down the page: a note, a highlight,
// a rectangle or a drawing, in turn.
annot::CommentRecord comment(int page, int k) {
  annot::CommentRecord r;
  r.page = static_cast<std::uint64_t>(page);
  const double y = 760 - 36 * k;
  r.contents = fmt::format("Comment {} of page {}", k, page + 1);
  r.author = "Ana";
  switch (k % 4) {
    case 0:
      r.kind = annot::CommentKind::Note;
      r.points = {{50, y}};
      break;
    case 1:
      r.kind = annot::CommentKind::TextMarkup;
      r.quads = {{50, y, 300, y, 50, y - 12, 300, y - 12}};
      break;
    case 2:
      r.kind = annot::CommentKind::Rectangle;
      r.rect = {50, y - 30, 300, y};
      break;
    default:
      r.kind = annot::CommentKind::Pencil;
      r.strokes = {{{50, y - 20}, {120, y}, {190, y - 20}, {260, y}}};
      break;
  }
  return r;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-comment-creation", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-comment-creation");
  if (!folder) return 1;
  const std::string file = bench::blank_pages_file(pages);
  const std::filesystem::path in = *folder / "pages.pdf";
  std::ofstream(in, std::ios::binary) << file;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
  std::vector<engine::EditAction> actions;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) actions.push_back(engine::AddComment{comment(p, k)});
  }
  std::string failure;
  std::size_t written = 0;
  const double ours = peer_timing::best_of(
      [&] { written = bench::engine_edit_size(bytes, engine::RunBatch("Add comments", actions), failure); });
  const std::filesystem::path script = *folder / "comments.js";
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  for (var k = 0; k < {1}; ++k) {{\n"
      "    var y = 792 - (760 - 36 * k);\n"
      "    var a;\n"
      "    if (k % 4 == 0) {{ a = page.createAnnotation('Text'); a.setRect([50, y, 70, y + 20]); }}\n"
      "    else if (k % 4 == 1) {{ a = page.createAnnotation('Highlight');\n"
      "      a.setQuadPoints([[50, y, 300, y, 50, y + 12, 300, y + 12]]); }}\n"
      "    else if (k % 4 == 2) {{ a = page.createAnnotation('Square'); a.setRect([50, y, 300, y + 30]); }}\n"
      "    else {{ a = page.createAnnotation('Ink');\n"
      "      a.setInkList([[[50, y + 20], [120, y], [190, y + 20], [260, y]]]); }}\n"
      "    a.setContents('Comment ' + k + ' of page ' + (p + 1));\n"
      "    a.setAuthor('Ana');\n"
      "    a.update();\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages, per_page);
  const std::filesystem::path tiny = *folder / "tiny.js";
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  const std::string out = (*folder / "out.pdf").string();
  const double mutool = peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                               {"mutool", "run", tiny.string(), in.string(), out});
  fmt::print("{:<28} {:>10} {:>10} {:>7}\n", "comments", "ours s", "mutool s", "ratio");
  fmt::print("{:<28} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} on {} pages", actions.size(), pages), ours,
             mutool, mutool > 0 ? ours / mutool : 0.0);
  std::filesystem::remove_all(*folder);
  if (!failure.empty() || written == 0) {
    fmt::print(stderr, "bench-comment-creation: {}\n", failure.empty() ? "nothing was written" : failure);
    return 1;
  }
  return 0;
}
