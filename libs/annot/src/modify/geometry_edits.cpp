/*
 * Resizes stored comments to a new outer rectangle and rubs parts out of ink drawings. Both
 * operations find the comment, refuse a locked one and load its dictionary, and take the old
 * geometry from that loaded dictionary. Ink travels as plain point lists: read_ink_strokes
 * resolves them, the points are mapped or cut, and write_ink_strokes stores them with a matching
 * Rect. The appearance is redrawn only after that write, since it has to show the new strokes.
 * Other subtypes are changed through their Rect alone or handed to set_callout_geometry.
 */
#include "annot/comment_edits.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/info.hpp"
#include "annot/line_endings.hpp"
#include "annot/redraw.hpp"
#include "eraser_index.hpp"
#include "stored_comment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using Strokes = std::vector<std::vector<Point>>;

// Bounds a drawing both when it is read and when an erase is about to store what is left.
constexpr std::uint64_t stroke_point_limit = 1000000;
// Bounds the temporary points of an erase, which may outnumber the stored ones because long
// segments are subdivided.
constexpr std::uint64_t densified_limit = 4000000;

// The bound is exclusive: 9999999 passes and 10000000 does not. Not-a-number and infinity fail the
// first test.
bool valid(double v) { return std::isfinite(v) && std::abs(v) < 10000000.0; }
bool valid_rect(const Rect& r) { return std::all_of(r.begin(), r.end(), valid); }
AnnotationError message(std::string text) { return AnnotationError::with_message(std::move(text)); }

// fmin and fmax return the other operand when one is not a number, so {NaN, 0, 5, 5} becomes {5,
// 0, 5, 5}. The ink and stamp branches then refuse it for having no width.
Rect normalised(const Rect& r) {
  return {std::fmin(r[0], r[2]), std::fmin(r[1], r[3]), std::fmax(r[0], r[2]), std::fmax(r[1], r[3])};
}

// Replaces the whole InkList and sets Rect and the modification date in the same change, so
// strokes and rectangle stay in step. The appearance is left to the caller.
std::expected<void, AnnotationError> write_ink_strokes(pdf::CosDocument& document, pdf::CosObjectId id,
                                                       const Strokes& strokes, const Rect& rect,
                                                       const NewAnnotationMeta& meta) {
  return change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
    pdf::CosArray list;
    list.reserve(strokes.size());
    for (const auto& stroke : strokes) list.push_back(pdf::CosObject::array(reals_array(flatten_points(stroke))));
    pdf::dict_set(dict, "InkList", pdf::CosObject::array(std::move(list)));
    pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(rect)));
    set_modification_date(dict, meta.date);
  });
}

// Rect when it is exactly four numbers, normalised.
std::optional<Rect> four_number_rect(const pdf::CosDictionary& dict) {
  const pdf::CosObject* value = dict.get("Rect");
  // Rect is not resolved here. When it can't be used as it stands, resize_ink falls back to the
  // strokes' own box.
  if (value == nullptr || value->as_array() == nullptr) return std::nullopt;
  const auto numbers = read_direct_numbers(*value->as_array());
  if (!numbers || numbers->size() != 4) return std::nullopt;
  // The items themselves must be integers or reals, whatever read_direct_numbers accepted.
  for (const pdf::CosObject& item : *value->as_array()) {
    if (item.as_integer() == nullptr && item.as_real() == nullptr) return std::nullopt;
  }
  return normalised({(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]});
}

// Scales the points but keeps the margins between Rect and the strokes' box at their old size, as
// line width does not grow with the drawing. With strokes from x 10 to 90 in a Rect from 5 to 95,
// both side margins are 5, so a new Rect from 0 to 200 puts the strokes between 5 and 195.
std::expected<void, AnnotationError> resize_ink(pdf::CosDocument& document, pdf::CosObjectId id,
                                                const pdf::CosDictionary& loaded, const Rect& n,
                                                const NewAnnotationMeta& meta) {
  const auto strokes = read_ink_strokes(document, loaded);
  if (!strokes) return std::unexpected(strokes.error());
  const std::optional<Rect> b = strokes_bbox(*strokes);
  if (!b) return std::unexpected(message("the drawing has no strokes"));
  const Rect r = four_number_rect(loaded).value_or(*b);
  // Strokes that stick out of Rect count as having no margin on that side. A negative margin would
  // push the mapped strokes outside the new rectangle.
  const double left = std::max((*b)[0] - r[0], 0.0);
  const double bottom = std::max((*b)[1] - r[1], 0.0);
  const double right = std::max(r[2] - (*b)[2], 0.0);
  const double top = std::max(r[3] - (*b)[3], 0.0);
  // The last two tests refuse a rectangle narrower or lower than its margins together, which would
  // turn the target box inside out and mirror the drawing. One exactly as wide as its margins
  // passes and flattens the strokes onto a line.
  if (!valid_rect(n) || !(n[2] - n[0] >= 1) || !(n[3] - n[1] >= 1) || n[2] - right < n[0] + left ||
      n[3] - top < n[1] + bottom) {
    return std::unexpected(message("invalid rectangle (too small)"));
  }
  const Rect t{n[0] + left, n[1] + bottom, n[2] - right, n[3] - top};
  if (auto written = write_ink_strokes(document, id, map_strokes(*strokes, *b, t), n, meta); !written) {
    return written;
  }
  return redraw_or_restore(document, id, loaded);
}

// The box a text box's frame is rebuilt around for a new outer rectangle.
Rect text_box_for_resize(const pdf::CosDocument& document, const pdf::CosDictionary& loaded, const Rect& n) {
  const BorderShape shape = read_border_shape(loaded);
  const std::optional<Rect> inner = read_annotation_rect(document, loaded);
  if (shape == BorderShape::Rectangle || !inner) return n;
  if (shape == BorderShape::Oval) return shape_text_box(n, BorderShape::Oval, border_width(loaded));
  // The remaining shapes keep the old box's proportions, centred in n, with its longer side scaled
  // to n's shorter side. An old box of 100 by 40 gives t 50 and u 20; in an n of 200 by 120, j is
  // 60 / 50 = 1.2, and the result is 120 by 48.
  const double cx = (n[0] + n[2]) / 2;
  const double cy = (n[1] + n[3]) / 2;
  const double t = ((*inner)[2] - (*inner)[0]) / 2;
  const double u = ((*inner)[3] - (*inner)[1]) / 2;
  // The lower bound on the divisor keeps an old box without size from dividing by zero; the 0.5
  // below then gives the result sides of at least 1.
  const double j = std::min(n[2] - n[0], n[3] - n[1]) * 0.5 / std::max(std::max(t, u), 0.000001);
  const double hw = std::max(t * j, 0.5);
  const double hh = std::max(u * j, 0.5);
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

}  // namespace

// A missing InkList, or one that is not an array, gives an empty result and no error; too many
// points is the one failure. The list, its strokes and their numbers may all be references.
std::expected<std::vector<std::vector<Point>>, AnnotationError> read_ink_strokes(
    const pdf::CosDocument& document, const pdf::CosDictionary& comment) {
  Strokes strokes;
  const pdf::CosObject* entry = comment.get("InkList");
  if (entry == nullptr) return strokes;
  const pdf::SharedObject list = pdf::resolve_object(document, *entry);
  const pdf::CosArray* items = list->as_array();
  if (items == nullptr) return strokes;
  std::uint64_t total = 0;
  for (const pdf::CosObject& item : *items) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, item);
    const pdf::CosArray* numbers = resolved->as_array();
    if (numbers == nullptr) {
      // An empty stroke stands in for an item that is not an array, so the result keeps one stroke
      // per list item.
      strokes.emplace_back();
      continue;
    }
    // Counted from the array's size before its numbers are read or memory is reserved, so an
    // oversized drawing is refused early.
    total += numbers->size() / 2;
    if (total > stroke_point_limit) return std::unexpected(message("the drawing has more than 1000000 points"));
    std::vector<double> values;
    values.reserve(numbers->size());
    for (const pdf::CosObject& n : *numbers) {
      const pdf::SharedObject v = pdf::resolve_object(document, n);
      // Items that are not numbers are skipped before pairing, and an odd last number is dropped:
      // 1, null, 2, 3 gives the single point (1, 2).
      if (const double* r = v->as_real()) values.push_back(*r);
      if (const std::int64_t* i = v->as_integer()) values.push_back(static_cast<double>(*i));
    }
    std::vector<Point> stroke;
    stroke.reserve(values.size() / 2);
    for (std::size_t k = 0; k + 1 < values.size(); k += 2) stroke.emplace_back(values[k], values[k + 1]);
    strokes.push_back(std::move(stroke));
  }
  return strokes;
}

std::vector<std::vector<Point>> map_strokes(std::span<const std::vector<Point>> strokes, const Rect& from,
                                            const Rect& to) {
  const auto axis = [](double v, double f0, double f1, double t0, double t1) {
    // A box without extent on this axis, as a level line has in y, would divide by zero; its
    // points go to the target's low edge instead. Otherwise 30 in 10..50 maps to 50 in 0..100.
    if (!(f1 - f0 != 0)) return t0;
    return t0 + (t1 - t0) * (v - f0) / (f1 - f0);
  };
  Strokes out;
  out.reserve(strokes.size());
  for (const auto& stroke : strokes) {
    std::vector<Point> mapped;
    mapped.reserve(stroke.size());
    for (const auto& [x, y] : stroke) {
      mapped.emplace_back(axis(x, from[0], from[2], to[0], to[2]), axis(y, from[1], from[3], to[1], to[3]));
    }
    out.push_back(std::move(mapped));
  }
  return out;
}

// Empty when there is no point at all, even if there are empty strokes; callers take that as
// nothing drawn. A single point gives a box of no size.
std::optional<Rect> strokes_bbox(std::span<const std::vector<Point>> strokes) {
  std::optional<Rect> box;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) {
      if (!box) {
        box = Rect{x, y, x, y};
        continue;
      }
      *box = {std::fmin((*box)[0], x), std::fmin((*box)[1], y), std::fmax((*box)[2], x), std::fmax((*box)[3], y)};
    }
  }
  return box;
}

std::expected<void, AnnotationError> resize_annotation(pdf::CosDocument& document, std::uint64_t page_index,
                                                       std::uint64_t annotation_index, const Rect& rect,
                                                       const NewAnnotationMeta& meta) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return unlocked;
  const pdf::CosDictionary loaded = load_annotation_dict(document, found->comment.number, found->comment.generation);
  const std::string subtype(pdf::dict_get_name(loaded, "Subtype").value_or(""));
  const Rect n = normalised(rect);
  if (subtype == "Ink") return resize_ink(document, found->comment, loaded, n, meta);
  // Only Rect changes: a viewer fits the appearance's box to it, so the existing picture stretches
  // without a redraw.
  if (subtype == "Stamp") {
    if (!valid_rect(n) || !(n[2] > n[0]) || !(n[3] > n[1])) {
      return std::unexpected(message("invalid rectangle (too small)"));
    }
    return change_stored_comment(document, found->comment, [&](pdf::CosDictionary& dict) {
      pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(n)));
      set_modification_date(dict, meta.date);
    });
  }
  if (subtype == "Square" || subtype == "Circle") {
    return set_callout_geometry(document, found->comment, n, {}, meta.date, RedrawPolicy::Checked);
  }
  if (subtype == "FreeText") {
    return set_callout_geometry(document, found->comment, text_box_for_resize(document, loaded, n), {}, meta.date,
                                RedrawPolicy::Checked);
  }
  return std::unexpected(message(fmt::format("{} comments can't be resized", subtype)));
}

// Returns true when the drawing was changed or deleted, and false, with nothing written, when the
// eraser touched none of it.
std::expected<bool, AnnotationError> erase_ink(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::uint64_t annotation_index, std::span<const Point> path,
                                               double reach, const NewAnnotationMeta& meta) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return std::unexpected(unlocked.error());
  const pdf::CosDictionary loaded = load_annotation_dict(document, found->comment.number, found->comment.generation);
  if (pdf::dict_get_name(loaded, "Subtype") != "Ink") return std::unexpected(message("only drawings can be erased"));
  // Reach must be above zero because the step length below divides by half of it.
  const bool path_ok = !path.empty() && path.size() <= eraser_point_limit &&
                       std::all_of(path.begin(), path.end(),
                                   [](const Point& p) { return valid(p.first) && valid(p.second); }) &&
                       std::isfinite(reach) && reach > 0;
  if (!path_ok) return std::unexpected(message("invalid eraser path"));
  const auto strokes = read_ink_strokes(document, loaded);
  if (!strokes) return std::unexpected(strokes.error());
  const std::optional<Rect> drawing = strokes_bbox(*strokes);
  if (!drawing) return false;

  // Each stroke densified to steps of at most half the reach.
  std::uint64_t budget = 0;
  // Once over the limit the count stops growing, so it can't wrap. Points are charged before they
  // are appended, which bounds the memory too.
  const auto spend = [&](std::uint64_t n) {
    budget = budget > densified_limit ? budget : budget + n;
    return budget <= densified_limit;
  };
  std::vector<Point> dense;
  std::vector<std::size_t> ends;  // where each stroke's points end in `dense`
  for (const auto& stroke : *strokes) {
    if (stroke.empty()) continue;
    for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
      const Point a = stroke[i];
      const Point b = stroke[i + 1];
      // Only points are tested against the eraser, so long segments need points in between. With
      // reach 4, a segment of length 10 gets ceil(10 / 2) = 5 steps and points at 0, 2, 4, 6 and
      // 8; its end comes from the next segment or from the stroke's last point.
      const double steps = std::ceil(std::hypot(b.first - a.first, b.second - a.second) / (reach / 2));
      // Clamped before the cast, since converting an infinite or oversized double is undefined. A
      // segment of no length still gives one point, and beyond 2000 steps the spacing grows
      // instead.
      const auto n = static_cast<std::uint64_t>(std::clamp(std::isfinite(steps) ? steps : 1.0, 1.0, 2000.0));
      if (!spend(n)) return std::unexpected(message("the drawing is too large to erase at this eraser size"));
      for (std::uint64_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(n);
        dense.emplace_back(a.first + (b.first - a.first) * f, a.second + (b.second - a.second) * f);
      }
    }
    if (stroke.size() > 1 && !spend(1)) {
      return std::unexpected(message("the drawing is too large to erase at this eraser size"));
    }
    dense.push_back(stroke.back());
    ends.push_back(dense.size());
  }
  const std::vector<std::uint8_t> hit = points_within_reach(dense, path, reach);
  const bool hit_any = std::find(hit.begin(), hit.end(), 1) != hit.end();
  Strokes kept;
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    // Collects neighbouring points that were not hit; a hit ends the run. Flags 0 0 1 0 0 0 split
    // one stroke into strokes of 2 and 3 points. A run of one point is dropped, as it makes no
    // segment.
    std::vector<Point> run;
    for (std::size_t i = begin; i < end; ++i) {
      if (hit[i] != 0) {
        if (run.size() >= 2) kept.push_back(std::move(run));
        // Needed after the move as well, which leaves the vector in an unspecified state.
        run.clear();
        continue;
      }
      run.push_back(dense[i]);
    }
    if (run.size() >= 2) kept.push_back(std::move(run));
    begin = end;
  }
  // The kept runs hold the subdivided points even where nothing was erased, so an untouched
  // drawing must leave here before it is rewritten.
  if (!hit_any) return false;
  if (kept.empty()) {
    auto deleted = delete_annotation(document, page_index, annotation_index);
    if (!deleted) return std::unexpected(deleted.error());
    return true;
  }
  std::uint64_t left = 0;
  for (const auto& s : kept) left += s.size();
  // Subdividing can leave more points than were read, and read_ink_strokes would refuse such a
  // drawing the next time.
  if (left > stroke_point_limit) {
    return std::unexpected(message("erasing would leave a drawing with more than 1000000 points"));
  }
  // Half the line width plus 1, so that the stroke's edge fits inside Rect: W 4 gives 3, and the
  // default 1.5 matches a width of 1.
  double grow = 1.5;
  if (const pdf::CosObject* bs = loaded.get("BS"); bs != nullptr && bs->as_dictionary() != nullptr) {
    const pdf::CosObject* w = bs->as_dictionary()->get("W");
    if (w != nullptr && w->as_real() != nullptr) grow = *w->as_real() * 0.5 + 1;
    if (w != nullptr && w->as_integer() != nullptr) grow = static_cast<double>(*w->as_integer()) * 0.5 + 1;
  }
  // There is a box here, because kept is not empty and its runs have at least two points.
  const Rect b = *strokes_bbox(kept);
  const Rect rect{b[0] - grow, b[1] - grow, b[2] + grow, b[3] + grow};
  if (auto written = write_ink_strokes(document, found->comment, kept, rect, meta); !written) {
    return std::unexpected(written.error());
  }
  if (auto redrawn = redraw_annotation_appearance(document, found->comment.number, found->comment.generation);
      !redrawn) {
    return std::unexpected(redrawn.error());
  }
  return true;
}

}  // namespace varnosta::annot
