// A batch of 2,000 moves and 2,000 recolourings of the rectangles of a
// 100-page file (20 on each page) through the engine, committed and
// written, beside a `mutool run` script that moves and recolours as many
// with setRect and setColor, updates each appearance and saves
// incrementally (its start taken out); then a batch of 200 deletions, two
// on each page, beside a script that deletes as many. Prints the times and
// the ratios.
// The script holds each page while it edits its comments: mutool 1.21
// frees a page nobody holds at its next collection, and the annotations
// read from it then fail ("container and item belong to different
// documents") or crash.
#include "blank_pages.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int pages = 100;
constexpr int per_page = 20;

annot::CommentRecord rectangle(int page, int k) {
  annot::CommentRecord r;
  r.kind = annot::CommentKind::Rectangle;
  r.page = static_cast<std::uint64_t>(page);
  const double y = 760 - 36 * k;
  r.rect = {50, y - 30, 300, y};
  return r;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-comment-edits", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-comment-edits");
  if (!folder) return 1;
  const std::string blank = bench::blank_pages_file(pages);
  std::vector<engine::EditAction> creation;
  std::vector<engine::EditAction> edits;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) {
      creation.push_back(engine::AddComment{rectangle(p, k)});
      const auto page = static_cast<std::uint64_t>(p);
      const auto index = static_cast<std::uint64_t>(k);
      edits.push_back(engine::MoveComment{page, index, 10, -5});
      annot::CommentStyle style;
      style.colour = std::array<double, 3>{0, 0.4, 1};
      edits.push_back(engine::SetLineEndings{page, index, style});
    }
  }
  // The file with the rectangles, made once.
  engine::EngineSession maker = engine::session_new();
  engine::set_scripts_off(maker, true);
  auto made_id = engine::open_for_editing(maker, "pages.pdf", std::make_shared<const pdf::ByteBuffer>(blank.begin(), blank.end()));
  if (!made_id || !engine::apply_batch_with_history(maker, *made_id, engine::RunBatch("Add", creation))) {
    fmt::print(stderr, "bench-comment-edits: the rectangles could not be made\n");
    return 1;
  }
  const pdf::SharedBuffer bytes = (*engine::find_document(maker, *made_id))->committed_bytes;
  const std::filesystem::path in = *folder / "rectangles.pdf";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                            static_cast<std::streamsize>(bytes->size()));
  std::string failure;
  std::size_t written = 0;
  const auto time_ours = [&](const std::vector<engine::EditAction>& batch) {
    return peer_timing::best_of([&] {
      engine::EngineSession session = engine::session_new();
      engine::set_scripts_off(session, true);
      auto id = engine::open_for_editing(session, "rectangles.pdf", bytes);
      if (!id) {
        failure = "the file could not be opened";
        return;
      }
      auto applied = engine::apply_batch_with_history(session, *id, engine::RunBatch("Edit comments", batch));
      if (!applied) {
        failure = applied.error().text();
        return;
      }
      written = (*engine::find_document(session, *id))->committed_bytes->size() - bytes->size();
    });
  };
  const double ours = time_ours(edits);
  const std::filesystem::path script = *folder / "edits.js";
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  var annots = page.getAnnotations();\n"
      "  for (var k = 0; k < annots.length; ++k) {{\n"
      "    var a = annots[k];\n"
      "    var r = a.getRect();\n"
      "    a.setRect([r[0] + 10, r[1] + 5, r[2] + 10, r[3] + 5]);\n"
      "    a.setColor([0, 0.4, 1]);\n"
      "    a.update();\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages);
  const std::filesystem::path tiny = *folder / "tiny.js";
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  const std::string out = (*folder / "out.pdf").string();
  const double mutool = peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                               {"mutool", "run", tiny.string(), in.string(), out});
  // Two deletions on every page: replies may sit on any page, which the
  // run reads once for all of them.
  std::vector<engine::EditAction> deletions;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < 2; ++k) deletions.push_back(engine::DeleteComment{static_cast<std::uint64_t>(p), 0});
  }
  const double ours_deleting = time_ours(deletions);
  const std::filesystem::path deleting = *folder / "deletions.js";
  std::ofstream(deleting) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  var annots = page.getAnnotations();\n"
      "  page.deleteAnnotation(annots[0]);\n"
      "  page.deleteAnnotation(annots[1]);\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages);
  const double mutool_deleting = peer_timing::peer_time({"mutool", "run", deleting.string(), in.string(), out},
                                                        {"mutool", "run", tiny.string(), in.string(), out});
  fmt::print("{:<36} {:>10} {:>10} {:>7}\n", "edits", "ours s", "mutool s", "ratio");
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n",
             fmt::format("{} moves, {} recolourings", edits.size() / 2, edits.size() / 2), ours, mutool,
             mutool > 0 ? ours / mutool : 0.0);
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} deletions", deletions.size()), ours_deleting,
             mutool_deleting, mutool_deleting > 0 ? ours_deleting / mutool_deleting : 0.0);
  std::filesystem::remove_all(*folder);
  if (!failure.empty() || written == 0) {
    fmt::print(stderr, "bench-comment-edits: {}\n", failure.empty() ? "nothing was written" : failure);
    return 1;
  }
  return 0;
}
