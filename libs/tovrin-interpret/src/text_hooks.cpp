/*
 * Tracks clips, marked content and painted graphics during text extraction. Push and pop calls
 * maintain a stack of clip boxes, the record functions reduce each painted item to a box, and
 * record_box tests it against clip and exclusions before widening one shared extent. Marked
 * content calls keep a depth counter that decides where skipping and replacement text end, so
 * begins and ends must be paired.
 */
#include "tovrin-interpret/text_hooks.hpp"

#include "tovrin-interpret/bezier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovrin::interpret {

TextDeviceHooks::TextDeviceHooks(const Rect& page_box, TextExtractionOptions options, bool collect_graphics)
    : clip_boxes_{page_box}, collect_(collect_graphics), options_(std::move(options)) {}

namespace {

Rect intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool is_finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void TextDeviceHooks::push_clip(const InterpPath& path, FillRule) {
  // Each entry is already intersected with the one below, so the top alone describes the full
  // clip. A path without bounds pushes a default box, keeping later pops matched.
  const Rect box = path_exact_bounds(path).value_or(Rect{});
  clip_boxes_.push_back(clip_boxes_.empty() ? box : intersect(box, clip_boxes_.back()));
}

void TextDeviceHooks::pop_clip() {
  if (!clip_boxes_.empty()) clip_boxes_.pop_back();
}

void TextDeviceHooks::record_path(const InterpPath& path, const Matrix& m) {
  if (!collect_) return;
  std::optional<Rect> box;
  for (const PathElement& e : path.elements) {
    // Curve control points count as well, so the box may be larger than the drawn curve.
    // Non-finite points are skipped one by one.
    for (std::size_t k = 0; k < path_element_points(e.verb); ++k) {
      const Point p = m.apply(e.points[k]);
      if (!is_finite(p)) continue;
      if (!box) {
        box = Rect{p.x, p.y, p.x, p.y};
      } else {
        box = Rect{std::min(box->x0, p.x), std::min(box->y0, p.y), std::max(box->x1, p.x), std::max(box->y1, p.y)};
      }
    }
  }
  if (box) record_box(*box, m, false);
}

void TextDeviceHooks::record_rect(const Rect& rect, const Matrix& m) { record_path(rect_to_path(rect), m); }

void TextDeviceHooks::record_image(const Matrix& m) {
  if (!collect_) return;
  // An image fills the unit square, so its mapped corners give its box. One non-finite corner
  // discards the whole image.
  const Point corners[4] = {m.apply({0, 0}), m.apply({1, 0}), m.apply({1, 1}), m.apply({0, 1})};
  Rect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& p : corners) {
    if (!is_finite(p)) return;
    box = Rect{std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
  }
  record_box(box, m, true);
}

void TextDeviceHooks::record_box(const Rect& box, const Matrix& m, bool image) {
  const Rect top = clip_boxes_.empty() ? box : clip_boxes_.back();
  const Rect visible = intersect(box, top);
  // Crossed edges mean no overlap with the clip; merely touching still counts as visible. The
  // extent below uses the unclipped box.
  if (!(visible.x0 <= visible.x1 && visible.y0 <= visible.y1)) {
    hidden_graphics_ = true;
    return;
  }
  if (skipping() || (image && options_.exclude_figures)) {
    excluded_graphics_ = true;
    return;
  }
  // The first accepted item fixes the direction, and later boxes are measured along it whatever
  // their own matrix says.
  if (!extent_) {
    GraphicsExtent e;
    const double length = std::hypot(m.a, m.b);
    if (length != 0 && std::isfinite(length)) {
      e.dir_x = m.a / length;
      e.dir_y = m.b / length;
    }
    const double ax = std::abs(e.dir_x);
    const double ay = std::abs(e.dir_y);
    // The quadrant is the nearest axis direction: (1, 0) gives 0, (0, 1) gives 1, (-1, 0) gives 2
    // and (0, -1) gives 3. Exact diagonals go to the x axis.
    e.quadrant = ax >= ay ? (e.dir_x >= 0 ? 0 : 2) : (e.dir_y > 0 ? 1 : 3);
    e.along_min = e.across_min = std::numeric_limits<double>::infinity();
    e.along_max = e.across_max = -std::numeric_limits<double>::infinity();
    extent_ = e;
  }
  GraphicsExtent& e = *extent_;
  for (const Point p : {Point{box.x0, box.y0}, Point{box.x1, box.y0}, Point{box.x1, box.y1}, Point{box.x0, box.y1}}) {
    const double along = p.x * e.dir_x + p.y * e.dir_y;
    const double across = -p.x * e.dir_y + p.y * e.dir_x;
    e.along_min = std::min(e.along_min, along);
    e.along_max = std::max(e.along_max, along);
    e.across_min = std::min(e.across_min, across);
    e.across_max = std::max(e.across_max, across);
  }
}

void TextDeviceHooks::begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid) {
  if (depth_ < std::numeric_limits<std::uint64_t>::max()) ++depth_;
  if (skipping()) return;
  bool skip = false;
  if (options_.exclude_table_structure) {
    skip = (tag.size() == 2 && tag[0] == 'T' && (tag[1] == 'D' || tag[1] == 'H' || tag[1] == 'R')) ||
           tag == "TBody" || tag == "TFoot" || tag == "THead" || tag == "Table";
  }
  if (!skip) skip = (tag == "Code" && options_.exclude_code) || (tag == "Figure" && options_.exclude_figures);
  if (!skip && mcid && !options_.excluded_mcids.empty() && options_.excluded_mcids.contains(*mcid)) skip = true;
  // Remembers the depth of the element that started the skip; end_marked_content lifts it on
  // reaching that depth again.
  if (skip) skip_depth_ = depth_;
}

void TextDeviceHooks::begin_replacement_text(std::string_view text) {
  // Only the outermost replacement text is kept. It is bound to the current depth, so its marked
  // content must already have begun.
  if (span_ || skipping()) return;
  span_ = ReplacementSpan{std::string(text), depth_, {}};
}

std::optional<ReplacementSpan> TextDeviceHooks::end_marked_content() {
  std::optional<ReplacementSpan> closed;
  if (span_ && span_->depth == depth_) {
    closed = std::move(span_);
    // Moving from an optional leaves it engaged, so without the reset the span would still look
    // open.
    span_.reset();
  }
  // Both depth checks must run before the counter drops, as they refer to the element now closing.
  if (skip_depth_ && *skip_depth_ == depth_) skip_depth_.reset();
  if (depth_ > 0) --depth_;
  return closed;
}

}  // namespace tovrin::interpret
