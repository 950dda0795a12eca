// Image and artwork placements, the clip tracker that follows them, and the
// edits of one placement.
#include "edit/images.hpp"

#include "content/operands.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace varnosta::edit {

using content::Matrix;
using content::Rect;

namespace {

using content::ContentOperation;

EditError refused(std::string text) { return EditError::with_message(std::move(text)); }

constexpr double coordinate_limit = 1e12;

// Points are row vectors, so x' = a*x + c*y + e and y' = b*x + d*y + f. With {2, 0, 0, 2, 10, 0}
// the point (3, 4) becomes (16, 8). An overflow gives a non-finite result, which the callers test
// for before they use the point.
std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

bool finite_point(std::pair<double, double> p) { return std::isfinite(p.first) && std::isfinite(p.second); }

bool is_path_op(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

// The operators that end the current path, including n, which paints nothing. A pending W or W*
// takes effect at one of these, so the clip tracker and find_image_scope both key on this set.
// Whether marks are made is a different question, answered by draws().
bool is_paint_op(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "n";
}

// Leaves out n and adds text showing, XObjects, shadings and inline images. A q ... Q pair that
// holds one of these besides the edited image can't be treated as one with the image, because the
// other drawing would change too.
bool draws(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "'" || op == "\"" || op == "Tj" || op == "TJ" || op == "Do" || op == "sh" || op == "BI";
}

bool finite_matrix(const Matrix& m, double limit) {
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
  }
  return true;
}

// The owned dictionary a value stands for; empty for anything else.
pdf::CosDictionary dictionary_of_resolved(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary{};
}

// Operands that aren't numbers pass here; the operand readers in check_image_clip_budget deal with
// those. An integer is converted to double before its absolute value is taken, so the smallest
// 64-bit value can't overflow.
bool path_number_ok(const pdf::CosObject& operand) {
  if (const auto* i = operand.as_integer()) return std::fabs(static_cast<double>(*i)) <= coordinate_limit;
  if (const auto* r = operand.as_real()) return std::isfinite(*r) && std::fabs(*r) <= coordinate_limit;
  return true;
}

// The unit an edit rewrites: the Do alone, or a clean pair around it; the
// matrix in force where it starts and that matrix's inverse.
struct EditUnit {
  // Both indices are inclusive, unlike OpRange::end further down: a lone Do at operation 7 has
  // first = last = 7, and a pair from q at 3 to Q at 9 has 3 and 9.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  Matrix start_matrix;
  Matrix start_inverse;
  bool pair = false;
  std::uint64_t boundary = 0;  // as content_boundary_index gives it
};

}  // namespace

// Finds the tight box of a path from its end points and the curves' turning points, not from
// control points, which may lie well outside. Gives no value when the path contributes no point,
// as for an empty path or one of Close elements alone. A box of zero width or height is returned
// as it is; intersect_rects is what turns it down.
std::optional<Rect> path_bounds(std::span<const PathElement> path) {
  bool any = false;
  // Inverted infinities let the first point added set all four sides. `any` is kept apart so that
  // this starting value is never returned as a box.
  Rect box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const auto add = [&](double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    any = true;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  };
  // (px, py) is where the next segment starts and (sx, sy) is the start of the subpath, to which
  // Close returns. A curve element holds only its two control points and its end, so it needs the
  // former to be complete.
  double px = 0, py = 0, sx = 0, sy = 0;
  for (const PathElement& e : path) {
    switch (e.kind) {
      case PathElement::Kind::Move:
        px = sx = e.x[0];
        py = sy = e.y[0];
        add(px, py);
        break;
      case PathElement::Kind::Line:
        px = e.x[0];
        py = e.y[0];
        add(px, py);
        break;
      case PathElement::Kind::Curve: {
        const double p[2][4] = {{px, e.x[0], e.x[1], e.x[2]}, {py, e.y[0], e.y[1], e.y[2]}};
        const auto at = [&](int axis, double t) {
          const double u = 1 - t;
          return u * u * u * p[axis][0] + 3 * u * u * t * p[axis][1] + 3 * u * t * t * p[axis][2] +
                 t * t * t * p[axis][3];
        };
        add(e.x[2], e.y[2]);
        for (int axis = 0; axis < 2; ++axis) {
          // The derivative's roots in (0, 1): A t^2 + B t + C = 0.
          const double d0 = p[axis][1] - p[axis][0], d1 = p[axis][2] - p[axis][1], d2 = p[axis][3] - p[axis][2];
          // For y values 0, 4, 4, 0: d0 = 4, d1 = 0 and d2 = -4, so A = 0, B = -8 and C = 4. The
          // linear case gives t = 0.5, where the curve reaches 3. The box therefore ends at 3 and
          // not at the control points' 4.
          const double A = d0 - 2 * d1 + d2, B = 2 * (d1 - d0), C = d0;
          double roots[2];
          int n = 0;
          // A is measured against B and C, so the quadratic formula doesn't divide by what is only
          // rounding noise. The 1e-300 keeps the right side above zero when B and C are both 0; a
          // constant coordinate then comes here and, with B zero, yields no root.
          if (std::fabs(A) < 1e-12 * (std::fabs(B) + std::fabs(C) + 1e-300)) {
            if (B != 0) roots[n++] = -C / B;
          } else {
            const double disc = B * B - 4 * A * C;
            if (disc >= 0) {
              const double s = std::sqrt(disc);
              roots[n++] = (-B + s) / (2 * A);
              roots[n++] = (-B - s) / (2 * A);
            }
          }
          for (int i = 0; i < n; ++i) {
            if (roots[i] > 0 && roots[i] < 1) {
              const double v = at(axis, roots[i]);
              if (axis == 0) add(v, at(1, roots[i]));
              else add(at(0, roots[i]), v);
            }
          }
        }
        px = e.x[2];
        py = e.y[2];
        break;
      }
      case PathElement::Kind::Close:
        px = sx;
        py = sy;
        break;
    }
  }
  if (!any) return std::nullopt;
  return box;
}

// Entries copied by q share one path object, so the pointer test settles those without walking the
// path. Clips built by separate runs of the tracker, as in arrange_image, fall through to the
// element comparison. Two entries without a path are equal if their flags agree.
bool same_clip(const ClipEntry& a, const ClipEntry& b) {
  if (a.even_odd != b.even_odd || a.crop_marker != b.crop_marker) return false;
  if (a.path == b.path) return true;
  if (!a.path || !b.path) return false;
  return *a.path == *b.path;
}

ClipTracker new_clip_tracker(const Rect& clip_box) {
  ClipTracker tracker;
  tracker.clip_box = clip_box;
  return tracker;
}

void drop_clip_context(ClipTracker& tracker) { tracker = ClipTracker{}; }

// A NaN side gives way to the other rectangle's side, so the result fails only where a side is NaN
// in both or ends up infinite, or where no area is left. Rectangles that merely touch don't
// intersect: 0..10 and 10..20 give x0 = x1 = 10 and no value.
std::optional<Rect> intersect_rects(const Rect& a, const Rect& b) {
  const auto lower = [](double p, double q) { return std::isnan(p) ? q : std::isnan(q) ? p : std::max(p, q); };
  const auto upper = [](double p, double q) { return std::isnan(p) ? q : std::isnan(q) ? p : std::min(p, q); };
  const Rect r{lower(a.x0, b.x0), lower(a.y0, b.y0), upper(a.x1, b.x1), upper(a.y1, b.y1)};
  for (double v : {r.x0, r.y0, r.x1, r.y1}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return std::nullopt;
  return r;
}

// Advances the tracker by one operation as well as checking limits, so it has to be called for
// each operation in content order. Path points are mapped by the matrix in force when they are
// read and kept in page space, so a later cm doesn't move them. An operation whose operands can't
// be read is passed over without an error; numbers out of range and exceeded limits are refused.
std::expected<void, EditError> check_image_clip_budget(ClipTracker& t, const ContentOperation& operation) {
  const std::string_view op = operation.op;
  const bool numeric = op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "cm";
  if (numeric && !std::all_of(operation.operands.begin(), operation.operands.end(), path_number_ok)) {
    return std::unexpected(refused("the image path contains invalid coordinates"));
  }
  if (t.path.size() > clip_path_element_limit || t.saved.size() > clip_saved_state_limit ||
      t.clips.size() > clip_entry_limit) {
    return std::unexpected(refused("the image clip or graphics state exceeds its complexity budget"));
  }
  const std::span<const pdf::CosObject> operands = operation.operands;
  const auto mapped = [&](double x, double y) { return apply(t.matrix, x, y); };
  const auto curve = [&](std::pair<double, double> c1, std::pair<double, double> c2, std::pair<double, double> end) {
    if (!t.current_point || !finite_point(c1) || !finite_point(c2) || !finite_point(end)) return;
    t.path.push_back({PathElement::Kind::Curve, {c1.first, c2.first, end.first}, {c1.second, c2.second, end.second}});
    t.current_point = end;
  };
  if (op == "m") {
    const auto p = content::read_trailing_number_pair(operands);
    if (!p) return {};
    const auto q = mapped(p->first, p->second);
    if (!finite_point(q)) return {};
    t.path.push_back({PathElement::Kind::Move, {q.first, 0, 0}, {q.second, 0, 0}});
    t.current_point = t.subpath_start = q;
  } else if (op == "l") {
    const auto p = content::read_trailing_number_pair(operands);
    if (!p || !t.current_point) return {};
    const auto q = mapped(p->first, p->second);
    if (!finite_point(q)) return {};
    t.path.push_back({PathElement::Kind::Line, {q.first, 0, 0}, {q.second, 0, 0}});
    t.current_point = q;
  } else if (op == "c") {
    const auto m = content::last_operands_as_matrix(operands);
    if (!m) return {};
    curve(mapped(m->a, m->b), mapped(m->c, m->d), mapped(m->e, m->f));
  } else if (op == "v" || op == "y") {
    const auto r = content::last_operands_as_rect(operands);
    if (!r || !t.current_point) return {};
    const auto p1 = mapped((*r)[0], (*r)[1]);
    const auto p3 = mapped((*r)[2], (*r)[3]);
    // v has no first control point of its own and takes the current point, which is already in
    // page space and so isn't mapped again. y uses its end point as the second control point.
    if (op == "v") curve(*t.current_point, p1, p3);
    else curve(p1, p3, p3);
  } else if (op == "h") {
    if (!t.path.empty()) {
      t.path.push_back({PathElement::Kind::Close, {0, 0, 0}, {0, 0, 0}});
      if (t.subpath_start) t.current_point = t.subpath_start;
    }
  } else if (op == "re") {
    const auto r = content::last_operands_as_rect(operands);
    if (!r) return {};
    const double x = (*r)[0], y = (*r)[1], w = (*r)[2], h = (*r)[3];
    // All four corners are mapped, since a rotated matrix turns the rectangle into a slanted one.
    // Under the identity matrix 0 0 10 5 re becomes a move to (0, 0), lines to (10, 0), (10, 5)
    // and (0, 5), and a close.
    const std::pair<double, double> corners[4] = {mapped(x, y), mapped(x + w, y), mapped(x + w, y + h),
                                                  mapped(x, y + h)};
    if (!std::all_of(std::begin(corners), std::end(corners), finite_point)) return {};
    t.path.push_back({PathElement::Kind::Move, {corners[0].first, 0, 0}, {corners[0].second, 0, 0}});
    for (int i = 1; i < 4; ++i) {
      t.path.push_back({PathElement::Kind::Line, {corners[i].first, 0, 0}, {corners[i].second, 0, 0}});
    }
    t.path.push_back({PathElement::Kind::Close, {0, 0, 0}, {0, 0, 0}});
    t.current_point = t.subpath_start = corners[0];
  } else if (op == "cm") {
    const auto m = content::last_operands_as_matrix(operands);
    if (!m) return {};
    // The operand matrix goes first, as a cm acts before the transform already in force. A product
    // that overflows is discarded and the previous matrix stays, so a finite matrix isn't replaced
    // by a non-finite one.
    const Matrix next = content::concat_matrix(*m, t.matrix);
    if (finite_matrix(next, std::numeric_limits<double>::infinity())) t.matrix = next;
  } else if (op == "q") {
    // The path under construction, the pending W and the crop marker aren't part of the saved
    // state, so Q leaves them as they are.
    t.saved.push_back({t.clips, t.matrix, t.clip_box});
  } else if (op == "Q") {
    if (!t.saved.empty()) {
      t.clips = std::move(t.saved.back().clips);
      t.matrix = t.saved.back().matrix;
      t.clip_box = t.saved.back().clip_box;
      t.saved.pop_back();
    }
  } else if (op == "W") {
    // W by itself only leaves a note; the clip comes into being at the painting operator that ends
    // the path.
    t.mode = ClipTracker::Mode::NonZero;
  } else if (op == "W*") {
    t.mode = ClipTracker::Mode::EvenOdd;
  } else if (op == "MP") {
    if (!operands.empty() && operands.front().is_name(crop_marker_name)) t.crop_marker_pending = true;
  } else if (is_paint_op(op)) {
    if (t.mode != ClipTracker::Mode::None) {
      // The bounds are taken before the path is moved into the shared entry below. A clip whose
      // path has no bounds leaves clip_box alone but is still recorded, so the clip lists that
      // arrange_image compares stay complete.
      const std::optional<Rect> bounds = path_bounds(t.path);
      if (bounds) {
        const auto common = intersect_rects(*bounds, t.clip_box);
        t.clip_box = common ? *common : *bounds;
      }
      t.clips.push_back({std::make_shared<const PagePath>(std::move(t.path)), t.mode == ClipTracker::Mode::EvenOdd,
                         t.crop_marker_pending});
    }
    // Reached with a path that set no clip, which still holds its elements, and with a moved-from
    // vector, whose content the language leaves unspecified. Clearing makes the next path start
    // empty in both cases, and a crop marker applies to one path at most.
    t.path.clear();
    t.current_point.reset();
    t.subpath_start.reset();
    t.mode = ClipTracker::Mode::None;
    t.crop_marker_pending = false;
  }
  return {};
}

// Gives a colour space only when the group's S is Transparency and its CS resolves to something;
// the other cases give no value rather than an error. The result is a clone, so it doesn't depend
// on the resolved objects held here.
std::optional<pdf::CosObject> page_group_colour_space(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& page) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* group = pdf::resolve_to_dictionary(document, page.get("Group"), holder);
  if (group == nullptr) return std::nullopt;
  const pdf::CosObject* s = group->get("S");
  if (s == nullptr) return std::nullopt;
  const pdf::SharedObject s_value = pdf::resolve_object(document, *s);
  if (!s_value || !s_value->is_name("Transparency")) return std::nullopt;
  const pdf::CosObject* cs = group->get("CS");
  if (cs == nullptr) return std::nullopt;
  const pdf::SharedObject value = pdf::resolve_object(document, *cs);
  if (!value) return std::nullopt;
  return pdf::clone_object(*value);
}

namespace {

// Walks the operations once, advancing the clip tracker and recording each Do that draws a usable
// image or form. The position in the returned list is the index edit_image receives, so changing
// what is skipped here renumbers the images for callers. Skipped are names the page resources
// lack, entries that aren't streams, other subtypes, forms with an unreadable BBox or Matrix, and
// boxes without area.
std::expected<std::vector<ImagePlacement>, EditError> placements_of(const pdf::CosDocument& document,
                                                                    const PageContent* content) {
  const pdf::CosDictionary resources = dictionary_of_resolved(document, content->page.dictionary.get("Resources"));
  const pdf::CosDictionary xobjects = dictionary_of_resolved(document, resources.get("XObject"));
  ClipTracker tracker = new_clip_tracker(content::page_box(content->page.dictionary, document));
  std::vector<ImagePlacement> out;
  const auto& ops = content->operations;
  for (std::uint64_t index = 0; index < ops.size(); ++index) {
    const ContentOperation& op = ops[index];
    if (auto checked = check_image_clip_budget(tracker, op); !checked) return std::unexpected(checked.error());
    if (op.op != "Do" || op.operands.empty() || op.operands.front().as_name() == nullptr) continue;
    const std::string& name = op.operands.front().as_name()->bytes;
    const pdf::CosObject* entry = xobjects.get(name);
    if (entry == nullptr) continue;
    const pdf::SharedObject object = pdf::resolve_object(document, *entry);
    if (!object || object->as_stream() == nullptr) continue;
    const pdf::CosDictionary& dict = object->as_stream()->dict;
    const auto subtype = pdf::dict_get_name(dict, "Subtype");
    if (!subtype) continue;
    // An image fills the unit square of user space. A form brings its own BBox and an optional
    // Matrix, which is applied before the matrix in force.
    Rect box{0, 0, 1, 1};
    Matrix matrix = tracker.matrix;
    bool is_form = false;
    if (*subtype == "Form") {
      const pdf::SharedObject bbox = dict.get("BBox") ? pdf::resolve_object(document, *dict.get("BBox")) : nullptr;
      if (!bbox || bbox->as_array() == nullptr || bbox->as_array()->size() != 4) continue;
      const auto numbers = content::last_operands_as_rect(*bbox->as_array());
      if (!numbers) continue;
      box = {(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
      Matrix form_matrix;
      if (const pdf::CosObject* m = dict.get("Matrix")) {
        const pdf::SharedObject value = pdf::resolve_object(document, *m);
        if (!value || value->as_array() == nullptr) continue;
        const auto read = content::matrix_from_operands(*value->as_array());
        if (!read) continue;
        form_matrix = *read;
      }
      matrix = content::concat_matrix(form_matrix, tracker.matrix);
      is_form = true;
    } else if (*subtype != "Image") {
      continue;
    }
    const Rect page_box = content::transform_rect(matrix, box);
    // The page box is checked as well as the matrix, because a product can overflow although each
    // factor is finite.
    bool finite = finite_matrix(matrix, std::numeric_limits<double>::infinity());
    for (double v : {box.x0, box.y0, box.x1, box.y1, page_box.x0, page_box.y0, page_box.x1, page_box.y1}) {
      finite = finite && std::isfinite(v);
    }
    if (!finite || !(box.x0 < box.x1) || !(box.y0 < box.y1) || !(page_box.x1 > page_box.x0) ||
        !(page_box.y1 > page_box.y0)) {
      continue;
    }
    // Tested before adding, so placement_limit images are accepted, and one more fails the whole
    // listing instead of shortening it.
    if (out.size() >= placement_limit) {
      return std::unexpected(refused(fmt::format("the page draws more than {} images", placement_limit)));
    }
    ImagePlacement placement;
    placement.visible_box = intersect_rects(page_box, tracker.clip_box);
    placement.clip_box = tracker.clip_box;
    placement.resource_name = name;
    placement.clips = tracker.clips;
    placement.page_box = page_box;
    // `matrix` includes the form's own Matrix, while `current_matrix` below is the one the page
    // content set. Edits that insert a cm work from the latter, as drawing the form applies its
    // Matrix anyway.
    placement.matrix = matrix;
    placement.content_stream_index = content::content_part_index(content->joined.part_ends, op.start);
    placement.operation_index = index;
    placement.current_matrix = tracker.matrix;
    if (const auto* id = entry->as_reference()) placement.xobject_id = *id;
    if (!is_form) {
      // Missing, zero and negative sizes become 0, and values beyond 32 bits stick at the top of
      // the range: -5 gives 0 and 5000000000 gives 4294967295.
      const auto clamp = [](std::optional<std::int64_t> v) -> std::uint32_t {
        if (!v || *v <= 0) return 0;
        return static_cast<std::uint32_t>(std::min<std::int64_t>(*v, 4294967295LL));
      };
      placement.width = clamp(pdf::dict_get_integer(dict, "Width"));
      placement.height = clamp(pdf::dict_get_integer(dict, "Height"));
    }
    placement.is_form = is_form;
    out.push_back(std::move(placement));
  }
  return out;
}

}  // namespace

std::expected<std::vector<ImagePlacement>, EditError> list_image_placements(const pdf::CosDocument& document,
                                                                            std::uint64_t page_index) {
  auto content = read_page_for_edit(document, page_index);
  if (!content) return std::unexpected(content.error());
  return placements_of(document, &*content);
}

// Finds the first operation that ends beyond the first part that isn't intact. A q still open
// there may be in force for bytes that couldn't be read, so find_image_scope rejects pairs that
// span it. With parts 0 to 2 and part 1 damaged, the result is the first operation ending in part
// 2. Without damage, or with no operation after it, the result is the operation count.
std::uint64_t content_boundary_index(std::span<const ContentPart> parts, const content::JoinedContent& joined,
                                     std::span<const ContentOperation> operations) {
  if (operations.empty()) return 0;
  std::size_t first_damaged = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].state != ContentPartState::Intact) {
      first_damaged = i;
      break;
    }
  }
  if (first_damaged == parts.size()) return operations.size();
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    const std::uint64_t last = operations[i].end > 0 ? operations[i].end - 1 : 0;
    if (content::content_part_index(joined.part_ends, last) > first_damaged) return i;
  }
  return operations.size();
}

// Replays q, Q, cm and clip state over the whole content to find the q ... Q pairs that hold the
// target and nothing else that draws. `outer` ends up as the widest such pair, and `inner` as the
// narrowest one opened with no clip in force, so the image's clips all lie inside it. The scan
// goes on past the target, because later drawing in a pair, and its Q, come afterwards.
std::expected<ImageScope, EditError> find_image_scope(std::span<const ContentOperation> operations,
                                                      std::uint64_t target, std::string_view verb,
                                                      std::uint64_t boundary) {
  struct Entry {
    Matrix matrix;
    std::uint64_t index = 0;
    bool clipped = false;
    // A path was under construction at the q. Text put there would cut the path apart, so such a
    // pair isn't offered.
    bool path = false;
    bool encloses = false;
    // Set when something other than the target draws while the pair is open, or when the pair is
    // open at `boundary`. Editing the pair as one unit would then alter more than the image.
    bool tainted = false;
  };
  std::vector<Entry> stack;
  ImageScope scope;
  Matrix matrix;
  bool clipped = false, clip_pending = false, path = false, in_text = false, reached = false;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    // Indices rise by one, so equality is enough. A boundary equal to the operation count is never
    // met in this loop, which is how a caller switches the test off.
    if (i == boundary) {
      for (Entry& e : stack) e.tainted = true;
    }
    const ContentOperation& operation = operations[i];
    const std::string_view op = operation.op;
    if (op == "cm") {
      if (const auto m = content::last_operands_as_matrix(operation.operands)) matrix = content::concat_matrix(*m, matrix);
    } else if (op == "W" || op == "W*") {
      clip_pending = true;
    } else if (is_path_op(op)) {
      path = true;
    } else if (is_paint_op(op)) {
      if (clip_pending) clipped = true;
      clip_pending = false;
      path = false;
    } else if (op == "BT") {
      in_text = true;
    } else if (op == "ET") {
      in_text = false;
    } else if (op == "q") {
      if (stack.size() >= scope_nesting_limit) {
        return std::unexpected(refused("the image graphics state is too deeply nested"));
      }
      stack.push_back({matrix, i, clipped, path, false, false});
    } else if (op == "Q") {
      if (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        matrix = e.matrix;
        clipped = e.clipped;
        path = e.path;
        // Pairs close from the inside out, so each accepted pair overwrites `outer`, while `inner`
        // keeps the first that qualifies. In q re W n q Do Q Q the nested pair was opened under a
        // clip and becomes `outer` for a moment; then the surrounding pair, opened without one,
        // becomes both.
        if (e.encloses && !e.tainted && !e.path) {
          scope.outer = ScopePair{e.index, i, e.matrix};
          if (!e.clipped && !scope.inner) scope.inner = ScopePair{e.index, i, e.matrix};
        }
      }
      clip_pending = false;
    }
    if (i == target) {
      // Content streams don't allow q, Q or cm between BT and ET, so nothing could be wrapped
      // around an image there.
      if (in_text) return std::unexpected(refused(fmt::format("an image inside a text object cannot be {}", verb)));
      scope.matrix_at_image = matrix;
      scope.clipped = clipped;
      for (Entry& e : stack) e.encloses = true;
      reached = true;
    } else if (draws(op)) {
      for (Entry& e : stack) e.tainted = true;
    }
  }
  if (!reached) return std::unexpected(refused("the image operation is missing"));
  return scope;
}

// Recognises a crop by its shape: the marker MP, one or more path operations, W or W*, then n.
// Results are half-open ranges: MP at 4, re at 5, W at 6 and n at 7 give {4, 8}. A marker has to
// start before `stop`, though its sequence may run past it. A clip without the marker isn't taken
// for a crop.
std::vector<std::pair<std::uint64_t, std::uint64_t>> find_crop_markers(std::span<const ContentOperation> operations,
                                                                       std::uint64_t first, std::uint64_t stop) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  stop = std::min<std::uint64_t>(stop, operations.size());
  for (std::uint64_t i = first; i < stop; ++i) {
    const ContentOperation& mp = operations[i];
    if (mp.op != "MP" || mp.operands.empty() || !mp.operands.front().is_name(crop_marker_name)) continue;
    std::uint64_t j = i + 1;
    while (j < operations.size() && is_path_op(operations[j].op)) ++j;
    if (j == i + 1 || j + 1 >= operations.size()) continue;
    if (operations[j].op != "W" && operations[j].op != "W*") continue;
    if (operations[j + 1].op != "n") continue;
    out.emplace_back(i, j + 2);
    i = j + 1;
  }
  return out;
}

namespace {

// Chooses what an edit wraps. An unclipped image is its Do alone. A clipped one takes a clean pair
// around it, so that the clips inside the pair move along; failing that, the Do alone is used and
// the clip stays where it is. The matrix has to be invertible because transform and crop both
// convert from page space into the unit's user space.
std::expected<EditUnit, EditError> edit_unit_of(const PageContent& content,
                                                const ImagePlacement& placement,
                                                std::string_view verb) {
  const auto& ops = content.operations;
  const std::uint64_t target = placement.operation_index;
  const std::uint64_t boundary = content_boundary_index(content.parts, content.joined, ops);
  auto scope = find_image_scope(ops, target, verb, boundary);
  if (!scope) return std::unexpected(std::move(scope.error()));
  EditUnit unit{target, target, scope->matrix_at_image, {}, false, boundary};
  if (scope->clipped) {
    // `inner` comes first because it holds the image's clips in the smallest pair, while `outer`
    // may have been opened under a clip that stays put.
    const auto& pair = scope->inner ? scope->inner : scope->outer;
    if (pair) {
      unit = EditUnit{pair->q, pair->close, pair->matrix, {}, true, boundary};
    } else {
      unit.start_matrix = placement.current_matrix;
    }
  }
  const auto inverse = content::invert_matrix(unit.start_matrix);
  if (!inverse) return std::unexpected(refused("the image has no area"));
  unit.start_inverse = *inverse;
  return unit;
}

// The request is in page space, but a cm acts in user space. With S the matrix at the unit's
// start, the cm written is S * requested * S^-1, which under S yields S * requested. If S scales
// by 2 and the request shifts by 10 along x, the cm shifts by 5, and S turns that back into 10.
std::expected<void, EditError> transform_image(pdf::CosDocument& document,
                                               const PageContent& content,
                                               const ImagePlacement& placement,
                                               const Matrix& requested) {
  const auto& ops = content.operations;
  auto unit = edit_unit_of(content, placement, "transformed");
  if (!unit) return std::unexpected(std::move(unit.error()));
  const std::uint64_t boundary = unit->boundary;
  const Matrix inserted = content::concat_matrix(
      content::concat_matrix(unit->start_matrix, requested), unit->start_inverse);
  if (!finite_matrix(inserted, coordinate_limit)) return std::unexpected(refused("the image transform is too large"));

  std::vector<ContentReplacement> replacements;
  // Looks for q and cm directly before the unit and Q directly after it, the shape that wrapping a
  // pair below leaves. Folding the new matrix into that cm keeps repeated edits from adding a pair
  // each time. The Q has to come before the boundary, since the cm might otherwise also move
  // content that couldn't be read.
  const bool wrapped = unit->first >= 2 && unit->last + 1 < ops.size() && ops[unit->first - 1].op == "cm" &&
                       ops[unit->first - 2].op == "q" && ops[unit->last + 1].op == "Q" && unit->last + 1 < boundary;
  std::optional<Matrix> present;
  if (wrapped) {
    present = content::matrix_from_operands(ops[unit->first - 1].operands);
    if (present && !finite_matrix(*present, std::numeric_limits<double>::infinity())) present.reset();
  }
  if (present) {
    // A new cm would stand after the present one, so it goes first in the product. The limit is
    // tested again because two acceptable matrices can multiply to values that are too large.
    const Matrix merged = content::concat_matrix(inserted, *present);
    if (!finite_matrix(merged, coordinate_limit)) return std::unexpected(refused("the image transform is too large"));
    const ContentOperation& cm = ops[unit->first - 1];
    replacements.push_back(text_replacement(
        cm.start, cm.end,
        lead_for(content.joined, cm.start) + written_operation(cm_operation(merged))));
  } else {
    const ContentOperation& first = ops[unit->first];
    const ContentOperation& last = ops[unit->last];
    if (unit->first == unit->last) {
      replacements.push_back(text_replacement(
          first.start, first.end, operation_under_matrix(content.joined, first, inserted)));
    } else {
      // The q and cm are joined to the unit's first operation and the Q to its last. Both
      // operations keep their own bytes, and everything between them stays untouched.
      const std::string opening = written_operations(
          std::vector{content::new_content_operation("q", {}), cm_operation(inserted)});
      replacements.push_back(text_replacement(
          first.start, first.end,
          lead_for(content.joined, first.start) + opening + original_bytes(content.joined, first)));
      replacements.push_back(
          text_replacement(last.start, last.end, original_bytes(content.joined, last) + "\nQ\n"));
    }
  }
  return replace_page_content(document, content, std::move(replacements));
}

// Clips an image to a page-space box by writing a marked path, W and n. Inside a clean pair the
// path goes right after the q and takes the place of crops marked earlier; otherwise the Do gets a
// pair of its own. The box is converted with the matrix at the unit's start, so cm operations
// between there and the Do don't affect it.
std::expected<void, EditError> crop_image(pdf::CosDocument& document, const PageContent& content,
                                          const ImagePlacement& placement, const ImageCrop& crop) {
  if (placement.is_form) return std::unexpected(refused("cropping grouped Form artwork is not supported"));
  for (double v : {crop.x0, crop.y0, crop.x1, crop.y1}) {
    if (!std::isfinite(v) || std::fabs(v) > coordinate_limit) {
      return std::unexpected(refused("the crop box must be finite and no larger than 1e12"));
    }
  }
  const Rect box{std::min(crop.x0, crop.x1), std::min(crop.y0, crop.y1), std::max(crop.x0, crop.x1),
                 std::max(crop.y0, crop.y1)};
  if (box.x1 - box.x0 < 1e-6 || box.y1 - box.y0 < 1e-6) return std::unexpected(refused("the crop box has no area"));
  if (!intersect_rects(box, placement.page_box)) return std::unexpected(refused("the crop box does not intersect the image"));
  const auto& ops = content.operations;
  const std::uint64_t target = placement.operation_index;
  auto unit = edit_unit_of(content, placement, "cropped");
  if (!unit) return std::unexpected(std::move(unit.error()));
  const Matrix* inverse = &unit->start_inverse;
  // The corners run round the box, so neighbours in the array share an edge. The axis test and the
  // line drawing below depend on that order.
  std::pair<double, double> corners[4] = {apply(*inverse, box.x0, box.y0), apply(*inverse, box.x1, box.y0),
                                          apply(*inverse, box.x1, box.y1), apply(*inverse, box.x0, box.y1)};
  for (auto& c : corners) {
    if (!std::isfinite(c.first) || !std::isfinite(c.second) || std::fabs(c.first) > coordinate_limit ||
        std::fabs(c.second) > coordinate_limit) {
      return std::unexpected(refused("the crop box is too large for the image's placement"));
    }
    c = {tidy_number(c.first), tidy_number(c.second)};
  }
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-4; };
  // Upright, the first edge is horizontal; after a quarter turn it is vertical, which the second
  // group covers. Within 1e-4 either one can be written as a single re, while other angles need
  // their corners written out.
  const bool axis_aligned =
      (near(corners[0].second, corners[1].second) && near(corners[1].first, corners[2].first) &&
       near(corners[2].second, corners[3].second) && near(corners[3].first, corners[0].first)) ||
      (near(corners[0].first, corners[1].first) && near(corners[1].second, corners[2].second) &&
       near(corners[2].first, corners[3].first) && near(corners[3].second, corners[0].second));
  std::vector<ContentOperation> crop_ops;
  crop_ops.push_back(content::new_content_operation("MP", {pdf::new_name_object(crop_marker_name)}));
  if (axis_aligned) {
    double x0 = corners[0].first, y0 = corners[0].second, x1 = x0, y1 = y0;
    for (const auto& c : corners) {
      x0 = std::min(x0, c.first);
      y0 = std::min(y0, c.second);
      x1 = std::max(x1, c.first);
      y1 = std::max(y1, c.second);
    }
    crop_ops.push_back(content::new_content_operation("re", {real_operand(x0), real_operand(y0),
                                                             real_operand(x1 - x0), real_operand(y1 - y0)}));
  } else {
    crop_ops.push_back(content::new_content_operation("m", {real_operand(corners[0].first), real_operand(corners[0].second)}));
    for (int i = 1; i < 4; ++i) {
      crop_ops.push_back(content::new_content_operation("l", {real_operand(corners[i].first), real_operand(corners[i].second)}));
    }
    crop_ops.push_back(content::new_content_operation("h", {}));
  }
  crop_ops.push_back(content::new_content_operation("W", {}));
  crop_ops.push_back(content::new_content_operation("n", {}));
  const std::string crop_text = written_operations(crop_ops);

  // Old crops are marked first instead of being removed at once, because the operation that
  // carries the new text may belong to one of them. That way no operation gets two replacements.
  std::vector<bool> deleted(ops.size(), false);
  for (const auto& [from, to] : find_crop_markers(ops, unit->first, target)) {
    for (std::uint64_t i = from; i < to && i < ops.size(); ++i) deleted[i] = true;
  }
  std::vector<ContentReplacement> replacements;
  std::uint64_t insert_at = target;
  if (!unit->pair) {
    const ContentOperation& image = ops[target];
    replacements.push_back(text_replacement(image.start, image.end,
                                            lead_for(content.joined, image.start) + "q\n" +
                                                crop_text + original_bytes(content.joined, image) +
                                                "\nQ\n"));
  } else {
    // The pair holds the image, so an operation follows its q. The new clip goes in front of that
    // operation's bytes, or replaces them if they belong to an old crop.
    insert_at = unit->first + 1;
    const ContentOperation& next = ops[insert_at];
    std::string text = lead_for(content.joined, next.start) + crop_text;
    if (!deleted[insert_at]) text += original_bytes(content.joined, next);
    replacements.push_back(text_replacement(next.start, next.end, text));
  }
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    if (deleted[i] && i != insert_at)
      replacements.push_back(text_replacement(ops[i].start, ops[i].end, ""));
  }
  return replace_page_content(document, content, std::move(replacements));
}

// Removes the crops marked between the q of the image's pair and its Do. The pair is picked in the
// same order of preference as in edit_unit_of, so the search covers the place where crop_image
// writes. An image with no clip in force, or with no clean pair around it, counts as having no
// crop.
std::expected<void, EditError> remove_image_crop(pdf::CosDocument& document, const PageContent& content,
                                                 std::uint64_t target) {
  const auto& ops = content.operations;
  const auto markers_with = [&](std::uint64_t boundary)
      -> std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, EditError> {
    auto scope = find_image_scope(ops, target, "cropped", boundary);
    if (!scope) return std::unexpected(scope.error());
    if (!scope->clipped) return std::vector<std::pair<std::uint64_t, std::uint64_t>>{};
    const auto& pair = scope->inner ? scope->inner : scope->outer;
    if (!pair) return std::vector<std::pair<std::uint64_t, std::uint64_t>>{};
    return find_crop_markers(ops, pair->q, target);
  };
  auto markers = markers_with(content_boundary_index(content.parts, content.joined, ops));
  if (!markers) return std::unexpected(markers.error());
  // The second search ignores the damage boundary and serves only to pick the message: if it finds
  // a crop, the damage is what stands in the way.
  if (markers->empty()) {
    auto unbounded = markers_with(ops.size());
    if (unbounded && !unbounded->empty()) {
      return std::unexpected(refused("the image's crop may also clip what a content stream that is damaged or can't "
                                     "be decoded draws, so it isn't removed"));
    }
    return std::unexpected(refused("the image has no Varnosta crop to remove"));
  }
  std::vector<ContentReplacement> replacements;
  for (const auto& [from, to] : *markers) {
    for (std::uint64_t i = from; i < to; ++i)
      replacements.push_back(text_replacement(ops[i].start, ops[i].end, ""));
  }
  return replace_page_content(document, content, std::move(replacements));
}

// Arranging: the page's content cut into units that can be reordered, the
// image's bytes moved before or after another unit, and the state it was
// drawn under re-created around it.

bool opens_marked_content(std::string_view op) { return op == "BDC" || op == "BMC"; }

bool ends_run(std::string_view op) {
  return op == "BDC" || op == "BMC" || op == "EMC" || op == "BT" || op == "BI" || op == "Do" || op == "Tj" ||
         op == "TJ" || op == "sh" || op == "'" || op == "\"" || op == "q" || op == "Q";
}

// A range of operation indices [start, end).
struct OpRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The units of [lo, hi) that draw something.
std::vector<OpRange> content_units(std::span<const ContentOperation> ops, std::uint64_t lo, std::uint64_t hi) {
  // Units come in content order and don't overlap. For cm, re, f, Do, n the result is [0, 3) for
  // the painted path and [3, 4) for the Do; the n draws nothing and is dropped.
  std::vector<OpRange> units;
  for (std::uint64_t i = lo; i < hi;) {
    const std::string_view op = ops[i].op;
    std::uint64_t j = i + 1;
    if (op == "q" || opens_marked_content(op)) {
      const bool graphics = op == "q";
      // Only the kind that opened the unit is counted, so a q unit runs over marked content inside
      // it, and the reverse. An opening without its end runs to `hi`, and balanced() is what later
      // turns such a unit down.
      for (int depth = 1; j < hi && depth > 0; ++j) {
        const std::string_view o = ops[j].op;
        if (graphics ? o == "q" : opens_marked_content(o)) ++depth;
        else if (graphics ? o == "Q" : o == "EMC") --depth;
      }
    } else if (op == "BT") {
      while (j < hi && ops[j].op != "ET") ++j;
      if (j < hi) ++j;
    } else if (op != "BI" && op != "Do" && op != "sh" && !is_paint_op(op)) {
      // State and path operations are gathered up to the painting operator that uses them. If
      // something from ends_run comes first, the run stops before it and is kept only if it drew
      // something: for gs, Do just the Do is a unit.
      for (; j < hi; ++j) {
        if (is_paint_op(ops[j].op)) {
          ++j;
          break;
        }
        if (ends_run(ops[j].op)) break;
      }
    }
    if (std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(i), ops.begin() + static_cast<std::ptrdiff_t>(j),
                    [](const ContentOperation& o) { return draws(o.op); })) {
      units.push_back({i, j});
    }
    i = j;
  }
  return units;
}

// Keeps two separate tallies, q against Q and marked-content openings against EMC. A closing that
// comes before its opening fails at once, so Q q is refused although its totals agree.
bool balanced(std::span<const ContentOperation> ops, OpRange r) {
  int graphics = 0, marked = 0;
  for (std::uint64_t i = r.start; i < r.end; ++i) {
    const std::string_view op = ops[i].op;
    if (op == "q") ++graphics;
    else if (op == "Q" && --graphics < 0) return false;
    else if (opens_marked_content(op)) ++marked;
    else if (op == "EMC" && --marked < 0) return false;
  }
  return graphics == 0 && marked == 0;
}

// Whether the range leaves state behind for what follows it: an operation
// outside every q ... Q of the range that changes the graphics or text
// state.
bool leaves_state(std::span<const ContentOperation> ops, OpRange r) {
  static constexpr std::string_view setters[] = {"cm", "gs", "w",  "J",  "j",  "M",  "d",  "ri", "i",
                                                 "CS", "cs", "SC", "SCN", "sc", "scn", "G",  "g",  "RG",
                                                 "rg", "K",  "k",  "W",  "W*", "Tc", "Tw", "Tz", "TL",
                                                 "Tf", "Tr", "Ts"};
  // Depth doesn't go negative for the range arrange_image passes, since balanced() is tested first
  // in the same condition.
  int depth = 0;
  for (std::uint64_t i = r.start; i < r.end; ++i) {
    const std::string_view op = ops[i].op;
    if (op == "q") ++depth;
    else if (op == "Q") --depth;
    else if (depth == 0 && std::find(std::begin(setters), std::end(setters), op) != std::end(setters)) return true;
  }
  return false;
}

// The ExtGState side of the state at one place.
struct ExtState {
  // Unset means that no gs in force has set the value. same_ext_state then reads an alpha as 1 and
  // a blend mode as Normal.
  std::optional<double> fill_alpha;
  std::optional<double> stroke_alpha;
  std::optional<std::string> blend;
  std::optional<std::string> intent;
  struct SoftMask {
    pdf::SharedObject mask;
    // The matrix in force at the gs, because a soft mask is placed by that one and not by the
    // matrix at the time something is drawn.
    Matrix matrix;
  };
  std::optional<SoftMask> soft_mask;
  std::vector<std::pair<std::string, pdf::SharedObject>> printing;  // in key order
  struct Applied {
    std::string name;
    Matrix matrix;
  };
  // Copies made at q share this list. A gs builds a new list and swaps the pointer, so the saved
  // states keep theirs.
  std::shared_ptr<const std::vector<Applied>> applied = std::make_shared<const std::vector<Applied>>();
};

// parameter_ops and parameter_initial are read with the same index, so their entries have to stay
// in step. Those from first_text_parameter on are text state, which arrange_image writes between
// BT and ET.
constexpr std::size_t parameter_count = 14;
constexpr std::string_view parameter_ops[parameter_count] = {"w",  "J",  "j",  "M",  "d",  "ri", "i",
                                                             "Tc", "Tw", "Tz", "TL", "Tr", "Ts", "Tf"};
// The initial values written when only the destination set one; i and Tf
// have none.
constexpr std::string_view parameter_initial[parameter_count] = {
    "1 w", "0 J", "0 j", "10 M", "[] 0 d", "/RelativeColorimetric ri", "", "0 Tc", "0 Tw", "100 Tz", "0 TL",
    "0 Tr", "0 Ts", ""};
constexpr std::size_t first_text_parameter = 7;

// The operator side: the colour operations and the last of each parameter
// operator, as operation indices.
struct OperatorState {
  std::vector<std::uint64_t> stroke;
  std::vector<std::uint64_t> fill;
  std::array<std::optional<std::uint64_t>, parameter_count> parameters;
};

struct ReplayedState {
  ExtState ext;
  OperatorState operators;
  Matrix matrix;
};

std::optional<std::size_t> parameter_index(std::string_view op) {
  for (std::size_t k = 0; k < parameter_count; ++k) {
    if (parameter_ops[k] == op) return k;
  }
  return std::nullopt;
}

bool starts_stroke(std::string_view op) { return op == "CS" || op == "G" || op == "K" || op == "RG"; }
bool starts_fill(std::string_view op) { return op == "cs" || op == "g" || op == "k" || op == "rg"; }

constexpr std::string_view printing_keys[] = {"TR", "TR2", "OP", "op", "OPM", "BG", "BG2", "UCR", "UCR2", "HT"};

// Overlays one ExtGState on the state: what the dictionary lacks keeps its earlier value, as a gs
// changes only what it names. Used while replaying the content, and again when arrange_image tries
// the image's gs operations on the destination's state.
void apply_ext_gstate(const pdf::CosDocument& document, const pdf::CosDictionary& gs, const Matrix& matrix,
                      ExtState& state) {
  for (std::string_view key : printing_keys) {
    const pdf::CosObject* value = gs.get(key);
    if (value == nullptr) continue;
    pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    auto at = std::find_if(state.printing.begin(), state.printing.end(), [&](const auto& e) { return e.first == key; });
    if (at != state.printing.end()) at->second = std::move(resolved);
    else state.printing.emplace_back(std::string(key), std::move(resolved));
  }
  // same_ext_state compares two of these lists entry by entry, so they need one order whatever the
  // sequence of gs operations was.
  std::sort(state.printing.begin(), state.printing.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto resolved = [&](std::string_view key) -> pdf::SharedObject {
    const pdf::CosObject* value = gs.get(key);
    return value != nullptr ? pdf::resolve_object(document, *value) : nullptr;
  };
  if (const auto ri = resolved("RI"); ri && ri->as_name() != nullptr) state.intent = ri->as_name()->bytes;
  if (const auto ca = resolved("ca")) {
    if (const auto v = content::operand_number(*ca)) state.fill_alpha = *v;
  }
  if (const auto ca = resolved("CA")) {
    if (const auto v = content::operand_number(*ca)) state.stroke_alpha = *v;
  }
  if (const auto bm = resolved("BM")) {
    if (bm->as_name() != nullptr) {
      state.blend = bm->as_name()->bytes;
    } else if (const auto* items = bm->as_array(); items != nullptr && !items->empty()) {
      // Only the first entry of an array is considered. If it isn't a name, the blend mode set
      // earlier stays.
      const pdf::SharedObject first = pdf::resolve_object(document, items->front());
      if (first && first->as_name() != nullptr) state.blend = first->as_name()->bytes;
    }
  }
  if (const auto mask = resolved("SMask")) {
    // None clears an earlier mask, which differs from a dictionary without SMask: that one keeps
    // the mask in force.
    if (mask->is_name("None")) state.soft_mask.reset();
    else state.soft_mask = ExtState::SoftMask{mask, matrix};
  }
}

// The ExtGState a gs operation names, if it is a dictionary or a stream.
const pdf::CosDictionary* named_ext_gstate(const pdf::CosDocument& document, const pdf::CosDictionary& ext_gstates,
                                           const ContentOperation& operation, pdf::SharedObject& holder) {
  if (operation.operands.empty() || operation.operands.front().as_name() == nullptr) return nullptr;
  const pdf::CosObject* entry = ext_gstates.get(operation.operands.front().as_name()->bytes);
  if (entry == nullptr) return nullptr;
  return pdf::resolve_to_dictionary(document, entry, holder);
}

constexpr std::size_t replay_nesting_limit = 4096;
constexpr std::size_t applied_limit = 128;

std::expected<ReplayedState, EditError> replay_graphics_state(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& ext_gstates,
                                                              std::span<const ContentOperation> ops,
                                                              std::uint64_t before) {
  ReplayedState state;
  std::vector<ReplayedState> saved;
  for (std::uint64_t i = 0; i < before && i < ops.size(); ++i) {
    const ContentOperation& operation = ops[i];
    const std::string_view op = operation.op;
    if (op == "q") {
      if (saved.size() >= replay_nesting_limit) {
        return std::unexpected(refused("the image graphics state is too deeply nested"));
      }
      saved.push_back(state);
    } else if (op == "Q") {
      if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (op == "cm") {
      if (const auto m = content::last_operands_as_matrix(operation.operands)) {
        state.matrix = content::concat_matrix(*m, state.matrix);
      }
    } else if (op == "gs") {
      pdf::SharedObject holder;
      const pdf::CosDictionary* gs = named_ext_gstate(document, ext_gstates, operation, holder);
      if (gs == nullptr) continue;
      apply_ext_gstate(document, *gs, state.matrix, state.ext);
      const std::string& name = operation.operands.front().as_name()->bytes;
      // The list is rebuilt so that a name appears once, at its latest use: gs A, gs B, gs A
      // leaves B, A. Replaying the shorter list still gives A's values the last word, as in the
      // content. Once the list holds applied_limit names, further ones aren't added.
      auto applied = std::make_shared<std::vector<ExtState::Applied>>(*state.ext.applied);
      std::erase_if(*applied, [&](const ExtState::Applied& a) { return a.name == name; });
      if (applied->size() < applied_limit) applied->push_back({name, state.matrix});
      state.ext.applied = std::move(applied);
    } else if (starts_stroke(op)) {
      state.operators.stroke = {i};
    } else if (starts_fill(op)) {
      state.operators.fill = {i};
    } else if (op == "SC" || op == "SCN" || op == "sc" || op == "scn") {
      const bool stroke = op == "SC" || op == "SCN";
      std::vector<std::uint64_t>& list = stroke ? state.operators.stroke : state.operators.fill;
      const bool after_start =
          !list.empty() && (stroke ? starts_stroke(ops[list.front()].op) : starts_fill(ops[list.front()].op));
      // A colour has meaning only in its space, so the operation that chose the space is kept with
      // it: CS, SC, SC leaves the CS and the second SC. If no space was chosen, the colour
      // operation stands alone and the next one replaces it.
      list = after_start ? std::vector<std::uint64_t>{list.front(), i} : std::vector<std::uint64_t>{i};
    } else if (const auto k = parameter_index(op)) {
      state.operators.parameters[*k] = i;
      if (op == "ri" && !operation.operands.empty() && operation.operands.back().as_name() != nullptr) {
        state.ext.intent = operation.operands.back().as_name()->bytes;
      }
    }
  }
  return state;
}

// Alphas are equal within 1e-4, and a value never set equals one set to its default, so a gs with
// ca 1 makes no difference here. Soft masks match only if both the mask object and the matrix it
// was set under agree.
bool same_ext_state(const ExtState& a, const ExtState& b) {
  if (std::fabs(a.fill_alpha.value_or(1) - b.fill_alpha.value_or(1)) > 1e-4) return false;
  if (std::fabs(a.stroke_alpha.value_or(1) - b.stroke_alpha.value_or(1)) > 1e-4) return false;
  if (a.blend.value_or("Normal") != b.blend.value_or("Normal")) return false;
  if (a.soft_mask.has_value() != b.soft_mask.has_value()) return false;
  if (a.soft_mask && (!(a.soft_mask->matrix == b.soft_mask->matrix) ||
                      !pdf::object_eq(*a.soft_mask->mask, *b.soft_mask->mask))) {
    return false;
  }
  if (a.printing.size() != b.printing.size()) return false;
  for (std::size_t i = 0; i < a.printing.size(); ++i) {
    if (a.printing[i].first != b.printing[i].first) return false;
    const auto& x = a.printing[i].second;
    const auto& y = b.printing[i].second;
    if (!x || !y ? x != y : !pdf::object_eq(*x, *y)) return false;
  }
  return true;
}

// A cm number: an integer when whole, else a real at full precision
// unless a short decimal stands for it (rounding to four decimals would
// shift a large image's edges and flatten a small one).
std::expected<pdf::CosObject, EditError> wrap_number(double v) {
  if (!std::isfinite(v)) return std::unexpected(refused("unsupported graphics state: invalid transform coordinates"));
  // A whole double below 1e15 converts to a 64-bit integer exactly. So 2.0 becomes the integer 2,
  // while 2.5 goes through real_operand.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return pdf::CosObject::integer(static_cast<std::int64_t>(v));
  return real_operand(v);
}

// The cm that takes the current matrix to the wanted one.
std::expected<std::string, EditError> bridging_cm(const Matrix& wanted, const Matrix& current) {
  const auto inverse = content::invert_matrix(current);
  if (!inverse) return std::unexpected(refused("unsupported graphics state: non-invertible CTM"));
  // The new cm acts before `current`, so m * current = wanted and m = wanted * current^-1. If
  // current scales by 2 and wanted by 6, the cm scales by 3.
  const Matrix m = content::concat_matrix(wanted, *inverse);
  std::vector<pdf::CosObject> operands;
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    auto n = wrap_number(v);
    if (!n) return std::unexpected(n.error());
    operands.push_back(std::move(*n));
  }
  return written_operations(std::vector{content::new_content_operation("cm", std::move(operands))});
}

std::expected<ClipTracker, EditError> clips_before(std::span<const ContentOperation> ops, std::uint64_t before,
                                                   ClipTracker tracker, std::uint64_t from = 0) {
  // The tracker comes in by value, so one starting tracker can serve several runs. `from` lets a
  // run begin in the middle of the content with a tracker prepared for that place.
  for (std::uint64_t i = from; i < before && i < ops.size(); ++i) {
    if (auto checked = check_image_clip_budget(tracker, ops[i]); !checked) return std::unexpected(checked.error());
  }
  return tracker;
}

// The operations that draw a page-space clip where `inverse` maps page
// space to the current user space; none for a path that can't be written.
std::optional<std::string> clip_text(const ClipEntry& clip, const Matrix& inverse) {
  // Giving no value for an empty or absent path makes arrange_image refuse the move instead of
  // dropping the clip.
  if (!clip.path || clip.path->empty()) return std::nullopt;
  std::vector<ContentOperation> out;
  // With the marker written again, find_crop_markers can still recognise a crop that was
  // re-created at another place.
  if (clip.crop_marker) out.push_back(content::new_content_operation("MP", {pdf::new_name_object(crop_marker_name)}));
  const auto point = [&](double x, double y, std::vector<pdf::CosObject>& operands) {
    const auto p = apply(inverse, x, y);
    if (!finite_point(p)) return false;
    operands.push_back(real_operand(p.first));
    operands.push_back(real_operand(p.second));
    return true;
  };
  for (const PathElement& e : *clip.path) {
    std::vector<pdf::CosObject> operands;
    bool ok = true;
    switch (e.kind) {
      case PathElement::Kind::Move: ok = point(e.x[0], e.y[0], operands); out.push_back(content::new_content_operation("m", {})); break;
      case PathElement::Kind::Line: ok = point(e.x[0], e.y[0], operands); out.push_back(content::new_content_operation("l", {})); break;
      case PathElement::Kind::Curve:
        for (int k = 0; k < 3 && ok; ++k) ok = point(e.x[k], e.y[k], operands);
        out.push_back(content::new_content_operation("c", {}));
        break;
      case PathElement::Kind::Close: out.push_back(content::new_content_operation("h", {})); break;
    }
    if (!ok) return std::nullopt;
    out.back().operands = std::move(operands);
  }
  out.push_back(content::new_content_operation(clip.even_odd ? "W*" : "W", {}));
  out.push_back(content::new_content_operation("n", {}));
  return written_operations(out);
}

// Changes the image's place in drawing order. The content is cut into units, a destination is
// chosen, and the piece that holds the image is lifted out. It is put back between q and Q, with
// the state, clips and matrix of its old place written before it. The checks in between refuse
// moves that would change how the image looks or break the nesting of q, Q and marked content.
std::expected<void, EditError> arrange_image(pdf::CosDocument& document, const PageContent& content,
                                             const ImagePlacement& placement, ArrangeDirection direction) {
  const auto& ops = content.operations;
  const std::uint64_t target = placement.operation_index;
  if (target >= ops.size() || ops[target].op != "Do") {
    return std::unexpected(refused("the image operation could not be located"));
  }
  // A page wrapped whole in one q ... Q is cut inside the wrapper.
  std::uint64_t lo = 0, hi = ops.size();
  if (ops.size() >= 2 && ops.front().op == "q" && ops.back().op == "Q") {
    int depth = 0;
    std::uint64_t closed = 0;
    for (std::uint64_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == "q") ++depth;
      else if (ops[i].op == "Q" && depth > 0 && --depth == 0) {
        closed = i;
        break;
      }
    }
    // The first q has to close at the very last operation. In q Do Q q Do Q it closes at 2, so the
    // whole range is cut. A first q that never closes leaves `closed` at 0, which can't be the
    // last index, as there are at least two operations.
    if (closed == ops.size() - 1) {
      lo = 1;
      hi = ops.size() - 1;
    }
  }
  const std::vector<OpRange> units = content_units(ops, lo, hi);
  const auto own = std::find_if(units.begin(), units.end(),
                                [&](const OpRange& u) { return u.start <= target && target < u.end; });
  if (own == units.end()) return std::unexpected(refused("the image content unit could not be located"));
  const OpRange unit = *own;
  const std::size_t unit_index = static_cast<std::size_t>(own - units.begin());
  bool shares = false;
  // True when the unit draws something besides the target. The image can then still be moved out
  // to the edge of its own unit, even if the page has no other.
  for (std::uint64_t i = unit.start; i < unit.end; ++i) shares = shares || (i != target && draws(ops[i].op));
  if (!shares && units.size() < 2) return std::unexpected(refused("the page has only one content unit to arrange"));
  const bool ahead = direction == ArrangeDirection::Front || direction == ArrangeDirection::Forward;
  const bool at_end = ahead ? unit_index + 1 == units.size() : unit_index == 0;
  std::size_t destination_index = unit_index;
  if (at_end) {
    if (!shares) {
      return std::unexpected(refused(ahead ? "the image is already in front" : "the image is already at the back"));
    }
  } else {
    switch (direction) {
      case ArrangeDirection::Front: destination_index = units.size() - 1; break;
      case ArrangeDirection::Back: destination_index = 0; break;
      case ArrangeDirection::Forward: destination_index = unit_index + 1; break;
      case ArrangeDirection::Backward: destination_index = unit_index - 1; break;
    }
  }
  const OpRange destination = units[destination_index];
  const char* const crossing = "cannot arrange an image across graphics or marked-content boundaries";
  if (!balanced(ops, unit) || !balanced(ops, destination)) return std::unexpected(refused(crossing));
  const bool marked_unit = opens_marked_content(ops[unit.start].op);
  int depth = 0;
  for (std::uint64_t i = 0; i < target; ++i) {
    if (opens_marked_content(ops[i].op)) ++depth;
    else if (ops[i].op == "EMC" && depth > 0) --depth;
  }
  // The image may leave the sequence that forms its own unit, because that one moves with it. Any
  // other sequence still open at the Do would stay behind and lose the image.
  if (depth > (marked_unit ? 1 : 0)) {
    return std::unexpected(refused("cannot rearrange an image out of a nested marked-content sequence"));
  }
  if (marked_unit && shares) {
    return std::unexpected(
        refused("cannot rearrange an image that shares a marked-content sequence with other content"));
  }

  // What moves: a clean pair around the image, the Do alone or the unit.
  auto scope = find_image_scope(ops, target, "arranged", ops.size());
  if (!scope) return std::unexpected(scope.error());
  OpRange moved = unit;
  bool whole_marked = false;
  // A clean pair is preferred, since it brings the image's clips along. In a shared unit without
  // such a pair only the Do moves. An unshared unit moves whole, and if it is a marked-content
  // sequence, its opening operator and EMC go with it.
  if (scope->inner && scope->inner->q >= unit.start && scope->inner->close < unit.end && (shares || !marked_unit)) {
    moved = {scope->inner->q, scope->inner->close + 1};
  } else if (shares) {
    moved = {target, target + 1};
  } else {
    whole_marked = marked_unit;
  }
  if (moved.end > ops.size() || moved.start >= moved.end) {
    return std::unexpected(refused("the image content unit could not be located"));
  }
  // What is moved away must not have set state for what stays behind it.
  if (!balanced(ops, moved) || leaves_state(ops, moved)) return std::unexpected(refused(crossing));
  // For a marked-content unit the q is written after the opening operator and the Q before EMC, so
  // that the two kinds nest. The state is therefore measured one operation further in.
  const std::uint64_t state_at = whole_marked ? moved.start + 1 : moved.start;
  const std::uint64_t inner_end = whole_marked ? moved.end - 1 : moved.end;

  // insert_index is the operation the state is replayed up to, and boundary_op the one whose edge
  // gives the byte offset. With units [0, 3) and [3, 4), bringing the first to the front gives
  // insert_index 4, boundary_op 3 and the byte where operation 3 ends.
  const std::uint64_t insert_index = ahead ? destination.end : destination.start;
  const std::uint64_t boundary_op = ahead ? destination.end - 1 : destination.start;
  if (boundary_op >= ops.size()) return std::unexpected(refused("the destination content unit could not be located"));
  const std::uint64_t insert_at = ahead ? ops[boundary_op].end : ops[boundary_op].start;
  // An inline image cut off before its "EI" runs to the end of the content:
  // whatever is put after it would be read as its data.
  if (ahead && ops[boundary_op].inline_image &&
      !(insert_at >= 2 && insert_at <= content.joined.bytes.size() &&
        content.joined.bytes[insert_at - 2] == 'E' && content.joined.bytes[insert_at - 1] == 'I')) {
    return std::unexpected(
        refused("cannot arrange an image after an inline image that is cut off before its end"));
  }

  // An added item's stream takes no foreign bytes: the image gets a stream
  // of its own beside it.
  const auto part_of = [&](std::uint64_t i) { return content::content_part_index(content.joined.part_ends, ops[i].start); };
  // An end offset is exclusive and may already be the start of the next part, so the part is
  // looked up by the byte before it.
  const std::size_t insert_part =
      ahead ? content::content_part_index(content.joined.part_ends, insert_at > 0 ? insert_at - 1 : 0)
            : part_of(boundary_op);
  bool added_stream = false;
  if (insert_part < content.parts.size()) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = resolve_dict_ref(document, content.parts[insert_part].source, holder);
    added_stream = dict != nullptr && dict->get("VNAdded") != nullptr;
  }
  if (added_stream) {
    // The added stream must hold the destination unit and nothing else, and the image must not be
    // in it. A new stream placed beside it then falls exactly at the unit's edge.
    bool allowed = part_of(target) != insert_part;
    for (std::uint64_t i = 0; i < ops.size() && allowed; ++i) {
      const bool inside = i >= destination.start && i < destination.end;
      allowed = inside == (part_of(i) == insert_part);
    }
    if (!allowed) return std::unexpected(refused("cannot arrange an image inside an added item's content stream"));
  }

  // The state at both places.
  const pdf::CosDictionary resources = dictionary_of_resolved(document, content.page.dictionary.get("Resources"));
  const pdf::CosDictionary ext_gstates = dictionary_of_resolved(document, resources.get("ExtGState"));
  auto image_state = replay_graphics_state(document, ext_gstates, ops, state_at);
  if (!image_state) return std::unexpected(image_state.error());
  // The destination's state can be replayed from the uncut content because the moved piece was
  // shown above to leave no state behind, so cutting it makes no difference here.
  auto here = replay_graphics_state(document, ext_gstates, ops, insert_index);
  if (!here) return std::unexpected(here.error());
  const auto here_inverse = content::invert_matrix(here->matrix);
  if (!here_inverse) return std::unexpected(refused("unsupported graphics state: non-invertible CTM"));

  const ClipTracker start_tracker = new_clip_tracker(content::page_box(content.page.dictionary, document));
  auto at_start = clips_before(ops, state_at, start_tracker);
  if (!at_start) return std::unexpected(at_start.error());
  // A path or a W begun before the piece would be torn apart by the move, as the operators that
  // finish it lie inside.
  if (!at_start->path.empty() || at_start->mode != ClipTracker::Mode::None) {
    return std::unexpected(refused("unsupported graphics state: unable to cleanly extract image scope state"));
  }
  // Starts with the inherited box and matrix but an empty clip list, so what it gathers up to the
  // Do is the clips set inside the moved piece. Those travel with its bytes; inherited ones have
  // to be written anew where the destination lacks them.
  ClipTracker scoped = new_clip_tracker(at_start->clip_box);
  scoped.matrix = at_start->matrix;
  auto own_clips = clips_before(ops, target, std::move(scoped), state_at);
  if (!own_clips) return std::unexpected(refused("unsupported graphics state: unable to cleanly extract image scope state"));
  const std::vector<ClipEntry>& inherited = at_start->clips;
  // The inherited clips followed by the piece's own must equal the placement's list, in order.
  // With 2 inherited and 1 own, index 2 is compared with own_clips->clips[0].
  bool clips_match = inherited.size() + own_clips->clips.size() == placement.clips.size();
  for (std::size_t i = 0; clips_match && i < placement.clips.size(); ++i) {
    const ClipEntry& want = i < inherited.size() ? inherited[i] : own_clips->clips[i - inherited.size()];
    clips_match = same_clip(want, placement.clips[i]);
  }
  if (!clips_match) {
    return std::unexpected(refused("unsupported graphics state: the image clipping path cannot be cleanly preserved"));
  }
  auto at_destination = clips_before(ops, insert_index, start_tracker);
  if (!at_destination) return std::unexpected(at_destination.error());
  const auto in_force = [](const std::vector<ClipEntry>& clips, const ClipEntry& clip) {
    return std::any_of(clips.begin(), clips.end(), [&](const ClipEntry& c) { return same_clip(c, clip); });
  };
  // A clip can be added at the new place but not undone inside a q, so each clip in force there
  // must already apply to the image.
  for (const ClipEntry& clip : at_destination->clips) {
    if (!in_force(placement.clips, clip)) {
      return std::unexpected(refused("unsupported graphics state: moving the image past a clipping path would change "
                                     "what part of it shows"));
    }
  }
  std::vector<const ClipEntry*> recreated;
  for (const ClipEntry& clip : inherited) {
    if (!in_force(at_destination->clips, clip)) recreated.push_back(&clip);
  }

  // The image's gs operations replayed over the destination's state.
  ExtState carried = here->ext;
  for (const ExtState::Applied& applied : *image_state->ext.applied) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* gs = pdf::resolve_to_dictionary(document, ext_gstates.get(applied.name), holder);
    if (gs != nullptr) apply_ext_gstate(document, *gs, applied.matrix, carried);
  }
  if (!same_ext_state(carried, image_state->ext)) {
    return std::unexpected(refused("unsupported graphics state: moving the image would alter opacity, blend mode, "
                                   "soft mask, or printing parameters"));
  }
  if (!own_clips->clips.empty() && !(image_state->matrix == here->matrix)) {
    return std::unexpected(refused("unsupported graphics state: moving the image would alter clipping path transform"));
  }

  // The wrapped text: q, the gs operations, the carried state, the clips,
  // the cm, the moved operations, Q.
  std::string text;
  if (whole_marked) text += original_bytes(content.joined, ops[moved.start]) + "\n";
  text += "q\n";
  // `current` follows the matrix that the text built so far leaves in force. Each gs is written
  // under the matrix it first ran under, because a soft mask depends on it.
  Matrix current = here->matrix;
  for (const ExtState::Applied& applied : *image_state->ext.applied) {
    if (!(applied.matrix == current)) {
      auto cm = bridging_cm(applied.matrix, current);
      if (!cm) return std::unexpected(cm.error());
      text += *cm;
      current = applied.matrix;
    }
    text += written_operations(
        std::vector{content::new_content_operation("gs", {pdf::new_name_object(applied.name)})});
  }
  // Kinds the moved operations set for the image themselves are left out.
  std::vector<std::array<bool, parameter_count + 2>> set_stack(1);
  for (std::uint64_t i = state_at; i < target; ++i) {
    const std::string_view op = ops[i].op;
    if (op == "q") set_stack.push_back(set_stack.back());
    else if (op == "Q" && set_stack.size() > 1) set_stack.pop_back();
    else if (starts_stroke(op) || op == "SC" || op == "SCN") set_stack.back()[parameter_count] = true;
    else if (starts_fill(op) || op == "sc" || op == "scn") set_stack.back()[parameter_count + 1] = true;
    else if (const auto k = parameter_index(op)) set_stack.back()[*k] = true;
  }
  const auto& set_itself = set_stack.back();
  const auto colour = [&](const std::vector<std::uint64_t>& mine, const std::vector<std::uint64_t>& theirs,
                          std::string_view initial) {
    std::string out;
    for (std::uint64_t i : mine) out += original_bytes(content.joined, ops[i]) + "\n";
    // The image was drawn with the initial colour but the destination has changed it, so the
    // initial one is set explicitly. If neither place set a colour, nothing is written.
    if (mine.empty() && !theirs.empty()) out += std::string(initial) + "\n";
    return out;
  };
  if (!set_itself[parameter_count]) text += colour(image_state->operators.stroke, here->operators.stroke, "0 G");
  if (!set_itself[parameter_count + 1]) text += colour(image_state->operators.fill, here->operators.fill, "0 g");
  std::string text_state;
  for (std::size_t k = 0; k < parameter_count; ++k) {
    if (set_itself[k]) continue;
    std::string one;
    // The image's own last setting is repeated; the initial value is written only to undo one made
    // at the destination. A w set at the destination alone gives 1 w.
    if (const auto mine = image_state->operators.parameters[k]) {
      one = original_bytes(content.joined, ops[*mine]) + "\n";
    } else if (here->operators.parameters[k] && !parameter_initial[k].empty()) {
      one = std::string(parameter_initial[k]) + "\n";
    }
    (k >= first_text_parameter ? text_state : text) += one;
  }
  // Text state outlasts ET, so a text object that shows nothing can set it for what follows.
  if (!text_state.empty()) text += "BT\n" + text_state + "ET\n";
  if (!recreated.empty()) {
    // The clips are kept in page space, so they are written through the inverse of the matrix in
    // force at this point of the text. The last cm, which brings in the image's matrix, comes
    // after them.
    const auto inverse = content::invert_matrix(current);
    if (!inverse) return std::unexpected(refused("unsupported graphics state: non-invertible CTM"));
    for (const ClipEntry* clip : recreated) {
      const auto written = clip_text(*clip, *inverse);
      if (!written) {
        return std::unexpected(
            refused("unsupported graphics state: inherited clipping path cannot be cleanly preserved"));
      }
      text += *written;
    }
  }
  if (!(image_state->matrix == current)) {
    auto cm = bridging_cm(image_state->matrix, current);
    if (!cm) return std::unexpected(cm.error());
    text += *cm;
  }
  text += std::string(content.joined.bytes.begin() + static_cast<std::ptrdiff_t>(ops[state_at].start),
                      content.joined.bytes.begin() + static_cast<std::ptrdiff_t>(ops[inner_end - 1].end));
  text += "\nQ\n";
  if (whole_marked) text += original_bytes(content.joined, ops[moved.end - 1]) + "\n";

  const std::uint64_t cut_start = ops[moved.start].start, cut_end = ops[moved.end - 1].end;
  // Both edges are allowed, as the insertion then touches the cut range without lying inside it.
  if (insert_at > cut_start && insert_at < cut_end) {
    return std::unexpected(refused("cannot arrange image into overlapping content range"));
  }
  if (!added_stream) {
    return replace_page_content(
        document, content,
        {text_replacement(insert_at, insert_at, lead_for(content.joined, insert_at) + text),
         text_replacement(cut_start, cut_end, "")});
  }
  const std::size_t position = ahead ? insert_part + 1 : insert_part;
  if (auto checked = check_no_damage_before(content.parts, position); !checked) {
    return std::unexpected(checked.error());
  }
  // Only the cut is made in the existing streams. The wrapped text becomes a stream of its own, so
  // nothing is written into the added item's stream.
  std::vector<pdf::ByteBuffer> parts =
      apply_content_replacements(content.joined, {text_replacement(cut_start, cut_end, "")});
  auto contents = write_page_content_checked(document, content.parts, std::move(parts));
  if (!contents) return std::unexpected(contents.error());
  pdf::CosArray entries;
  if (const auto* array = contents->as_array()) entries = pdf::clone_objects(*array);
  else entries.push_back(std::move(*contents));
  if (position > entries.size()) return std::unexpected(refused("the destination content stream is missing"));
  const pdf::CosObjectId stream = pdf::add_new_object(
      document, pdf::CosObject::stream(pdf::new_flate_stream({}, std::span(
                                                                     reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                     text.size()))));
  // The streams of a page are read in order, so position insert_part + 1 draws in front of the
  // added item and insert_part behind it.
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position),
                 pdf::CosObject::reference(stream.number, stream.generation));
  return clone_resolved_object(document, content.page.id, pdf::CosObject::array(std::move(entries)));
}

// Replaces a form's Do with the operations of the form itself. The content and resources are
// rewritten in `working`, which takes the place of `document` only after the resulting page has
// been listed without an error.
std::expected<void, EditError> ungroup_placement(pdf::CosDocument& document,
                                                 std::uint64_t page_index,
                                                 const PageContent& content,
                                                 const ImagePlacement& placement) {
  const pdf::CosDictionary resources = dictionary_of_resolved(document, content.page.dictionary.get("Resources"));
  const std::optional<pdf::CosObject> group = page_group_colour_space(document, content.page.dictionary);
  pdf::DecodeBudget budget = pdf::new_decode_budget(67108864ULL, std::numeric_limits<std::uint64_t>::max());
  auto ungrouped = ungroup_artwork(document, resources, content.operations, placement.operation_index,
                                   group ? &*group : nullptr, placement.matrix, budget);
  if (!ungrouped) return std::unexpected(ungrouped.error());
  pdf::CosDocument working = document;
  // The copies become objects of `working`. The Pattern dictionary is copied, extended and put
  // back, so the entries already in it are kept.
  if (!ungrouped->pattern_copies.empty()) {
    pdf::CosDictionary patterns =
        dictionary_of_resolved(working, ungrouped->resources.get("Pattern"));
    for (auto& [name, object] : ungrouped->pattern_copies) {
      const pdf::CosObjectId id = pdf::add_new_object(working, std::move(object));
      pdf::dict_set(patterns, name, pdf::CosObject::reference(id.number, id.generation));
    }
    pdf::dict_set(ungrouped->resources, "Pattern", pdf::CosObject::dictionary(std::move(patterns)));
  }
  const ContentOperation& image = content.operations[placement.operation_index];
  const std::string text = written_operations(ungrouped->operations);
  if (auto replaced = replace_page_content(
          working, content,
          {text_replacement(image.start, image.end, lead_for(content.joined, image.start) + text)},
          &ungrouped->resources);
      !replaced) {
    return replaced;
  }
  // The form's operations now stand in the page, whose placements every
  // later image edit lists: a page the listing refuses (a number beyond
  // what it reads, more saved states, clips or images than it follows)
  // would be one no image edit could reach again.
  if (auto listed = list_image_placements(working, page_index); !listed) {
    return std::unexpected(
        refused(fmt::format("{}the page would then hold what the image edits can't read ({})",
                            ungroup_refusal_lead, listed.error().text())));
  }
  document = std::move(working);
  return {};
}

}  // namespace

// Checks the request, lists the page's placements and hands the chosen one to the function for the
// operation. Both indices count from zero, in the order list_image_placements gives for images,
// while the messages count from one. Replace and delete are handled here, as they touch only the
// Do and the resources.
std::expected<void, EditError> edit_image(pdf::CosDocument& document, std::uint64_t page_index,
                                          std::uint64_t image_index, const ImageEditOperation& operation) {
  if (const auto* t = std::get_if<ImageTransform>(&operation); t != nullptr && !finite_matrix(t->matrix, coordinate_limit)) {
    return std::unexpected(refused("the image transform must be finite and no larger than 1e12"));
  }
  // A flattening transform would leave an image that no listing shows and
  // no edit can reach again.
  if (const auto* t = std::get_if<ImageTransform>(&operation);
      t != nullptr && !(std::abs(t->matrix.a * t->matrix.d - t->matrix.b * t->matrix.c) >= 1e-9)) {
    // The determinant is the factor by which areas grow: scaling both axes by 0.001 gives 1e-6 and
    // passes, while 0.00001 gives 1e-10 and ends here.
    return std::unexpected(refused("the image transform must be finite and nonsingular"));
  }
  // The listing and the edit read the page's content once.
  auto content = read_page_for_edit(document, page_index);
  if (!content) return std::unexpected(content.error());
  auto placements = placements_of(document, &*content);
  if (!placements) return std::unexpected(placements.error());
  if (image_index >= placements->size()) {
    return std::unexpected(refused(fmt::format("page {} has no image {}", page_index + 1, image_index + 1)));
  }
  const ImagePlacement& placement = (*placements)[image_index];
  const auto& ops = content->operations;
  if (placement.operation_index >= ops.size() || ops[placement.operation_index].op != "Do") {
    return std::unexpected(refused("the image operation is missing"));
  }
  const ContentOperation& image = ops[placement.operation_index];
  // The names the image is drawn by (a `Do` given more than one is read by
  // its first or its last): a deleted or replaced image leaves the page's
  // resources with them when nothing else there draws them.
  std::set<std::string> old_names;
  for (const pdf::CosObject& operand : image.operands) {
    if (const pdf::CosName* name = operand.as_name()) old_names.insert(name->bytes);
  }
  // The numbers are positions in the ImageEditOperation variant, so reordering its alternatives
  // means renumbering these cases. Alternatives without a case go on to the replace and delete
  // code below.
  switch (operation.index()) {
    case 0:
      return transform_image(document, *content, placement, std::get<ImageTransform>(operation).matrix);
    case 1:
      return crop_image(document, *content, placement, std::get<ImageCrop>(operation));
    case 4:
      return arrange_image(document, *content, placement, std::get<ImageArrange>(operation).direction);
    case 5:
      return remove_image_crop(document, *content, placement.operation_index);
    case 6:
      if (!placement.is_form) return std::unexpected(refused("only grouped Form artwork can be ungrouped"));
      return ungroup_placement(document, page_index, *content, placement);
    default:
      break;
  }
  if (const auto* replace = std::get_if<ImageReplace>(&operation)) {
    if (placement.is_form) {
      return std::unexpected(refused("grouped Form artwork can be moved, resized, rotated, flipped or deleted; "
                                     "replacing it with a bitmap is not supported"));
    }
    // The object number makes the name: object 12 is drawn as VNImg12, so using the same image
    // again on a page arrives at the same entry.
    const std::string name = fmt::format("VNImg{}", replace->image.number);
    pdf::CosDictionary resources = dictionary_of_resolved(document, content->page.dictionary.get("Resources"));
    pdf::CosDictionary xobjects = dictionary_of_resolved(document, resources.get("XObject"));
    pdf::dict_set(xobjects, name, pdf::CosObject::reference(replace->image.number, replace->image.generation));
    pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
    std::string text = written_operations(
        std::vector{content::new_content_operation("Do", {pdf::new_name_object(name)})});
    text.pop_back();
    std::vector<ContentReplacement> replacements{
        text_replacement(image.start, image.end, lead_for(content->joined, image.start) + text)};
    if (auto replaced = replace_page_content(document, *content, std::move(replacements), &resources); !replaced) {
      return replaced;
    }
    // Comes after the content has been replaced, when the old Do no longer counts as a use of its
    // names.
    return drop_undrawn_xobjects(document, page_index, old_names);
  }
  // Delete: only the Do leaves; the state around it stays.
  if (auto replaced = replace_page_content(document, *content, {text_replacement(image.start, image.end, "")});
      !replaced) {
    return replaced;
  }
  return drop_undrawn_xobjects(document, page_index, old_names);
}

}  // namespace varnosta::edit
