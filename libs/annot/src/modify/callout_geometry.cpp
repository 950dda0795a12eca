/*
 * Changes the points of line-like and callout comments, then brings their rectangle and drawn
 * appearance back into step. A reshape request is checked first, and only then split by subtype: a
 * callout is handed to the code that also lays out its text box, while lines, polygons and
 * polylines get a new rectangle and have their points stored directly. Both paths hold a
 * dictionary loaded before the change, and it is put back when drawing the appearance fails. That
 * snapshot therefore has to be taken before anything is written.
 */
#include "annot/comment_edits.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_styles.hpp"
#include "annot/create.hpp"
#include "annot/info.hpp"
#include "annot/line_endings.hpp"
#include "annot/redraw.hpp"
#include "annot/text_box_frame.hpp"
#include "stored_comment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

constexpr double coordinate_limit = 10000000.0;
constexpr std::size_t reshape_point_limit = 100000;

// Both tests matter: isfinite turns away NaN and infinity, and the strict comparison turns away
// the limit itself, so 9999999.9 passes and 10000000 doesn't.
bool valid(double v) { return std::isfinite(v) && std::abs(v) < coordinate_limit; }

AnnotationError message(std::string text) { return AnnotationError::with_message(std::move(text)); }

}  // namespace

// The caller has already written its change. On failure the whole saved dictionary replaces the
// comment's, so points, rectangle and date go back together, and the redraw's error is still what
// the caller gets.
std::expected<void, AnnotationError> redraw_or_restore(pdf::CosDocument& document, pdf::CosObjectId comment,
                                                       const pdf::CosDictionary& saved) {
  auto redrawn = redraw_annotation_appearance(document, comment.number, comment.generation);
  if (redrawn) return {};
  pdf::set_object(document, comment.number, comment.generation, pdf::CosObject::dictionary(saved));
  return redrawn;
}

// Sides are 1 for the greatest x, 2 for the greatest y, 3 for the least y, and any other value for
// the least x. The corners may come in either order. The span along a side is widened by the
// tolerance too, so a corner lies on both its sides: for 0, 0, 10, 5 the point (10, 5) is on side
// 1 and on side 2.
bool point_on_rect_side(const Rect& r, std::uint8_t side, const Point& p) {
  constexpr double t = 0.01;
  const double x0 = std::min(r[0], r[2]);
  const double x1 = std::max(r[0], r[2]);
  const double y0 = std::min(r[1], r[3]);
  const double y1 = std::max(r[1], r[3]);
  const auto [x, y] = p;
  const bool within_y = y0 - t < y && y < y1 + t;
  const bool within_x = x0 - t < x && x < x1 + t;
  switch (side) {
    case 1:
      return std::abs(x - x1) < t && within_y;
    case 2:
      return std::abs(y - y1) < t && within_x;
    case 3:
      return std::abs(y - y0) < t && within_x;
    default:
      return std::abs(x - x0) < t && within_y;
  }
}

// Given points are the arrow tip and perhaps a knee, never the end at the box, which is worked out
// here. With no points the stored callout line is fitted to the new box, and a comment without
// such a line just gets the box.
std::expected<void, AnnotationError> set_callout_geometry(pdf::CosDocument& document, pdf::CosObjectId comment,
                                                          const Rect& given, std::span<const Point> points,
                                                          const std::optional<std::string>& date,
                                                          RedrawPolicy policy) {
  // fmin and fmax pass over a single NaN, so a side with one NaN coordinate collapses to zero
  // width or height and fails the size test below; two NaNs fail the validity test.
  const Rect box{std::fmin(given[0], given[2]), std::fmin(given[1], given[3]), std::fmax(given[0], given[2]),
                 std::fmax(given[1], given[3])};
  if (!std::all_of(box.begin(), box.end(), valid) || !(box[2] - box[0] >= 1) || !(box[3] - box[1] >= 1)) {
    return std::unexpected(message("invalid rectangle (too small)"));
  }
  const pdf::CosDictionary loaded = load_annotation_dict(document, comment.number, comment.generation);
  // Asked before any write, so a comment that can't be redrawn is refused untouched.
  if (policy == RedrawPolicy::Checked) {
    if (auto checked = check_annotation_redraw(document, loaded); !checked) return checked;
  }
  const std::optional<std::vector<Point>> old_line = read_callout_points(document, loaded);
  const std::optional<Rect> old_box = read_annotation_rect(document, loaded);

  std::vector<Point> line;
  if (!points.empty()) {
    std::vector<Point> in_use(points.begin(), points.end());
    // A lone tip moves only the arrow: a three-point line keeps its knee.
    if (in_use.size() == 1 && old_line && old_line->size() == 3) in_use.push_back((*old_line)[1]);
    const Point last = in_use.back();
    Point end = callout_attachment_point(box, last);
    // The old end stays if it still lies on the side facing the last point, so moving the tip
    // doesn't make the attachment jump along the box.
    if (old_line && point_on_rect_side(box, rect_side_of_point(box, last), old_line->back())) {
      end = old_line->back();
    }
    line = std::move(in_use);
    line.push_back(end);
  } else if (old_line) {
    const std::vector<Point>& old = *old_line;
    const Point anchor = old.size() == 3 ? old[1] : old[0];
    // Same size means the box was only moved. The tip stays on what it points at and the other
    // points follow: a box going from 100, 100 to 110, 120 shifts them by 10 and 20.
    if (old_box && std::abs((box[2] - box[0]) - ((*old_box)[2] - (*old_box)[0])) < 0.01 &&
        std::abs((box[3] - box[1]) - ((*old_box)[3] - (*old_box)[1])) < 0.01) {
      const double dx = box[0] - (*old_box)[0];
      const double dy = box[1] - (*old_box)[1];
      line = old;
      for (std::size_t i = 1; i < line.size(); ++i) line[i] = {line[i].first + dx, line[i].second + dy};
    } else if (!old_box) {
      line = old;
      line.back() = callout_attachment_point(box, anchor);
    } else if (point_on_rect_side(box, rect_side_of_point(*old_box, anchor), old.back())) {
      line = old;
    } else {
      // The knee is computed even for a two-point line, where it isn't stored but still decides
      // where the line meets the box.
      const Point knee = callout_knee(box, rect_side_of_point(box, old[0]));
      line.push_back(old[0]);
      if (old.size() == 3) line.push_back(knee);
      line.push_back(callout_attachment_point(box, knee));
    }
  }

  Rect rect = box;
  if (!line.empty()) {
    const double w = border_width(loaded);
    // Room around the line for its stroke and ending; a border width of 1 gives 3 + 6 + 0.5 + 1 =
    // 10.5.
    const double m = 3 * std::max(w, 0.0) + 6 + 0.5 * w + 1;
    double min_x = line[0].first, max_x = line[0].first, min_y = line[0].second, max_y = line[0].second;
    // The last point is left out because it is the end at the box, which the rectangle covers
    // anyway.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      min_x = std::fmin(min_x, line[i].first);
      max_x = std::fmax(max_x, line[i].first);
      min_y = std::fmin(min_y, line[i].second);
      max_y = std::fmax(max_y, line[i].second);
    }
    rect = {std::fmin(box[0], min_x - m), std::fmin(box[1], min_y - m), std::fmax(box[2], max_x + m),
            std::fmax(box[3], max_y + m)};
  }
  const bool free_text = pdf::dict_get_name(loaded, "Subtype") == "FreeText";
  auto written = change_stored_comment(document, comment, [&](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(rect)));
    if (!line.empty()) {
      pdf::dict_set(dict, "CL", pdf::CosObject::array(reals_array(flatten_points(line))));
      // RD holds the insets that lead from Rect back to the text box. With box 100, 100, 200, 150,
      // width 1 and a tip at (50, 120), Rect becomes 39.5, 100, 200, 150 and RD 60.5, 0, 0, 0.
      const std::array<double, 4> rd{box[0] - rect[0], box[1] - rect[1], rect[2] - box[2], rect[3] - box[3]};
      pdf::dict_set(dict, "RD", pdf::CosObject::array(reals_array(rd)));
    } else if (free_text) {
      set_text_box_frame(dict, box, static_cast<std::uint8_t>(read_border_shape(loaded)), border_width(loaded));
    } else {
      // Rect is now the box itself, so insets left from before would no longer match it.
      pdf::dict_remove(dict, "RD");
    }
    set_modification_date(dict, date);
  });
  if (!written) return written;
  if (policy == RedrawPolicy::Checked) return redraw_or_restore(document, comment, loaded);
  auto rebuilt = rebuild_annotation_appearance(document, comment.number, comment.generation);
  if (!rebuilt) pdf::set_object(document, comment.number, comment.generation, pdf::CosObject::dictionary(loaded));
  return rebuilt;
}

// Points, rectangle and date go in as one change, without redrawing; the caller must do that
// afterwards.
std::expected<void, AnnotationError> write_annotation_points(pdf::CosDocument& document,
                                                             pdf::CosObjectId comment, std::string_view key,
                                                             std::span<const Point> points, const Rect& rect,
                                                             const std::optional<std::string>& date) {
  return change_stored_comment(document, comment, [&](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, std::string(key), pdf::CosObject::array(reals_array(flatten_points(points))));
    pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(rect)));
    set_modification_date(dict, date);
  });
}

std::expected<void, AnnotationError> reshape_annotation(pdf::CosDocument& document, std::uint64_t page_index,
                                                        std::uint64_t annotation_index,
                                                        std::span<const Point> points,
                                                        const std::optional<std::string>& date) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return unlocked;
  const pdf::CosDictionary loaded = load_annotation_dict(document, found->comment.number, found->comment.generation);
  if (loaded.get("Measure") != nullptr) {
    return std::unexpected(message("a measurement's points are where it measured"));
  }
  if (points.size() > reshape_point_limit) {
    return std::unexpected(message(fmt::format("at most {} points", reshape_point_limit)));
  }
  const std::string subtype(pdf::dict_get_name(loaded, "Subtype").value_or(""));
  // A FreeText without a callout line falls through to the refusal at the end of the subtype
  // chain.
  if (subtype == "FreeText" && read_callout_points(document, loaded)) {
    const bool ok = (points.size() == 1 || points.size() == 2) &&
                    std::all_of(points.begin(), points.end(),
                                [](const Point& p) { return valid(p.first) && valid(p.second); });
    if (!ok) return std::unexpected(message("a callout has an arrow point and, optionally, a knee"));
    const std::optional<Rect> box = read_annotation_rect(document, loaded);
    if (!box) return std::unexpected(message("the callout's text box (/RD) can't be read"));
    // The box is passed back as it was read, so only the line and the outer rectangle around it
    // change.
    return set_callout_geometry(document, found->comment, *box, points, date, RedrawPolicy::Checked);
  }
  const double w = border_width(loaded);
  const std::vector<LineEnding> endings = read_comment_line_endings(loaded).value_or(std::vector<LineEnding>());
  NewAnnotation request;
  request.points.assign(points.begin(), points.end());
  request.line_endings = {endings.size() > 0 ? endings[0] : LineEnding{0}, endings.size() > 1 ? endings[1] : LineEnding{0}};
  // Starts as an error only to have a value; each branch that goes on assigns it. It is checked
  // before the write, so a rectangle that can't be computed leaves the stored points alone.
  std::expected<Rect, AnnotationError> rect = std::unexpected(AnnotationError());
  std::string_view key = "Vertices";
  if (subtype == "Line") {
    if (points.size() != 2) return std::unexpected(message("a line has two ends"));
    request.kind = CommentKind::Line;
    rect = annotation_rect(request, w);
    key = "L";
  } else if (subtype == "Polygon") {
    const auto [cloud, intensity] = cloudy_border_effect(loaded);
    rect = polygon_rect(points, cloud, w, intensity);
  } else if (subtype == "PolyLine") {
    request.kind = CommentKind::ConnectedLines;
    rect = annotation_rect(request, w);
  } else {
    return std::unexpected(message(fmt::format("{} comments have no points to move", subtype)));
  }
  if (!rect) return std::unexpected(rect.error());
  if (auto written = write_annotation_points(document, found->comment, key, points, *rect, date); !written) {
    return written;
  }
  return redraw_or_restore(document, found->comment, loaded);
}

}  // namespace varnosta::annot
