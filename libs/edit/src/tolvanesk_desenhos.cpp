// The drawings of a page and their moves; path operands of moved drawings,
// and the paths of printer marks.
#include "edit/drawings.hpp"
#include "edit/page_mark_helpers.hpp"

#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/text_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {

namespace {

// Walks a page's content operations to find its drawings, then lists them, moves them by rewriting
// their path operands, or deletes them by blanking their operations. One scan serves all three: it
// tracks the matrix and line width through the graphics state, gathers path operations until a
// painting operator ends them, and records their indices with a bounding box. Edits scan afresh,
// turn the selected indices into byte range replacements and hand them over in one call at the
// end. The last functions write circle and cross paths as content text and need no page.
EditError refused(std::string_view text) { return EditError::with_message(std::string(text)); }

// Besides the operators that fill or stroke, this accepts n, which ends a path without painting,
// so the scan closes a path there too.
bool is_painting(std::string_view op) {
  return op == "B" || op == "F" || op == "S" || op == "b" || op == "f" || op == "s" || op == "B*" || op == "b*" ||
         op == "f*" || op == "n";
}

// The path being built between its first construction operation and its painting operator.
// Operations are indices into the scanned page, and points are in the path's own space, before the
// matrix. One unreadable operand makes the whole path unusable, because a path must not be moved
// in part.
struct PendingPath {
  std::vector<std::uint64_t> operations;
  std::vector<std::pair<double, double>> points;
  bool clip = false;
  bool unusable = false;
  void clear() { *this = PendingPath{}; }
};

// The path's points read from one construction operation; none when its
// numbers can't be read.
std::optional<std::vector<std::pair<double, double>>> path_points(const content::ContentOperation& operation) {
  const std::string_view op = operation.op;
  const std::span<const pdf::CosObject> operands = operation.operands;
  std::vector<std::pair<double, double>> points;
  if (op == "m" || op == "l") {
    const auto p = content::read_trailing_number_pair(operands);
    if (!p) return std::nullopt;
    points.push_back(*p);
  } else if (op == "c") {
    // The matrix type serves only as a carrier for six numbers: 1 2 3 4 5 6 c gives the points
    // (1,2), (3,4) and (5,6). Control points are kept, since a Bezier curve stays within their
    // hull.
    const auto m = content::last_operands_as_matrix(operands);
    if (!m) return std::nullopt;
    points = {{m->a, m->b}, {m->c, m->d}, {m->e, m->f}};
  } else if (op == "v" || op == "y") {
    const auto r = content::last_operands_as_rect(operands);
    if (!r) return std::nullopt;
    points = {{(*r)[0], (*r)[1]}, {(*r)[2], (*r)[3]}};
  } else if (op == "re") {
    const auto r = content::last_operands_as_rect(operands);
    if (!r) return std::nullopt;
    // The operands hold a corner and a size, so the second point is a sum: 10 20 30 5 re gives
    // (10,20) and (40,25). These points suit the bounding box only and can't be written back as
    // operands, which is why move_drawings handles re separately.
    points = {{(*r)[0], (*r)[1]}, {(*r)[0] + (*r)[2], (*r)[1] + (*r)[3]}};
  }
  return points;
}

bool is_construction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "h";
}

}  // namespace

std::array<pdf::CosObject, 4> operands_from_numbers(double a, double b, double c, double d) {
  return {content::number_operand(a), content::number_operand(b), content::number_operand(c),
          content::number_operand(d)};
}

// Makes a single pass in content order. The result holds both the operations and the drawings that
// index into them, so the two must be used together and become stale once the page content is
// replaced.
std::expected<PageDrawingScan, EditError> scan_page_drawings(const pdf::CosDocument& document,
                                                             std::uint64_t page_index) {
  auto read = read_intact_page_for_edit(document, page_index, "move its drawings");
  if (!read) return std::unexpected(std::move(read.error()));
  PageDrawingScan scan{std::move(*read), {}};
  const auto& ops = scan.content.operations;
  const auto& part_ends = scan.content.joined.part_ends;
  if (ops.size() > drawing_operation_limit) {
    return std::unexpected(refused("this page has too many content operations to move its drawings"));
  }
  content::Matrix matrix;
  double line_width = 1.0;
  std::vector<std::pair<content::Matrix, double>> saved;
  bool in_text = false;
  PendingPath path;
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    const content::ContentOperation& operation = ops[i];
    const std::string_view op = operation.op;
    if (is_construction(op) && !in_text) {
      path.operations.push_back(i);
      if (auto points = path_points(operation)) {
        path.points.insert(path.points.end(), points->begin(), points->end());
      } else {
        path.unusable = true;
      }
      continue;
    }
    // The clip operator stands between construction and painting, so it only sets a flag and must
    // not reach the clear below, which would drop the path.
    if (op == "W" || op == "W*") {
      path.clip = true;
      continue;
    }
    if (is_painting(op)) {
      const bool paints = op != "n";
      const bool same_stream =
          !path.operations.empty() &&
          content::content_part_index(part_ends, ops[path.operations.front()].start) ==
              content::content_part_index(part_ends, operation.end > 0 ? operation.end - 1 : 0);
      // A path ended by n is listed only if it sets a clip, and then counts as neither stroked nor
      // filled. Once the drawing limit is reached, further paths are left out without an error.
      if ((paints || path.clip) && !path.unusable && !path.operations.empty() && !in_text &&
          scan.drawings.size() < drawing_limit && same_stream) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The box starts inside out, so the first point sets all sides. A path with no points,
        // such as a lone h, leaves it that way and fails the validity test below.
        content::Rect box{inf, inf, -inf, -inf};
        for (const auto& [x, y] : path.points) {
          const double px = matrix.a * x + matrix.c * y + matrix.e;
          const double py = matrix.b * x + matrix.d * y + matrix.f;
          if (!std::isnan(px)) {
            box.x0 = std::min(box.x0, px);
            box.x1 = std::max(box.x1, px);
          }
          if (!std::isnan(py)) {
            box.y0 = std::min(box.y0, py);
            box.y1 = std::max(box.y1, py);
          }
        }
        const bool stroked = op == "B" || op == "S" || op == "b" || op == "s" || op == "B*" || op == "b*";
        const bool filled = op == "B" || op == "F" || op == "b" || op == "f" || op == "B*" || op == "b*" || op == "f*";
        if (stroked) {
          // Half the line width lies outside the path, scaled by the square root of the matrix's
          // area factor. With width 2 and a scale of 3 both ways, the determinant is 9 and the box
          // grows by 0.5 * 2 * 3 = 3. The floor of 0.25 gives a zero width line a box with some
          // extent.
          const double grow =
              std::max(0.25, 0.5 * line_width * std::sqrt(std::fabs(matrix.a * matrix.d - matrix.b * matrix.c)));
          box = {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
        }
        bool valid = box.x0 <= box.x1 && box.y0 <= box.y1;
        for (double v : {box.x0, box.y0, box.x1, box.y1}) valid = valid && std::isfinite(v) && std::fabs(v) <= 1e9;
        if (valid) {
          scan.drawings.push_back({std::move(path.operations), box, stroked, filled, path.clip, matrix, i});
        }
      }
      path.clear();
      continue;
    }
    // Any other operator drops an unfinished path, so a drawing's operations are never mixed with
    // state changes and one matrix holds for all of them.
    path.clear();
    if (op == "q") {
      if (saved.size() >= drawing_nesting_limit) {
        return std::unexpected(refused("the page graphics state is nested too deeply"));
      }
      saved.emplace_back(matrix, line_width);
    } else if (op == "Q") {
      // A Q without a matching q is ignored and the current state stays.
      if (!saved.empty()) {
        std::tie(matrix, line_width) = saved.back();
        saved.pop_back();
      }
    } else if (op == "w") {
      if (!operation.operands.empty()) {
        const auto w = content::operand_number(operation.operands.front());
        // An unreadable, infinite or negative width keeps the former one.
        if (w && std::isfinite(*w) && *w >= 0) line_width = *w;
      }
    } else if (op == "BT") {
      in_text = true;
    } else if (op == "ET") {
      in_text = false;
    } else if (op == "cm") {
      if (const auto m = content::last_operands_as_matrix(operation.operands)) {
        // The new matrix is combined in front of the current one, so coordinates pass through the
        // innermost cm first.
        matrix = content::concat_matrix(*m, matrix);
      }
    }
  }
  return scan;
}

std::expected<PageDrawingScan, EditError> scan_for_drawing_edit(
    const pdf::CosDocument& document, std::uint64_t page_index,
    std::span<const std::uint64_t> selection, std::string_view noun) {
  // A drawing chosen twice is refused before the page is read.
  if (auto once = check_selection(selection, std::numeric_limits<std::size_t>::max(), noun);
      !once) {
    return std::unexpected(std::move(once.error()));
  }
  auto scan = scan_page_drawings(document, page_index);
  if (!scan) return std::unexpected(std::move(scan.error()));
  // The real count is known only after the scan. Callers index the drawings with the selection
  // unchecked, so they rely on this second test.
  if (auto checked = check_selection(selection, scan->drawings.size(), noun); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return scan;
}

// A drawing's position in this list is the index that move_drawings and delete_drawings take, as
// they run the same scan. After an edit the list must be read again, since deleting shifts later
// positions.
std::expected<std::vector<DrawingSummary>, EditError> list_page_drawings(const pdf::CosDocument& document,
                                                                         std::uint64_t page_index) {
  auto scan = scan_page_drawings(document, page_index);
  if (!scan) return std::unexpected(scan.error());
  std::vector<DrawingSummary> out;
  out.reserve(scan->drawings.size());
  for (const PageDrawing& d : scan->drawings) out.push_back({d.bounding_box, d.stroked, d.filled, d.clipping});
  return out;
}

std::expected<void, EditError> move_drawings(pdf::CosDocument& document, std::uint64_t page_index,
                                             std::span<const std::uint64_t> selection, double dx, double dy) {
  if (selection.empty()) return {};
  if (auto checked = check_move(dx, dy); !checked) return checked;
  auto scan = scan_for_drawing_edit(document, page_index, selection, "drawing");
  if (!scan) return std::unexpected(std::move(scan.error()));
  const auto& ops = scan->content.operations;
  // Offsets refer to the content as scanned, so replacements are gathered and applied together. An
  // error on any drawing returns before the document is touched.
  std::vector<ContentReplacement> replacements;
  for (const std::uint64_t index : selection) {
    const PageDrawing& drawing = scan->drawings[index];
    // Operands are in the drawing's own space, so the page offset is converted through its matrix.
    // Under a scale of 2, adding 5 to an operand shows as 10 on the page.
    const auto offset = offset_in_space(drawing.matrix, dx, dy, "drawing");
    if (!offset) return std::unexpected(std::move(offset.error()));
    const auto [ux, uy] = *offset;
    for (const std::uint64_t at : drawing.operation_indices) {
      if (at >= ops.size()) return std::unexpected(refused("a drawing operator is missing"));
      const content::ContentOperation& operation = ops[at];
      const std::string_view op = operation.op;
      std::vector<pdf::CosObject> operands;
      if (op == "re") {
        const auto r = content::last_operands_as_rect(operation.operands);
        if (!r) continue;
        // Only the corner moves. Width and height are lengths and stay as they are.
        const auto moved = operands_from_numbers((*r)[0] + ux, (*r)[1] + uy, (*r)[2], (*r)[3]);
        operands.assign(moved.begin(), moved.end());
      } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y") {
        const auto points = path_points(operation);
        if (!points) continue;
        std::vector<double> numbers;
        for (const auto& [x, y] : *points) {
          numbers.push_back(x);
          numbers.push_back(y);
        }
        operands = offset_point_operands(numbers, ux, uy);
      } else {
        // What remains is h, which has no operands to shift.
        continue;
      }
      replacements.push_back(text_replacement(
          operation.start, operation.end,
          written_operation(content::new_content_operation(op, std::move(operands)))));
    }
  }
  return replace_page_content(document, scan->content, std::move(replacements));
}

std::expected<void, EditError> delete_drawings(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::span<const std::uint64_t> selection) {
  if (selection.empty()) return {};
  auto scan = scan_for_drawing_edit(document, page_index, selection, "drawing");
  if (!scan) return std::unexpected(std::move(scan.error()));
  const auto& ops = scan->content.operations;
  std::vector<ContentReplacement> replacements;
  for (const std::uint64_t index : selection) {
    const PageDrawing& drawing = scan->drawings[index];
    if (drawing.paint_index >= ops.size()) return std::unexpected(refused("a drawing operator is missing"));
    // A clip the path also sets still holds for what is drawn after it:
    // only the painting becomes a path end.
    if (drawing.clipping) {
      const content::ContentOperation& paint = ops[drawing.paint_index];
      // The path and its clip operator stay, and f, for example, becomes n. A drawing already
      // ended by n needs no replacement, so deleting it leaves its clip in force.
      if (paint.op != "n") replacements.push_back({paint.start, paint.end, pdf::ByteBuffer{'n'}});
      continue;
    }
    // Without a clip, the construction operations and the painting operator are blanked together.
    // Leaving either would give a path without an end or a painting operator without a path.
    for (const std::uint64_t at : drawing.operation_indices) {
      if (at >= ops.size()) return std::unexpected(refused("a drawing operator is missing"));
      replacements.push_back({ops[at].start, ops[at].end, {}});
    }
    replacements.push_back({ops[drawing.paint_index].start, ops[drawing.paint_index].end, {}});
  }
  return replace_page_content(document, scan->content, std::move(replacements));
}

// Numbers alternate x and y from the first one, so even positions take dx and odd ones dy: 1 2 3 4
// with an offset of (10, 20) becomes 11 22 13 24.
std::vector<pdf::CosObject> offset_point_operands(std::span<const double> numbers, double dx, double dy) {
  std::vector<pdf::CosObject> out;
  out.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    out.push_back(content::number_operand(numbers[i] + (i % 2 == 0 ? dx : dy)));
  }
  return out;
}

void append_stroked_line(std::string& out, double x0, double y0, double x1, double y1) {
  out += fmt::format("{} {} m {} {} l S\n", format_content_number(x0), format_content_number(y0),
                     format_content_number(x1), format_content_number(y1));
}

// Appends a circle of radius r around (x, y) and a cross through its centre. The circle is four
// Bezier curves, and k is the distance of the control points from the ends of each quarter; about
// 0.5523 * r comes close to a true circle, so 5.523 for r = 10. No colour or width is written, so
// the strokes use the graphics state in force.
void printer_mark_paths(double r, double k, std::string& out, double x, double y) {
  const auto n = [](double v) { return format_content_number(v); };
  const auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    return fmt::format(" {} {} {} {} {} {} c", n(x1), n(y1), n(x2), n(y2), n(x3), n(y3));
  };
  out += fmt::format("{} {} m", n(x + r), n(y));
  out += curve(x + r, y + k, x + k, y + r, x, y + r);
  out += curve(x - k, y + r, x - r, y + k, x - r, y);
  out += curve(x - r, y - k, x - k, y - r, x, y - r);
  out += curve(x + k, y - r, x + r, y - k, x + r, y);
  out += " S\n";
  // The cross reaches past the circle on each side: with r = 10 its arms end 16 from the centre.
  append_stroked_line(out, x - 1.6 * r, y, x + 1.6 * r, y);
  append_stroked_line(out, x, y - 1.6 * r, x, y + 1.6 * r);
}

}  // namespace varnosta::edit
