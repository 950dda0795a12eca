// Image and artwork placements, the clip tracker that follows them, and the
// edits of one placement.
#include "edit/images.hpp"

#include "content/operands.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {

using content::Matrix;
using content::Rect;

namespace {

using content::ContentOperation;

EditError refused(std::string text) { return EditError::with_message(std::move(text)); }

constexpr double coordinate_limit = 1e12;

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

bool finite_point(std::pair<double, double> p) { return std::isfinite(p.first) && std::isfinite(p.second); }

bool is_path_op(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

bool is_paint_op(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "n";
}

bool draws(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "'" || op == "\"" || op == "Tj" || op == "TJ" || op == "Do" || op == "sh" || op == "BI";
}

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool finite_matrix(const Matrix& m, double limit) {
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
  }
  return true;
}

// A number a short decimal stands for, when it is that close; else the value.
double tidy(double v) {
  const double r = std::round(v * 10000.0) / 10000.0;
  if (std::isfinite(r) && std::fabs(v - r) <= 1e-9 * std::max(1.0, std::fabs(v))) return r == 0 ? 0.0 : r;
  return v;
}

pdf::CosObject real_operand(double v) { return pdf::CosObject::real(tidy(v)); }

ContentOperation cm_operation(const Matrix& m) {
  return content::new_content_operation(
      "cm", {real_operand(m.a), real_operand(m.b), real_operand(m.c), real_operand(m.d), real_operand(m.e),
             real_operand(m.f)});
}

std::string serialise(std::span<const ContentOperation> ops) {
  const pdf::ByteBuffer bytes = content::write_content(ops);
  return std::string(bytes.begin(), bytes.end());
}

std::string original_bytes(const content::JoinedContent& joined, const ContentOperation& op) {
  return std::string(joined.bytes.begin() + static_cast<std::ptrdiff_t>(op.start),
                     joined.bytes.begin() + static_cast<std::ptrdiff_t>(op.end));
}

// The line feed put in front of new bytes that would otherwise run on from
// the operation before.
std::string lead_for(const content::JoinedContent& joined, std::uint64_t start) {
  if (start == 0 || start > joined.bytes.size()) return {};
  return is_white(joined.bytes[start - 1]) ? std::string() : std::string("\n");
}

ContentReplacement replacement(std::uint64_t start, std::uint64_t end, std::string_view text) {
  return {start, end, pdf::ByteBuffer(text.begin(), text.end())};
}

// The page's content as edits read it.
struct PageContent {
  PageEntry page;
  std::vector<ContentPart> parts;
  content::JoinedContent joined;
  std::vector<ContentOperation> operations;
};

std::expected<PageContent, EditError> read_for_edit(const pdf::CosDocument& document, std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(page.error());
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(parts.error());
  PageContent out{std::move(*page), std::move(*parts), {}, {}};
  out.joined = read_content_parts(out.parts);
  out.operations = content::parse_content(out.joined.bytes, out.joined.part_ends).operations;
  return out;
}

// The owned dictionary a value stands for; empty for anything else.
pdf::CosDictionary dictionary_of_resolved(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary{};
}

std::expected<void, EditError> write_back(pdf::CosDocument& document, const PageContent& content,
                                          std::vector<ContentReplacement> replacements,
                                          const pdf::CosDictionary* resources = nullptr) {
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const ContentReplacement& a, const ContentReplacement& b) { return a.start < b.start; });
  std::vector<pdf::ByteBuffer> parts = apply_content_replacements(content.joined, std::move(replacements));
  auto contents = write_page_content_checked(document, content.parts, std::move(parts));
  if (!contents) return std::unexpected(contents.error());
  return clone_resolved_object(document, content.page.id, std::move(*contents), resources);
}

bool path_number_ok(const pdf::CosObject& operand) {
  if (const auto* i = operand.as_integer()) return std::fabs(static_cast<double>(*i)) <= coordinate_limit;
  if (const auto* r = operand.as_real()) return std::isfinite(*r) && std::fabs(*r) <= coordinate_limit;
  return true;
}

// The unit an edit rewrites: the Do alone, or a clean pair around it.
struct EditUnit {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  Matrix start_matrix;
  bool pair = false;
};

std::expected<EditUnit, EditError> choose_unit(const ImageScope& scope, const ImagePlacement& placement,
                                               std::uint64_t target) {
  if (!scope.clipped) return EditUnit{target, target, scope.matrix_at_image, false};
  const auto& pair = scope.inner ? scope.inner : scope.outer;
  if (pair) return EditUnit{pair->q, pair->close, pair->matrix, true};
  return EditUnit{target, target, placement.current_matrix, false};
}

}  // namespace

std::optional<Rect> path_bounds(std::span<const PathElement> path) {
  bool any = false;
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
          const double A = d0 - 2 * d1 + d2, B = 2 * (d1 - d0), C = d0;
          double roots[2];
          int n = 0;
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
    const Matrix next = content::concat_matrix(*m, t.matrix);
    if (finite_matrix(next, std::numeric_limits<double>::infinity())) t.matrix = next;
  } else if (op == "q") {
    t.saved.push_back({t.clips, t.matrix, t.clip_box});
  } else if (op == "Q") {
    if (!t.saved.empty()) {
      t.clips = std::move(t.saved.back().clips);
      t.matrix = t.saved.back().matrix;
      t.clip_box = t.saved.back().clip_box;
      t.saved.pop_back();
    }
  } else if (op == "W") {
    t.mode = ClipTracker::Mode::NonZero;
  } else if (op == "W*") {
    t.mode = ClipTracker::Mode::EvenOdd;
  } else if (op == "MP") {
    if (!operands.empty() && operands.front().is_name(crop_marker_name)) t.crop_marker_pending = true;
  } else if (is_paint_op(op)) {
    if (t.mode != ClipTracker::Mode::None) {
      const std::optional<Rect> bounds = path_bounds(t.path);
      if (bounds) {
        const auto common = intersect_rects(*bounds, t.clip_box);
        t.clip_box = common ? *common : *bounds;
      }
      t.clips.push_back({std::make_shared<const PagePath>(std::move(t.path)), t.mode == ClipTracker::Mode::EvenOdd,
                         t.crop_marker_pending});
    }
    t.path.clear();
    t.current_point.reset();
    t.subpath_start.reset();
    t.mode = ClipTracker::Mode::None;
    t.crop_marker_pending = false;
  }
  return {};
}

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
    bool finite = finite_matrix(matrix, std::numeric_limits<double>::infinity());
    for (double v : {box.x0, box.y0, box.x1, box.y1, page_box.x0, page_box.y0, page_box.x1, page_box.y1}) {
      finite = finite && std::isfinite(v);
    }
    if (!finite || !(box.x0 < box.x1) || !(box.y0 < box.y1) || !(page_box.x1 > page_box.x0) ||
        !(page_box.y1 > page_box.y0)) {
      continue;
    }
    if (out.size() >= placement_limit) {
      return std::unexpected(refused(fmt::format("the page draws more than {} images", placement_limit)));
    }
    ImagePlacement placement;
    placement.visible_box = intersect_rects(page_box, tracker.clip_box);
    placement.clip_box = tracker.clip_box;
    placement.resource_name = name;
    placement.clips = tracker.clips;
    placement.page_box = page_box;
    placement.matrix = matrix;
    placement.content_stream_index = content::content_part_index(content->joined.part_ends, op.start);
    placement.operation_index = index;
    placement.current_matrix = tracker.matrix;
    if (const auto* id = entry->as_reference()) placement.xobject_id = *id;
    if (!is_form) {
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
  auto content = read_for_edit(document, page_index);
  if (!content) return std::unexpected(content.error());
  return placements_of(document, &*content);
}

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

std::expected<ImageScope, EditError> find_image_scope(std::span<const ContentOperation> operations,
                                                      std::uint64_t target, std::string_view verb,
                                                      std::uint64_t boundary) {
  struct Entry {
    Matrix matrix;
    std::uint64_t index = 0;
    bool clipped = false;
    bool path = false;
    bool encloses = false;
    bool tainted = false;
  };
  std::vector<Entry> stack;
  ImageScope scope;
  Matrix matrix;
  bool clipped = false, clip_pending = false, path = false, in_text = false, reached = false;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    if (i == boundary) {
      for (Entry& e : stack) e.tainted = true;
    }
    const ContentOperation& operation = operations[i];
    const std::string_view op = operation.op;
    if (op == "cm") {
      if (const auto m = content::matrix_from_operands(operation.operands)) matrix = content::concat_matrix(*m, matrix);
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
        if (e.encloses && !e.tainted && !e.path) {
          scope.outer = ScopePair{e.index, i, e.matrix};
          if (!e.clipped && !scope.inner) scope.inner = ScopePair{e.index, i, e.matrix};
        }
      }
      clip_pending = false;
    }
    if (i == target) {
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

std::expected<void, EditError> transform_image(pdf::CosDocument& document, const PageContent& content,
                                               const ImagePlacement& placement, const Matrix& requested) {
  const auto& ops = content.operations;
  const std::uint64_t target = placement.operation_index;
  const std::uint64_t boundary = content_boundary_index(content.parts, content.joined, ops);
  auto scope = find_image_scope(ops, target, "transformed", boundary);
  if (!scope) return std::unexpected(scope.error());
  auto unit = choose_unit(*scope, placement, target);
  if (!unit) return std::unexpected(unit.error());
  const auto inverse = content::invert_matrix(unit->start_matrix);
  if (!inverse) return std::unexpected(refused("the image has no area"));
  const Matrix inserted = content::concat_matrix(content::concat_matrix(unit->start_matrix, requested), *inverse);
  if (!finite_matrix(inserted, coordinate_limit)) return std::unexpected(refused("the image transform is too large"));

  std::vector<ContentReplacement> replacements;
  const bool wrapped = unit->first >= 2 && unit->last + 1 < ops.size() && ops[unit->first - 1].op == "cm" &&
                       ops[unit->first - 2].op == "q" && ops[unit->last + 1].op == "Q" && unit->last + 1 < boundary;
  std::optional<Matrix> present;
  if (wrapped) {
    present = content::matrix_from_operands(ops[unit->first - 1].operands);
    if (present && !finite_matrix(*present, std::numeric_limits<double>::infinity())) present.reset();
  }
  if (present) {
    const Matrix merged = content::concat_matrix(inserted, *present);
    if (!finite_matrix(merged, coordinate_limit)) return std::unexpected(refused("the image transform is too large"));
    const ContentOperation& cm = ops[unit->first - 1];
    std::vector<pdf::CosObject> operands;
    // Full precision: a rounded scale would move the image's edges.
    for (double v : {merged.a, merged.b, merged.c, merged.d, merged.e, merged.f}) operands.push_back(real_operand(v));
    std::string text = serialise(std::vector{content::new_content_operation("cm", std::move(operands))});
    text.pop_back();
    replacements.push_back(replacement(cm.start, cm.end, lead_for(content.joined, cm.start) + text));
  } else {
    const ContentOperation& first = ops[unit->first];
    const ContentOperation& last = ops[unit->last];
    const std::string opening = serialise(std::vector{content::new_content_operation("q", {}), cm_operation(inserted)});
    if (unit->first == unit->last) {
      replacements.push_back(replacement(first.start, first.end,
                                         lead_for(content.joined, first.start) + opening +
                                             original_bytes(content.joined, first) + "\nQ\n"));
    } else {
      replacements.push_back(replacement(first.start, first.end,
                                         lead_for(content.joined, first.start) + opening +
                                             original_bytes(content.joined, first)));
      replacements.push_back(replacement(last.start, last.end, original_bytes(content.joined, last) + "\nQ\n"));
    }
  }
  return write_back(document, content, std::move(replacements));
}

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
  const std::uint64_t boundary = content_boundary_index(content.parts, content.joined, ops);
  auto scope = find_image_scope(ops, target, "cropped", boundary);
  if (!scope) return std::unexpected(scope.error());
  auto unit = choose_unit(*scope, placement, target);
  if (!unit) return std::unexpected(unit.error());
  const auto inverse = content::invert_matrix(unit->start_matrix);
  if (!inverse) return std::unexpected(refused("the image has no area"));
  std::pair<double, double> corners[4] = {apply(*inverse, box.x0, box.y0), apply(*inverse, box.x1, box.y0),
                                          apply(*inverse, box.x1, box.y1), apply(*inverse, box.x0, box.y1)};
  for (auto& c : corners) {
    if (!std::isfinite(c.first) || !std::isfinite(c.second) || std::fabs(c.first) > coordinate_limit ||
        std::fabs(c.second) > coordinate_limit) {
      return std::unexpected(refused("the crop box is too large for the image's placement"));
    }
    c = {tidy(c.first), tidy(c.second)};
  }
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-4; };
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
  const std::string crop_text = serialise(crop_ops);

  std::vector<bool> deleted(ops.size(), false);
  for (const auto& [from, to] : find_crop_markers(ops, unit->first, target)) {
    for (std::uint64_t i = from; i < to && i < ops.size(); ++i) deleted[i] = true;
  }
  std::vector<ContentReplacement> replacements;
  std::uint64_t insert_at = target;
  if (!unit->pair) {
    const ContentOperation& image = ops[target];
    replacements.push_back(replacement(image.start, image.end,
                                       lead_for(content.joined, image.start) + "q\n" + crop_text +
                                           original_bytes(content.joined, image) + "\nQ\n"));
  } else {
    insert_at = unit->first + 1;
    const ContentOperation& next = ops[insert_at];
    std::string text = lead_for(content.joined, next.start) + crop_text;
    if (!deleted[insert_at]) text += original_bytes(content.joined, next);
    replacements.push_back(replacement(next.start, next.end, text));
  }
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    if (deleted[i] && i != insert_at) replacements.push_back(replacement(ops[i].start, ops[i].end, ""));
  }
  return write_back(document, content, std::move(replacements));
}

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
    for (std::uint64_t i = from; i < to; ++i) replacements.push_back(replacement(ops[i].start, ops[i].end, ""));
  }
  return write_back(document, content, std::move(replacements));
}

std::expected<void, EditError> ungroup_placement(pdf::CosDocument& document, const PageContent& content,
                                                 const ImagePlacement& placement) {
  const pdf::CosDictionary resources = dictionary_of_resolved(document, content.page.dictionary.get("Resources"));
  const std::optional<pdf::CosObject> group = page_group_colour_space(document, content.page.dictionary);
  pdf::DecodeBudget budget = pdf::new_decode_budget(67108864ULL, std::numeric_limits<std::uint64_t>::max());
  auto ungrouped = ungroup_artwork(document, resources, content.operations, placement.operation_index,
                                   group ? &*group : nullptr, placement.matrix, budget);
  if (!ungrouped) return std::unexpected(ungrouped.error());
  if (!ungrouped->pattern_copies.empty()) {
    pdf::CosDictionary patterns = dictionary_of_resolved(document, ungrouped->resources.get("Pattern"));
    for (auto& [name, object] : ungrouped->pattern_copies) {
      const pdf::CosObjectId id = pdf::add_new_object(document, std::move(object));
      pdf::dict_set(patterns, name, pdf::CosObject::reference(id.number, id.generation));
    }
    pdf::dict_set(ungrouped->resources, "Pattern", pdf::CosObject::dictionary(std::move(patterns)));
  }
  const ContentOperation& image = content.operations[placement.operation_index];
  const std::string text = serialise(ungrouped->operations);
  return write_back(document, content,
                    {replacement(image.start, image.end, lead_for(content.joined, image.start) + text)},
                    &ungrouped->resources);
}

}  // namespace

std::expected<void, EditError> edit_image(pdf::CosDocument& document, std::uint64_t page_index,
                                          std::uint64_t image_index, const ImageEditOperation& operation) {
  if (const auto* t = std::get_if<ImageTransform>(&operation); t != nullptr && !finite_matrix(t->matrix, coordinate_limit)) {
    return std::unexpected(refused("the image transform must be finite and no larger than 1e12"));
  }
  // The listing and the edit read the page's content once.
  auto content = read_for_edit(document, page_index);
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
  switch (operation.index()) {
    case 0:
      return transform_image(document, *content, placement, std::get<ImageTransform>(operation).matrix);
    case 1:
      return crop_image(document, *content, placement, std::get<ImageCrop>(operation));
    case 4:
      return std::unexpected(refused("arranging images is not available in this build"));
    case 5:
      return remove_image_crop(document, *content, placement.operation_index);
    case 6:
      if (!placement.is_form) return std::unexpected(refused("only grouped Form artwork can be ungrouped"));
      return ungroup_placement(document, *content, placement);
    default:
      break;
  }
  if (const auto* replace = std::get_if<ImageReplace>(&operation)) {
    if (placement.is_form) {
      return std::unexpected(refused("grouped Form artwork can be moved, resized, rotated, flipped or deleted; "
                                     "replacing it with a bitmap is not supported"));
    }
    const std::string name = fmt::format("VNImg{}", replace->image.number);
    pdf::CosDictionary resources = dictionary_of_resolved(document, content->page.dictionary.get("Resources"));
    pdf::CosDictionary xobjects = dictionary_of_resolved(document, resources.get("XObject"));
    pdf::dict_set(xobjects, name, pdf::CosObject::reference(replace->image.number, replace->image.generation));
    pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
    std::string text = serialise(std::vector{content::new_content_operation("Do", {pdf::new_name_object(name)})});
    text.pop_back();
    std::vector<ContentReplacement> replacements{
        replacement(image.start, image.end, lead_for(content->joined, image.start) + text)};
    return write_back(document, *content, std::move(replacements), &resources);
  }
  // Delete: only the Do leaves; the state around it stays.
  return write_back(document, *content, {replacement(image.start, image.end, "")});
}

}  // namespace varnosta::edit
