/*
 * Places text runs and lines in page geometry and does the small jobs around that: number
 * formatting, copying content operations and classing characters. A run becomes a frame of
 * distances along and across its own baseline; a reference stores that frame, and the continuation
 * tests measure another run against it, so rotated and vertical text takes the same path as level
 * text. Functions that take line indices skip those past the end of the lines. Nothing is kept
 * between calls.
 */
#include "edit/text_geometry.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/shaped_type3.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {

// Projects the baseline onto the writing direction and its normal. For text turned a quarter left,
// cos is 0 and sin is 1, so along is y and across is -x. The run's state must not be null.
BaselineFrame baseline_frame(const TextRun& run) {
  const content::Matrix m = content::concat_matrix(run.text_matrix, run.state->ctm);
  double dx = m.a, dy = m.b;
  // Vertical writing follows the text space y axis, turned round when the advance is negative, so
  // that along still grows in reading order.
  if (run.state->writing_mode == 1) {
    const double sign = run.state->vertical_advance < 0 ? -1.0 : 1.0;
    dx = m.c * sign;
    dy = m.d * sign;
  }
  BaselineFrame f;
  const double len = std::hypot(dx, dy);
  // A collapsed or non-finite matrix has no direction; the frame then keeps its default cos and
  // sin instead of dividing by nearly zero.
  if (std::isfinite(len) && len > 1e-9) {
    f.cos = dx / len;
    f.sin = dy / len;
  }
  // The baseline array holds start y, start x, end x, end y, in that order.
  const double sy = run.baseline[0], sx = run.baseline[1], ex = run.baseline[2], ey = run.baseline[3];
  f.start_along = sx * f.cos + sy * f.sin;
  f.end_along = ex * f.cos + ey * f.sin;
  f.start_across = sy * f.cos - sx * f.sin;
  return f;
}

RunReference run_reference(const TextRun& run) {
  const BaselineFrame f = baseline_frame(run);
  RunReference r;
  r.cos = f.cos;
  r.sin = f.sin;
  r.start_across = f.start_across;
  r.start_along = f.start_along;
  r.end_along = f.end_along;
  r.code_count = run.code_count;
  r.size = std::max(run.font_size, 1.0);
  // std::max returns its first argument when that is NaN, so the floor of 1 above does not catch
  // it. The size must be a number because the tolerances are multiples of it.
  if (std::isnan(run.font_size)) r.size = 1.0;
  r.writing_mode = run.state->writing_mode;
  return r;
}

namespace {

// The run's baseline goes the reference's way, in its writing mode, at
// its height within a third of its size.
bool on_reference_baseline(const RunReference& previous, const TextRun& next, const BaselineFrame& f) {
  // Cosine and sine are both compared, since either alone would accept a mirrored direction. A NaN
  // makes the comparison false and so parts the runs.
  return std::abs(f.cos - previous.cos) < 0.001 && std::abs(f.sin - previous.sin) < 0.001 &&
         next.state->writing_mode == previous.writing_mode &&
         std::abs(f.start_across - previous.start_across) < 0.3 * previous.size;
}

}  // namespace

// The gap runs from the reference's end to the next run's start, negative when they overlap. With
// size 10 and a factor of 0.5, gaps between -10 and 5 continue. The gap is filled in even when the
// answer is no, which pair_gap relies on.
Continuation continues_baseline(const RunReference& previous, const TextRun& next, double gap_factor) {
  const BaselineFrame f = baseline_frame(next);
  Continuation c;
  c.gap = f.start_along - previous.end_along;
  const double size = previous.size;
  c.continues = on_reference_baseline(previous, next, f) && c.gap > -size && c.gap < gap_factor * size;
  return c;
}

// The mirrored case: the next run stands before the reference and ends near its start. Overlap is
// held tighter here, to 1.5 for size 10, and the run must also start earlier.
Continuation precedes_on_baseline(const RunReference& previous, const TextRun& next, double gap_factor) {
  const BaselineFrame f = baseline_frame(next);
  Continuation c;
  c.gap = previous.start_along - f.end_along;
  const double size = previous.size;
  c.continues = on_reference_baseline(previous, next, f) && f.start_along < previous.start_along &&
                c.gap > -0.15 * size && c.gap < gap_factor * size;
  return c;
}

std::optional<double> pair_gap(std::span<const TextRun> runs) {
  if (runs.size() != 2 || base::is_blank(runs[0].text) || base::is_blank(runs[1].text)) return std::nullopt;
  // The factor of 0 does not matter because only the gap is read. A value here therefore does not
  // mean that the two runs share a baseline.
  return continues_baseline(run_reference(runs[0]), runs[1], 0).gap;
}

// The pair sorts by content part first, then by the smallest operation, which is searched for
// rather than taken from the front. A line without operations gets 0.
std::pair<std::uint64_t, std::uint64_t> line_start_position(const TextLine& line) {
  std::uint64_t smallest = 0;
  if (!line.operations.empty()) smallest = *std::min_element(line.operations.begin(), line.operations.end());
  return {line.content_part, smallest};
}

// A NaN left edge is skipped, as it would otherwise stick as the minimum. No usable line gives
// nullopt.
std::optional<double> lines_min_left(std::span<const std::uint64_t> indices, std::span<const TextLine> lines) {
  std::optional<double> out;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const double x = lines[i].page_box[0];
    if (std::isnan(x)) continue;
    if (!out || x < *out) out = x;
  }
  return out;
}

// Order and duplicates are kept, but skipped indices leave no placeholder, so positions in the
// result may not match those in the indices.
std::vector<Box> line_page_boxes(std::span<const std::uint64_t> indices, std::span<const TextLine> lines) {
  std::vector<Box> out;
  for (std::uint64_t i : indices) {
    if (i < lines.size()) out.push_back(lines[i].page_box);
  }
  return out;
}

// Only the first listed operation of a line decides, not its smallest; a line that merely passes
// through one of the operations is left out.
std::vector<std::uint64_t> lines_starting_in(std::span<const TextLine> lines,
                                             const std::set<std::uint64_t>& operations) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].operations.empty()) continue;
    if (operations.contains(lines[i].operations.front())) out.push_back(i);
  }
  return out;
}

// Tests each corner of the rectangle against each edge of the quad. This needs a convex quad with
// its corners in order around the outline, in either turning direction; run_box_corners returns a
// different order.
bool rect_within_quad(const std::array<Point, 4>& quad, const Box& rect) {
  double area = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [x0, y0] = quad[i];
    const auto [x1, y1] = quad[(i + 1) % 4];
    if (!std::isfinite(x0) || !std::isfinite(y0)) return false;
    // The shoelace sum gives twice the signed area. Its sign tells which way the corners turn, and
    // so which sign of the cross product means inside.
    area += x0 * y1 - y0 * x1;
  }
  if (!std::isfinite(area) || std::abs(area) < 2.220446049250313e-16) return false;
  const double sign = area < 0 ? -1.0 : 1.0;
  const double w = rect[2] - rect[0];
  const double h = rect[3] - rect[1];
  // Each side is drawn in by half a percent, 0.5 for a width of 100, so that rounding on a shared
  // edge does not count as outside.
  const double x0 = rect[0] + w * 0.005, x1 = rect[2] - w * 0.005;
  const double y0 = rect[1] + h * 0.005, y1 = rect[3] - h * 0.005;
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& [px, py] : corners) {
    for (std::size_t i = 0; i < 4; ++i) {
      const auto [ax, ay] = quad[i];
      const auto [bx, by] = quad[(i + 1) % 4];
      const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
      // Written as a negation so that a NaN product also fails.
      if (!(cross * sign >= 0)) return false;
    }
  }
  return true;
}

// Accepts corners in any order. A box of 100 by 1 is a rule, also one of 100 by 0; 100 by 3 is too
// thick and 2 by 2 too short.
std::optional<Box> thin_rect_as_rule(const Box& r) {
  const Box n{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
  for (double v : n) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double w = n[2] - n[0], h = n[3] - n[1];
  if (std::min(w, h) <= 2 && std::max(w, h) > 2) return n;
  return std::nullopt;
}

std::string format_content_number(double value) { return fonts::short_decimal(value); }

std::string format_number_trimmed(double value) {
  // Infinity equals its own truncation and is formatted here; NaN equals nothing, so it reaches
  // the check for finite values below.
  if (value == std::trunc(value)) {
    std::string s = fmt::format("{:.0f}", value);
    return s;
  }
  if (!std::isfinite(value)) return fmt::format("{}", value);
  std::string s = fmt::format("{:.4f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros stop at the point, which goes last: 12.5 becomes 12.5000, then 12.5, while 3.00001
  // becomes 3.0000, then 3.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Operands and inline image entries go through the pdf clone functions. The start and end values
// stay those of the source, wherever the copy is placed.
content::ContentOperation clone_content_operation(const content::ContentOperation& operation) {
  content::ContentOperation copy;
  copy.op = operation.op;
  copy.operands = pdf::clone_objects(operation.operands);
  if (operation.inline_image) {
    copy.inline_image = content::InlineImage{pdf::clone_dict_entries(operation.inline_image->entries),
                                             operation.inline_image->data};
  }
  copy.start = operation.start;
  copy.end = operation.end;
  return copy;
}

// The operations must not be a view into the output vector, because reserving may move its storage
// and leave the view dangling.
void extend_operations_cloned(std::vector<content::ContentOperation>& out,
                              std::span<const content::ContentOperation> operations) {
  out.reserve(out.size() + operations.size());
  for (const auto& op : operations) out.push_back(clone_content_operation(op));
}

// The start value is a floor and the result when nothing is larger. The operation of the text
// object counts too, unlike in earliest_operation_index.
std::uint64_t last_operation_index(std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                                   std::uint64_t start) {
  std::uint64_t out = start;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    out = std::max(out, lines[i].text_object_operation);
    for (std::uint64_t op : lines[i].operations) out = std::max(out, op);
  }
  return out;
}

namespace {
// NaN means unknown here: it never replaces a number, and any number replaces it.
void unite_value(double& into, double v, bool lower) {
  if (std::isnan(v)) return;
  if (std::isnan(into) || (lower ? v < into : v > into)) into = v;
}
}  // namespace

std::optional<Box> lines_bounding_box(std::span<const std::uint64_t> indices, std::span<const TextLine> lines) {
  std::optional<Box> out;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const Box& b = lines[i].page_box;
    if (!out) {
      // The first box is taken whole, NaN sides included; later lines can still fill those in.
      out = b;
      continue;
    }
    unite_value((*out)[0], b[0], true);
    unite_value((*out)[1], b[1], true);
    unite_value((*out)[2], b[2], false);
    unite_value((*out)[3], b[3], false);
  }
  return out;
}

// Looks only at rows whose left edge lies within the tolerance of x. Negative infinity means that
// no row matched, so callers must expect it.
double line_right_extent(std::span<const std::vector<std::uint64_t>> rows, std::span<const TextLine> lines,
                         double x, double tolerance) {
  double best = -std::numeric_limits<double>::infinity();
  for (const auto& row : rows) {
    const auto box = lines_bounding_box(row, lines);
    if (!box) continue;
    if (std::abs((*box)[0] - x) < tolerance && !std::isnan((*box)[2])) best = std::max(best, (*box)[2]);
  }
  return best;
}

// Builds the box in text space, then maps it through the matrix. The corners come as top left, top
// right, bottom left, bottom right before the mapping.
std::array<Point, 4> run_box_corners(const content::Matrix& m, double rise, bool vertical, double font_size,
                                     const fonts::PdfFont* font, double half_width,
                                     std::pair<double, double> interval) {
  double x0, x1, top, bottom;
  if (!vertical) {
    x0 = interval.first;
    x1 = interval.second;
    // Without a font, size 10 and no rise give a top of 9 and a bottom of -2.5.
    const double ascent = font ? font->ascent : 0.9;
    const double descent = font ? font->descent : -0.25;
    bottom = rise + descent * font_size;
    top = rise + ascent * font_size;
  } else {
    // In vertical writing the interval runs along y with its top first, and the glyphs are centred
    // on the axis.
    x0 = -half_width;
    x1 = half_width;
    top = interval.first + rise;
    bottom = interval.second + rise;
  }
  auto t = [&](double x, double y) { return Point{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; };
  return {t(x0, top), t(x1, top), t(x0, bottom), t(x1, bottom)};
}

// Only objects that are references themselves count; arrays and dictionaries are not searched for
// more.
void collect_reference_ids(std::vector<pdf::CosObject> objects, std::set<pdf::CosObjectId>& ids) {
  for (const auto& o : objects) {
    if (const auto* r = o.as_reference()) ids.insert(*r);
  }
}

bool is_line_separator(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The ideographic space U+3000 is white space but is kept out here.
bool is_break_space(char32_t c) { return c != 0x3000 && base::is_white_space(c); }

// Answers for the first line with a positive, finite size, even if it is blank. Words are counted
// rather than spaces, so outer and doubled spaces add nothing: three words give two gaps.
std::optional<std::pair<double, std::uint64_t>> first_sized_line_gaps(std::span<const std::uint64_t> indices,
                                                                      std::span<const TextLine> lines) {
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const TextLine& line = lines[i];
    if (!(line.font_size > 0) || !std::isfinite(line.font_size)) continue;
    std::uint64_t words = 0;
    bool in_word = false;
    std::size_t pos = 0;
    while (pos < line.text.size()) {
      const char32_t c = base::decode_utf8_lossy(line.text, pos);
      const bool space = base::is_white_space(c);
      if (!space && !in_word) ++words;
      in_word = !space;
    }
    return std::pair{line.font_size, words > 1 ? words - 1 : 0};
  }
  return std::nullopt;
}

// Here the start value is a ceiling, returned when no operation is smaller.
std::uint64_t earliest_operation_index(std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                                       std::uint64_t start) {
  std::uint64_t out = start;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    for (std::uint64_t op : lines[i].operations) out = std::min(out, op);
  }
  return out;
}

}  // namespace varnosta::edit
