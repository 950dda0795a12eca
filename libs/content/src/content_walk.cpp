#include "content/content_walk.hpp"
#include "content/optional_content.hpp"

#include "pdf/stream_decode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace varnosta::content {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

enum class PathKind : std::uint8_t { Empty, Rectangle, Polygon, Other };

struct PathSummary {
  PathKind kind = PathKind::Empty;
  Rect rect;
  std::array<std::pair<double, double>, 5> points{};
  std::size_t count = 0;
  bool closed = false;
  // Every point of the path, and for a rectangle whether its edges run
  // along the page's axes.
  std::optional<Rect> box;
  bool aligned = false;
};

void extend_box(PathSummary& path, const Rect& r) {
  path.box = path.box ? Rect{std::min(path.box->x0, r.x0), std::min(path.box->y0, r.y0),
                             std::max(path.box->x1, r.x1), std::max(path.box->y1, r.y1)}
                      : r;
}

bool axis_aligned(const Matrix& m) { return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0); }

// A matrix that squeezes the plane onto a line or a point: what it maps
// has no area, whatever box holds it.
bool flattens(const Matrix& m) { return !(std::fabs(m.a * m.d - m.b * m.c) > 0); }

// The part of `r` the clip leaves open; nothing when none.
std::optional<Rect> within_clip(const Rect& r, const std::optional<Rect>& clip) {
  if (!clip) return r;
  const Rect out{std::max(r.x0, clip->x0), std::max(r.y0, clip->y0), std::min(r.x1, clip->x1),
                 std::min(r.y1, clip->y1)};
  if (!(out.x1 > out.x0) || !(out.y1 > out.y0)) return std::nullopt;
  return out;
}

// Clips to `region` as well (nothing when there is none).
void narrow_clip(CoverGraphicsState& graphics, const std::optional<Rect>& region, bool exact) {
  const std::optional<Rect> open = region ? within_clip(*region, graphics.clip) : std::nullopt;
  graphics.clip = open.value_or(Rect{});
  graphics.clip_exact = graphics.clip_exact && exact;
}

std::optional<double> number_of(const CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

// The last n operands as finite numbers.
template <std::size_t N>
std::optional<std::array<double, N>> last_numbers(const std::vector<CosObject>& operands) {
  if (operands.size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto n = number_of(operands[operands.size() - N + i]);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

std::optional<Rect> polygon_rectangle(const PathSummary& path) {
  std::size_t n = path.count;
  const auto& p = path.points;
  if (n == 5) {
    if (std::fabs(p[4].first - p[0].first) > 1e-6 || std::fabs(p[4].second - p[0].second) > 1e-6) {
      return std::nullopt;
    }
    n = 4;
  }
  if (n != 4) return std::nullopt;
  auto horizontal = [&](std::size_t i, std::size_t j) {
    return std::fabs(p[i].second - p[j].second) <= 1e-6;
  };
  auto vertical = [&](std::size_t i, std::size_t j) {
    return std::fabs(p[i].first - p[j].first) <= 1e-6;
  };
  const bool h_first = horizontal(0, 1) && vertical(1, 2) && horizontal(2, 3) && vertical(3, 0);
  const bool v_first = vertical(0, 1) && horizontal(1, 2) && vertical(2, 3) && horizontal(3, 0);
  if (!h_first && !v_first) return std::nullopt;
  Rect r{p[0].first, p[0].second, p[0].first, p[0].second};
  for (std::size_t i = 1; i < 4; ++i) {
    r.x0 = std::min(r.x0, p[i].first);
    r.x1 = std::max(r.x1, p[i].first);
    r.y0 = std::min(r.y0, p[i].second);
    r.y1 = std::max(r.y1, p[i].second);
  }
  if (!(r.x1 - r.x0 > 1e-6) || !(r.y1 - r.y0 > 1e-6)) return std::nullopt;
  return r;
}

const CosDictionary* sub_dictionary(const pdf::CosDocument& document, const CosDictionary& dict,
                                    std::string_view key, SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, dict.get(key), holder);
}

// What a graphics state sets of the fill's transparency; what it does not
// name stays as it was.
void apply_ext_gstate(const pdf::CosDocument& document, const CosDictionary& resources,
                      const std::string& name, CoverGraphicsState& graphics) {
  SharedObject table_holder;
  const CosDictionary* table = sub_dictionary(document, resources, "ExtGState", table_holder);
  if (table == nullptr) return;
  SharedObject gs_holder;
  const CosDictionary* gs = sub_dictionary(document, *table, name, gs_holder);
  if (gs == nullptr) return;
  if (const CosObject* bm = gs->get("BM")) {
    SharedObject mode = pdf::resolve_object(document, *bm);
    const CosObject* first = mode.get();
    if (const auto* list = mode->as_array(); list != nullptr && !list->empty()) first = &list->front();
    const auto* mode_name = first->as_name();
    const std::string_view m =
        mode_name != nullptr ? std::string_view(mode_name->bytes) : std::string_view();
    graphics.blend = m == "Normal" || m == "Compatible" ? CoverBlend::Normal
                     : m == "Multiply" || m == "Darken" ? CoverBlend::BlackStaysBlack
                     : m == "Screen" || m == "Lighten"  ? CoverBlend::WhiteStaysWhite
                                                        : CoverBlend::Other;
  }
  if (const CosObject* mask = gs->get("SMask")) {
    SharedObject m = pdf::resolve_object(document, *mask);
    graphics.soft_mask = !m->is_null() && !m->is_name("None");
  }
  if (const CosObject* ca = gs->get("ca")) {
    SharedObject value = pdf::resolve_object(document, *ca);
    if (auto n = number_of(*value); n && std::isfinite(*n)) graphics.fill_alpha = unit(*n);
  }
}

// Whether a fill in `colour` hides what lies under it. A fill blended with
// what lies under it, or seen through a soft mask, lets that show, but for
// black multiplied or darkened (black whatever lies under it) and white
// screened or lightened (white likewise).
bool fill_hides(const CoverGraphicsState& graphics, const std::array<double, 3>& colour) {
  if (graphics.fill_alpha < 1 || graphics.soft_mask) return false;
  switch (graphics.blend) {
    case CoverBlend::Normal:
      return true;
    case CoverBlend::BlackStaysBlack:
      return colour == std::array<double, 3>{0, 0, 0};
    case CoverBlend::WhiteStaysWhite:
      return colour == std::array<double, 3>{1, 1, 1};
    case CoverBlend::Other:
      return false;
  }
  return false;
}

Matrix form_matrix(const pdf::CosDocument& document, const CosDictionary& form) {
  const CosObject* m = form.get("Matrix");
  if (m == nullptr) return {};
  SharedObject held = pdf::resolve_object(document, *m);
  const auto* a = held->as_array();
  if (a == nullptr) return {};
  std::vector<double> numbers;
  for (const auto& e : *a) {
    SharedObject v = pdf::resolve_object(document, e);
    if (auto n = number_of(*v)) numbers.push_back(*n);
  }
  if (numbers.size() != 6) return {};
  for (double v : numbers) {
    if (!std::isfinite(v)) return {};
  }
  return Matrix{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}

double area(const Rect& r) { return std::max(0.0, r.x1 - r.x0) * std::max(0.0, r.y1 - r.y0); }

double overlap(const Rect& a, const Rect& b) {
  // A NaN edge never wins the max or the min.
  auto mx = [](double p, double q) { return std::isnan(q) || p >= q ? p : q; };
  auto mn = [](double p, double q) { return std::isnan(q) || p <= q ? p : q; };
  const double w = mn(a.x1, b.x1) - mx(a.x0, b.x0);
  const double h = mn(a.y1, b.y1) - mx(a.y0, b.y0);
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h;
}

// The first or last code point of UTF-8 text.
std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (len > s.size()) len = 1;
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  return first_char(s.substr(i));
}

bool is_space(std::optional<char32_t> c) { return c && u_isUWhiteSpace(static_cast<UChar32>(*c)); }

std::string trimmed(std::string_view s) {
  while (is_space(first_char(s))) {
    const auto b = static_cast<unsigned char>(s[0]);
    s.remove_prefix(b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4);
  }
  while (is_space(last_char(s))) {
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    s = s.substr(0, i);
  }
  return std::string(s);
}

// A rectangle of four finite numbers, normalized.
std::optional<Rect> number_rect(const pdf::CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *value);
  const auto* a = held->as_array();
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    SharedObject v = pdf::resolve_object(document, (*a)[i]);
    const auto x = number_of(*v);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    n[i] = *x;
  }
  return Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
              std::max(n[1], n[3])};
}

// Whether optional content membership `value` (a name of the resources'
// Properties, or the membership itself) hides what it marks in the
// default view.
bool membership_hides(WalkState& state, const CosDictionary& resources, const CosObject& value) {
  const pdf::CosDocument& document = *state.document;
  const CosObject* membership = &value;
  SharedObject table_holder;
  if (const auto* name = value.as_name()) {
    const CosDictionary* table = sub_dictionary(document, resources, "Properties", table_holder);
    membership = table != nullptr ? table->get(name->bytes) : nullptr;
    if (membership == nullptr) return false;
  }
  if (!state.groups_off) state.groups_off = hidden_optional_content_groups(document);
  const std::vector<pdf::CosObjectId>& off = *state.groups_off;
  return optional_content_hides(
      document,
      [&](const pdf::CosObjectId& id) {
        return std::find(off.begin(), off.end(), id) != off.end();
      },
      *membership);
}

// An axial shading extended at both ends, without a box of its own: it
// paints the whole plane.
bool shading_fills_plane(const pdf::CosDocument& document, const CosDictionary& resources,
                         const std::string& name) {
  SharedObject table_holder;
  const CosDictionary* table = sub_dictionary(document, resources, "Shading", table_holder);
  if (table == nullptr) return false;
  SharedObject shading_holder;
  const CosDictionary* shading =
      pdf::resolve_to_dictionary(document, table->get(name), shading_holder);
  if (shading == nullptr || shading->get("BBox") != nullptr) return false;
  if (resolve_as_integer(shading->get("ShadingType"), document) != 2) return false;
  const CosObject* extend = shading->get("Extend");
  if (extend == nullptr) return false;
  SharedObject extend_held = pdf::resolve_object(document, *extend);
  const auto* ends = extend_held->as_array();
  if (ends == nullptr || ends->size() != 2) return false;
  for (const CosObject& end : *ends) {
    SharedObject e = pdf::resolve_object(document, end);
    if (e->as_boolean() == nullptr || !*e->as_boolean()) return false;
  }
  return true;
}

// Draws form XObject `form` as a Do at level `depth` under `graphics`
// does: its Matrix, clipped to its BBox. A form without resources of its
// own draws with those of the content that paints it, as older files have
// it.
std::expected<void, WalkError> walk_form(WalkState& state, const pdf::CosStream& form,
                                         const CoverGraphicsState& graphics,
                                         const CosDictionary& resources, unsigned depth,
                                         WalkLocation nested) {
  const pdf::CosDocument& document = *state.document;
  const Matrix matrix = form_matrix(document, form.dict);
  SharedObject resources_holder;
  const CosDictionary* form_resources =
      sub_dictionary(document, form.dict, "Resources", resources_holder);
  if (state.budget->streams_left == 0) {
    return std::unexpected(WalkError{WalkErrorKind::FormCount, {}});
  }
  state.budget->streams_left -= 1;
  // A stream with no data at all draws nothing, whatever its filters.
  if (form.data.empty()) return {};
  auto decoded = pdf::decode_stream_budgeted(*state.budget, document, form);
  if (!decoded) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, decoded.error()});
  ContentLexer inner = new_content_lexer(*decoded, {});
  CoverGraphicsState inner_state = graphics;
  inner_state.ctm = concat_matrix(matrix, graphics.ctm);
  // The form's box clips what it draws.
  if (const std::optional<Rect> bbox = number_rect(document, form.dict.get("BBox"))) {
    narrow_clip(inner_state, transform_rect(inner_state.ctm, *bbox), axis_aligned(inner_state.ctm));
  }
  return walk_content_forms(state, inner, inner_state, {},
                            form_resources != nullptr ? *form_resources : resources, depth + 1,
                            std::move(nested));
}

}  // namespace

std::string WalkError::text() const {
  switch (kind) {
    case WalkErrorKind::OperatorBound: return "content walk exceeded the operator bound";
    case WalkErrorKind::Nesting: return "form XObjects nest deeper than the audit follows";
    case WalkErrorKind::FormCount:
      return "content walk entered more form XObjects than the audit follows";
    case WalkErrorKind::ObjectLayer: return error.text();
  }
  return {};
}

std::expected<void, WalkError> walk_content_forms(WalkState& state, ContentLexer& lexer,
                                                  CoverGraphicsState graphics,
                                                  std::vector<CoverGraphicsState> saved,
                                                  const CosDictionary& resources, unsigned depth,
                                                  WalkLocation location) {
  const pdf::CosDocument& document = *state.document;
  PathSummary path;
  // A clipping path given, to apply once its path is painted.
  struct PendingClip {
    std::optional<Rect> region;
    bool exact = false;
  };
  std::optional<PendingClip> clip_pending;
  // The marked content open at this level, and how much of it is hidden.
  std::vector<bool> marks;
  std::size_t hidden = 0;
  std::uint64_t index = 0;
  while (auto op = read_content_operation(lexer)) {
    const std::uint64_t own_index = index++;
    if (++state.operation_count > walk_operator_bound) {
      return std::unexpected(WalkError{WalkErrorKind::OperatorBound, {}});
    }
    WalkLocation here = location;
    if (!location.nested) {
      here.part = state.joined != nullptr ? content_part_index(state.joined->part_ends, op->start) : 0;
      here.operation = own_index;
    }
    const std::string& name = op->op;
    const auto& operands = op->operands;
    const auto place_here = [&] {
      std::vector<std::uint64_t> place = location.place;
      place.push_back(op->start);
      return place;
    };
    if (name == "q") {
      saved.push_back(graphics);
    } else if (name == "Q") {
      if (!saved.empty()) {
        graphics = saved.back();
        saved.pop_back();
      }
    } else if (name == "cm") {
      auto m = matrix_from_operands(operands);
      if (m && std::isfinite(m->a) && std::isfinite(m->b) && std::isfinite(m->c) &&
          std::isfinite(m->d) && std::isfinite(m->e) && std::isfinite(m->f)) {
        const Matrix next = concat_matrix(*m, graphics.ctm);
        if (!(next == graphics.ctm) &&
            (path.kind == PathKind::Polygon || path.kind == PathKind::Rectangle)) {
          path.kind = PathKind::Other;
        }
        graphics.ctm = next;
      }
    } else if (name == "g") {
      if (!operands.empty()) {
        if (auto v = number_of(operands[0]); v && std::isfinite(*v)) {
          graphics.fill = {unit(*v), unit(*v), unit(*v)};
        }
      }
    } else if (name == "rg") {
      if (auto v = last_numbers<3>(operands)) graphics.fill = {unit((*v)[0]), unit((*v)[1]), unit((*v)[2])};
    } else if (name == "k") {
      if (auto v = last_numbers<4>(operands)) {
        const double c = unit((*v)[0]), m = unit((*v)[1]), y = unit((*v)[2]), k = unit((*v)[3]);
        graphics.fill = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
      }
    } else if (name == "gs") {
      if (!operands.empty() && operands[0].as_name() != nullptr) {
        apply_ext_gstate(document, resources, operands[0].as_name()->bytes, graphics);
      }
    } else if (name == "re") {
      if (auto v = last_numbers<4>(operands); v && (*v)[2] != 0 && (*v)[3] != 0) {
        const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
        const Rect r = transform_rect(
            graphics.ctm, Rect{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)});
        const std::optional<Rect> box = path.box;
        path = PathSummary{};
        path.box = box;
        extend_box(path, r);
        if (r.x1 - r.x0 > 0 && r.y1 - r.y0 > 0 && !flattens(graphics.ctm)) {
          path.kind = PathKind::Rectangle;
          path.rect = r;
          path.aligned = axis_aligned(graphics.ctm);
        } else {
          path.kind = PathKind::Other;
        }
      }
    } else if (name == "m" || name == "l") {
      auto v = last_numbers<2>(operands);
      std::optional<std::pair<double, double>> point;
      if (v) {
        const auto& m = graphics.ctm;
        const double x = m.a * (*v)[0] + m.c * (*v)[1] + m.e;
        const double y = m.b * (*v)[0] + m.d * (*v)[1] + m.f;
        if (std::isfinite(x) && std::isfinite(y)) point = std::pair{x, y};
      }
      if (point) extend_box(path, Rect{point->first, point->second, point->first, point->second});
      if (name == "m") {
        if (path.kind == PathKind::Empty && point) {
          path.kind = PathKind::Polygon;
          path.points[0] = *point;
          path.count = 1;
          path.closed = false;
        } else {
          path.kind = PathKind::Other;
        }
      } else if (path.kind == PathKind::Polygon && !path.closed && path.count < 5 && point) {
        path.points[path.count++] = *point;
      } else {
        path.kind = PathKind::Other;
      }
    } else if (name == "h") {
      if (path.kind == PathKind::Rectangle || path.kind == PathKind::Polygon) {
        path.closed = true;
      } else {
        path.kind = PathKind::Other;
      }
    } else if (name == "W" || name == "W*") {
      // The path clips once it is painted; exactly when it is a rectangle
      // along the axes.
      const bool exact = (path.kind == PathKind::Rectangle && path.aligned) ||
                         (path.kind == PathKind::Polygon && polygon_rectangle(path).has_value());
      clip_pending = PendingClip{path.box, exact};
      path.kind = PathKind::Other;
    } else if (name == "c" || name == "v" || name == "y") {
      // The control points hold the curve.
      const auto& m = graphics.ctm;
      for (std::size_t i = 0; i + 1 < operands.size() && i < 6; i += 2) {
        const auto x = number_of(operands[i]);
        const auto y = number_of(operands[i + 1]);
        if (!x || !y) continue;
        const double px = m.a * *x + m.c * *y + m.e;
        const double py = m.b * *x + m.d * *y + m.f;
        if (std::isfinite(px) && std::isfinite(py)) extend_box(path, Rect{px, py, px, py});
      }
      path.kind = PathKind::Other;
    } else if (name == "S" || name == "s" || name == "n") {
      path = PathSummary{};
      if (clip_pending) narrow_clip(graphics, clip_pending->region, clip_pending->exact);
      clip_pending.reset();
    } else if (name == "f" || name == "F" || name == "f*" || name == "B" || name == "B*" ||
               name == "b" || name == "b*") {
      const PathSummary taken = path;
      path = PathSummary{};
      const std::optional<PendingClip> clips = std::exchange(clip_pending, std::nullopt);
      std::optional<Rect> r;
      if (taken.kind == PathKind::Rectangle) r = taken.rect;
      if (taken.kind == PathKind::Polygon) r = polygon_rectangle(taken);
      if (r && fill_hides(graphics, graphics.fill) && hidden == 0) {
        if (const std::optional<Rect> seen = within_clip(*r, graphics.clip)) {
          state.covers.push_back(
              ContentCover{*seen, here.part, here.operation, graphics.fill, false, place_here()});
        }
      }
      if (clips) narrow_clip(graphics, clips->region, clips->exact);
    } else if (name == "BMC") {
      marks.push_back(false);
    } else if (name == "BDC") {
      // Content in an optional content group that the default view turns
      // off is not shown, so it covers nothing. The membership is named in
      // the resources' Properties: one written in place, which can name no
      // group of the document, hides nothing, and viewers show what it
      // marks.
      const bool hides = operands.size() >= 2 && operands[0].is_name("OC") &&
                         operands[1].as_name() != nullptr &&
                         membership_hides(state, resources, operands[1]);
      marks.push_back(hides);
      if (hides) ++hidden;
    } else if (name == "EMC") {
      if (!marks.empty()) {
        if (marks.back()) --hidden;
        marks.pop_back();
      }
    } else if (name == "sh") {
      // A shading that fills the plane paints all that a rectangular clip
      // leaves open, the whole page without a clip.
      const std::optional<Rect> open = graphics.clip ? graphics.clip : state.page_box;
      if (hidden == 0 && fill_hides(graphics, {0.5, 0.5, 0.5}) && open &&
          (!graphics.clip || graphics.clip_exact) && !operands.empty() &&
          operands[0].as_name() != nullptr &&
          shading_fills_plane(document, resources, operands[0].as_name()->bytes)) {
        if (const std::optional<Rect> seen = within_clip(*open, open)) {
          state.covers.push_back(
              ContentCover{*seen, here.part, here.operation, {0, 0, 0}, false, place_here()});
        }
      }
    } else if (name == "Do") {
      path = PathSummary{};
      if (operands.empty() || operands[0].as_name() == nullptr || hidden > 0) continue;
      if (depth > walk_max_depth) return std::unexpected(WalkError{WalkErrorKind::Nesting, {}});
      SharedObject table_holder;
      const CosDictionary* table = sub_dictionary(document, resources, "XObject", table_holder);
      if (table == nullptr) continue;
      const CosObject* entry = table->get(operands[0].as_name()->bytes);
      if (entry == nullptr) continue;
      SharedObject xobject = pdf::resolve_object(document, *entry);
      const pdf::CosStream* form = xobject->as_stream();
      if (form == nullptr) continue;
      auto subtype = xobject_subtype(document, form->dict);
      if (!subtype) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, subtype.error()});
      if (const CosObject* oc = form->dict.get("OC");
          oc != nullptr && membership_hides(state, resources, *oc)) {
        continue;
      }
      if (*subtype == "Image") {
        // An opaque picture covers what was drawn before it under its whole
        // box; one with a mask, or a stencil, shows through.
        bool see_through = !fill_hides(graphics, {0.5, 0.5, 0.5});
        for (std::string_view key : {"SMask", "Mask", "ImageMask", "SMaskInData"}) {
          if (const CosObject* v = form->dict.get(key)) {
            SharedObject r = pdf::resolve_object(document, *v);
            see_through = see_through || !(r->is_null() || (r->as_boolean() != nullptr && !*r->as_boolean()) ||
                                           (r->as_integer() != nullptr && *r->as_integer() == 0));
          }
        }
        const Rect box = transform_rect(graphics.ctm, Rect{0, 0, 1, 1});
        const std::optional<Rect> seen = within_clip(box, graphics.clip);
        if (!see_through && seen && !flattens(graphics.ctm)) {
          state.covers.push_back(
              ContentCover{*seen, here.part, here.operation, {0, 0, 0}, true, place_here()});
        }
        continue;
      }
      if (*subtype != "Form") continue;
      auto walked = walk_form(state, *form, graphics, resources, depth,
                              WalkLocation{true, here.part, here.operation, place_here()});
      if (!walked) return walked;
    }
  }
  return {};
}

std::expected<std::vector<ContentCover>, WalkError> page_covers(const pdf::CosDocument& document,
                                                                const CosDictionary& page,
                                                                pdf::DecodeBudget& budget) {
  std::vector<pdf::ByteBuffer> parts;
  if (const CosObject* contents = page.get("Contents")) {
    for (auto& part : pdf::decode_contents(budget, document, *contents)) {
      if (!part) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, part.error()});
      parts.emplace_back(part->data.begin(), part->data.end());
    }
  }
  const JoinedContent joined = join_content_parts(parts);
  WalkState state;
  state.document = &document;
  state.joined = &joined;
  state.budget = &budget;
  const CosObject* crop = page.get("CropBox");
  state.page_box = number_rect(document, crop != nullptr ? crop : page.get("MediaBox"));
  ContentLexer lexer = new_content_lexer(joined.bytes, joined.part_ends);
  SharedObject resources_holder;
  const CosDictionary* resources = sub_dictionary(document, page, "Resources", resources_holder);
  const CosDictionary empty;
  auto walked = walk_content_forms(state, lexer, CoverGraphicsState{}, {},
                                   resources != nullptr ? *resources : empty, 0, WalkLocation{});
  if (!walked) return std::unexpected(walked.error());
  return std::move(state.covers);
}

std::expected<std::vector<ContentCover>, WalkError> appearance_covers(
    WalkState& state, const pdf::CosStream& appearance, const Matrix& onto) {
  state.covers.clear();
  if (!std::isfinite(onto.a) || !std::isfinite(onto.b) || !std::isfinite(onto.c) || !std::isfinite(onto.d) ||
      !std::isfinite(onto.e) || !std::isfinite(onto.f)) {
    return std::vector<ContentCover>{};
  }
  CoverGraphicsState graphics;
  graphics.ctm = onto;
  const CosDictionary none;
  auto walked = walk_form(state, appearance, graphics, none, 0, WalkLocation{true, 0, 0, {}});
  if (!walked) return std::unexpected(walked.error());
  return std::exchange(state.covers, {});
}

double overlap_area_sum(const std::vector<Rect>& rects, const Rect& r) {
  double sum = 0;
  for (const auto& each : rects) sum += overlap(each, r);
  return sum;
}

bool cover_hides_text(const Rect& cover, const CoverTextLine& line) {
  // A glyph box reaches from the descender to the ascender; the letters'
  // ink lies in its middle band. A figure drawn right above or below a
  // line overlaps the empty part of its boxes and hides nothing.
  const auto band = [](const Rect& r) {
    const double h = r.y1 - r.y0;
    return Rect{r.x0, r.y0 + 0.25 * h, r.x1, r.y0 + 0.65 * h};
  };
  std::vector<Rect> bands;
  bands.reserve(line.glyph_boxes.size());
  for (const auto& box : line.glyph_boxes) bands.push_back(band(box));
  std::optional<bool> ratio_low;
  if (!bands.empty()) {
    double total = 0;
    for (const auto& box : bands) {
      const double a = area(box);
      if (a > 0 && overlap(box, cover) >= 0.5 * a) return true;
      total += a;
    }
    if (total > 0) ratio_low = overlap_area_sum(bands, cover) / total < 0.4;
  }
  const Rect line_band = band(line.bbox);
  const double b = area(line_band);
  if (b > 0) {
    if (ratio_low && !*ratio_low) return true;
    if (overlap_area_sum({line_band}, cover) / b < 0.4) return false;
    if (bands.empty()) return true;
    return std::any_of(bands.begin(), bands.end(), [&](const Rect& box) { return overlap(box, cover) > 0; });
  }
  return ratio_low && !*ratio_low;
}

void covered_text(const Rect& cover, const CoverTextLine& line, std::string& out) {
  if (line.spans.empty()) {
    out += trimmed(line.text);
    return;
  }
  std::string gathered;
  bool taken_any = false;
  std::optional<std::size_t> last_taken;
  std::size_t box_start = 0;
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    const auto& span = line.spans[i];
    const std::size_t from = box_start;
    box_start = span.box_end;
    if (trimmed(span.text).empty()) continue;
    bool hit = false;
    if (from <= span.box_end && span.box_end <= line.glyph_boxes.size()) {
      for (std::size_t k = from; k < span.box_end; ++k) {
        if (overlap(line.glyph_boxes[k], cover) > 0) {
          hit = true;
          break;
        }
      }
    }
    if (!hit) continue;
    if (taken_any && (*last_taken + 1 != i || span.space_before) &&
        !is_space(last_char(gathered)) && !is_space(first_char(span.text))) {
      gathered += ' ';
    }
    gathered += span.text;
    taken_any = true;
    last_taken = i;
  }
  if (line.spans.size() == 1 || !taken_any) {
    out += trimmed(line.text);
  } else {
    out += trimmed(gathered);
  }
}

std::optional<std::string> charge_report_budget(ReportBudget& budget,
                                                const std::optional<std::string>& text) {
  const std::uint64_t cost = (text ? text->size() : 0) + 72;
  std::uint64_t used = 0;
  if (__builtin_add_overflow(budget.used, cost, &used)) used = UINT64_MAX;
  budget.used = used;
  if (budget.used > budget.limit) return std::nullopt;
  return text.value_or(std::string());
}

double relative_luminance(double r, double g, double b) {
  auto channel = [](double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

std::optional<std::array<double, 3>> annotation_interior_colour(const CosDictionary& annotation,
                                                                const pdf::CosDocument& document) {
  const CosObject* ic = annotation.get("IC");
  if (ic == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *ic);
  const auto* a = held->as_array();
  if (a == nullptr) return std::nullopt;
  std::vector<double> v;
  for (const auto& e : *a) {
    SharedObject n = pdf::resolve_object(document, e);
    auto x = number_of(*n);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    v.push_back(*x);
  }
  if (v.size() == 4) {
    const double c = unit(v[0]), m = unit(v[1]), y = unit(v[2]), k = unit(v[3]);
    return std::array<double, 3>{(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  }
  if (v.size() == 3) return std::array<double, 3>{unit(v[0]), unit(v[1]), unit(v[2])};
  if (v.size() == 1) return std::array<double, 3>{v[0], v[0], v[0]};
  return std::nullopt;
}

pdf::PdfResult<std::optional<std::string>> xobject_subtype(const pdf::CosDocument& document,
                                                           const CosDictionary& xobject) {
  const CosObject* subtype = xobject.get("Subtype");
  if (subtype == nullptr) return std::optional<std::string>{};
  if (const auto* ref = subtype->as_reference()) {
    auto loaded = pdf::get_object_by_id(document, ref->number, ref->generation);
    if (!loaded) return std::unexpected(loaded.error());
    if (const auto* n = (*loaded)->as_name()) return std::optional<std::string>(n->bytes);
    return std::optional<std::string>{};
  }
  if (const auto* n = subtype->as_name()) return std::optional<std::string>(n->bytes);
  return std::optional<std::string>{};
}

std::optional<std::int64_t> resolve_as_integer(const CosObject* object,
                                               const pdf::CosDocument& document) {
  if (object == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *object);
  if (const auto* i = held->as_integer()) return *i;
  return std::nullopt;
}

std::optional<double> shared_number(const SharedObject& object) {
  if (!object) return std::nullopt;
  return number_of(*object);
}

}  // namespace varnosta::content
