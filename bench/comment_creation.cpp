// 2,000 comments (sticky notes, highlights, rectangles and drawings, 20 on
// each of 100 pages) made in one batch through the engine, committed and
// written, beside a `mutool run` script that creates as many annotations
// with the same geometry, updates each one's appearance and saves
// incrementally (its start taken out). Prints both times and the ratio.
#include "mutool_annotations.hpp"

#include <fmt/format.h>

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
  std::vector<engine::EditAction> actions;
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) actions.push_back(engine::AddComment{comment(p, k)});
  }
  return bench::run_annotation_bench(
      "bench-comment-creation", "comments", "Add comments", actions,
      "    if (k % 4 == 0) { a = page.createAnnotation('Text'); a.setRect([50, y, 70, y + 20]); }\n"
      "    else if (k % 4 == 1) { a = page.createAnnotation('Highlight');\n"
      "      a.setQuadPoints([[50, y, 300, y, 50, y + 12, 300, y + 12]]); }\n"
      "    else if (k % 4 == 2) { a = page.createAnnotation('Square'); a.setRect([50, y, 300, y + "
      "30]); }\n"
      "    else { a = page.createAnnotation('Ink');\n"
      "      a.setInkList([[[50, y + 20], [120, y], [190, y + 20], [260, y]]]); }\n"
      "    a.setContents('Comment ' + k + ' of page ' + (p + 1));\n",
      pages, per_page);
}
