/*
 * Reads page content operators and records the regions that surely hide what was painted before
 * them, then measures how far such a region hides a line of text. page_covers and
 * appearance_covers set up a WalkState and start walk_content_forms, which follows the graphics
 * and text state and calls itself for forms, tiling cells and Type 3 glyphs. Fills, shadings and
 * images pass through fill_hides and the current clip into add_cover, which appends to
 * state.covers. Budget, operator count and glyph cache sit in the shared state, so nested content
 * draws on the same limits. Shapes that can't be worked out are mostly left out or taken smaller
 * than painted. covered_area, cover_hides_text and covered_text then work on the finished covers.
 */
#include "content/content_walk.hpp"
#include "content/optional_content.hpp"

#include "pdf/stream_decode.hpp"
#include "tovrin-interpret/mesh.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::content {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

// Empty can become Rectangle or Polygon; Other means the path has points but no shape the fill
// code can use. An m, l or h leaves Other as it is, while re starts a new Rectangle from any kind.
enum class PathKind : std::uint8_t { Empty, Rectangle, Polygon, Other };

// The current path in page space, since each point goes through the matrix in force when its
// operator is read. A polygon keeps at most five points, enough for four corners and a last point
// back at the first; a sixth turns the path into Other.
struct PathSummary {
  PathKind kind = PathKind::Empty;
  // Holds the box of the transformed rectangle. It equals the painted shape when `aligned` is set;
  // for a rotated rectangle the shape is in `points`.
  Rect rect;
  std::array<Point, 5> points{};  // a rectangle's four corners too
  std::size_t count = 0;
  bool closed = false;
  // Every point of the path, and for a rectangle whether its edges run
  // along the page's axes.
  std::optional<Rect> box;
  bool aligned = false;
};

// Grows the box from nothing on the first call, so no made-up origin point gets into it. A path
// from (5,5) to (9,7) gives {5,5,9,7}, not a box reaching back to zero.
void extend_box(PathSummary& path, const Rect& r) {
  path.box = path.box ? Rect{std::min(path.box->x0, r.x0), std::min(path.box->y0, r.y0),
                             std::max(path.box->x1, r.x1), std::max(path.box->y1, r.y1)}
                      : r;
}

// Takes turns by a quarter as well as plain scaling: with a and d zero, x and y swap, and a
// rectangle still maps to one with level and upright sides. The test against zero is exact, so the
// slightest skew sends the shape down the outline route.
bool axis_aligned(const Matrix& m) { return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0); }

// A matrix that squeezes the plane onto a line or a point: what it maps
// has no area, whatever box holds it.
bool flattens(const Matrix& m) { return !(std::fabs(m.a * m.d - m.b * m.c) > 0); }

// The part of `r` the clip leaves open; nothing when none.
std::optional<Rect> within_clip(const Rect& r, const std::optional<Rect>& clip) {
  // No clip at all means everything is open, which differs from a clip that leaves nothing open.
  if (!clip) return r;
  const Rect out{std::max(r.x0, clip->x0), std::max(r.y0, clip->y0), std::min(r.x1, clip->x1),
                 std::min(r.y1, clip->y1)};
  // Written with `!` so that a NaN edge counts as nothing open. A shared border is nothing as
  // well: {0,0,10,10} within {10,0,20,10} gives x0 = x1 = 10.
  if (!(out.x1 > out.x0) || !(out.y1 > out.y0)) return std::nullopt;
  return out;
}

// Declared ahead of its definition because narrow_clip, just below, already needs it.
Outline clip_to_outline(Outline p, const Outline& within);

// Clips to `region` as well (nothing when there is none), and within
// `outline` when given.
void narrow_clip(CoverGraphicsState& graphics, const std::optional<Rect>& region, bool exact,
                 const std::optional<Outline>& outline = std::nullopt) {
  // Clips only ever shrink: the new region is cut by the one in force, and just restoring a saved
  // state with Q widens it again.
  const std::optional<Rect> open = region ? within_clip(*region, graphics.clip) : std::nullopt;
  // When nothing stays open the clip becomes Rect{} and not an absent value, because an absent
  // clip would read as the whole page being open.
  graphics.clip = open.value_or(Rect{});
  // Once one clip in the chain is inexact the whole clip stays so, since the box may then be
  // larger than what is really open. The sh operator relies on this flag before it takes the box
  // as the painted area.
  graphics.clip_exact = graphics.clip_exact && exact;
  // The outline is kept next to the box for clips that don't run along the axes. Two such clips
  // are intersected; a clip without an outline leaves the earlier one in place, as its box already
  // narrowed `clip`.
  if (outline) {
    graphics.clip_outline =
        graphics.clip_outline ? clip_to_outline(*outline, *graphics.clip_outline) : *outline;
  }
}

// Integers and reads are both numbers in PDF operands, so both are taken as double. The value
// isn't checked for being finite here; callers that do geometry check it themselves.
std::optional<double> number_of(const CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

// The last n operands as finite numbers.
template <std::size_t N>
std::optional<std::array<double, N>> last_numbers(const std::vector<CosObject>& operands) {
  // Counting from the end lets extra operands in front pass: `9 1 2 3 rg` with N = 3 reads 1, 2,
  // 3. Too few operands, a non-number or a non-finite value refuses the whole set, so callers
  // leave their state as it was.
  if (operands.size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto n = number_of(operands[operands.size() - N + i]);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

// Brings a colour component or alpha into 0 to 1. Values beyond the range land exactly on 0 or 1,
// which fill_hides compares with equality.
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Recognises a rectangle drawn with m and l. Four points are enough, as a fill closes the path
// itself; with five, the last has to return to the first within 1e-6. For (0,0), (10,0), (10,5),
// (0,5) the edges run level, upright, level, upright, so h_first holds and the result is
// {0,0,10,5}.
std::optional<Rect> polygon_rectangle(const PathSummary& path) {
  std::size_t n = path.count;
  const auto& p = path.points;
  if (n == 5) {
    if (std::fabs(p[4].x - p[0].x) > 1e-6 || std::fabs(p[4].y - p[0].y) > 1e-6) {
      return std::nullopt;
    }
    n = 4;
  }
  if (n != 4) return std::nullopt;
  auto horizontal = [&](std::size_t i, std::size_t j) {
    return std::fabs(p[i].y - p[j].y) <= 1e-6;
  };
  auto vertical = [&](std::size_t i, std::size_t j) { return std::fabs(p[i].x - p[j].x) <= 1e-6; };
  // Edges have to alternate between level and upright all the way round, starting with either
  // kind. Checking all four, the closing edge 3 to 0 included, keeps out trapezoids and bow ties
  // whose box would be larger than the shape.
  const bool h_first = horizontal(0, 1) && vertical(1, 2) && horizontal(2, 3) && vertical(3, 0);
  const bool v_first = vertical(0, 1) && horizontal(1, 2) && vertical(2, 3) && horizontal(3, 0);
  if (!h_first && !v_first) return std::nullopt;
  Rect r{p[0].x, p[0].y, p[0].x, p[0].y};
  for (std::size_t i = 1; i < 4; ++i) {
    r.x0 = std::min(r.x0, p[i].x);
    r.x1 = std::max(r.x1, p[i].x);
    r.y0 = std::min(r.y0, p[i].y);
    r.y1 = std::max(r.y1, p[i].y);
  }
  // A sliver no wider than the 1e-6 tolerance isn't taken as a rectangle, because at that size the
  // edge tests above can't tell a side from a point.
  if (!(r.x1 - r.x0 > 1e-6) || !(r.y1 - r.y0 > 1e-6)) return std::nullopt;
  return r;
}

// The corners of a rectangle or polygon path, a last one back at the first
// left out.
Outline path_corners(const PathSummary& path) {
  std::size_t n = path.count;
  const auto& p = path.points;
  if (n == 5 && std::fabs(p[4].x - p[0].x) <= 1e-6 && std::fabs(p[4].y - p[0].y) <= 1e-6) n = 4;
  return Outline(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 5)));
}

// `holder` keeps the resolved object alive, and the returned pointer may point into it, so the
// caller has to keep the holder for as long as it uses the dictionary. Null comes back when there
// is no dictionary under the key.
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
    // BM may be a list of modes, and the first one is taken. If that isn't a name, `m` stays empty
    // and the blend becomes Other, under which fill_hides answers no.
    if (const auto* list = mode->as_array(); list != nullptr && !list->empty()) first = &list->front();
    const auto* mode_name = first->as_name();
    const std::string_view m =
        mode_name != nullptr ? std::string_view(mode_name->bytes) : std::string_view();
    // As the rendered page has them over black text on white, whether
    // white is painted under the text or not.
    graphics.blend =
        m == "Normal" || m == "Compatible"                     ? CoverBlend::Normal
        : m == "Multiply" || m == "Darken" || m == "ColorBurn" ? CoverBlend::BlackStaysBlack
        : m == "Screen" || m == "Lighten" || m == "ColorDodge" ? CoverBlend::WhiteStaysWhite
        : m == "HardLight"                                     ? CoverBlend::BlackAndWhiteStay
                                                               : CoverBlend::Other;
  }
  if (const CosObject* mask = gs->get("SMask")) {
    SharedObject m = pdf::resolve_object(document, *mask);
    // Anything but null or the name None counts as a mask in force. None switches an earlier mask
    // off again, which is why the flag is assigned and not merely set.
    graphics.soft_mask = !m->is_null() && !m->is_name("None");
  }
  if (const CosObject* ca = gs->get("ca")) {
    SharedObject value = pdf::resolve_object(document, *ca);
    // An alpha that isn't a finite number leaves the earlier one standing. Strokes have an alpha
    // of their own, which isn't read because strokes give no covers here.
    if (auto n = number_of(*value); n && std::isfinite(*n)) graphics.fill_alpha = unit(*n);
  }
}

// Whether a fill in `colour` (nothing: one not known, or of many colours)
// hides what lies under it. A fill blended with what lies under it, or
// seen through a soft mask, lets that show, but for the colours the blend
// keeps whatever lies under them: black multiplied or darkened stays black,
// white screened or lightened stays white.
bool fill_hides(const CoverGraphicsState& graphics,
                const std::optional<std::array<double, 3>>& colour) {
  // Any alpha below 1 or any mask lets the ground show through, whatever the blend, so these are
  // tested first. An unknown colour can then hide only under Normal.
  if (graphics.fill_alpha < 1 || graphics.soft_mask) return false;
  if (graphics.blend == CoverBlend::Normal) return true;
  if (!colour) return false;
  const auto all = [&](auto keeps) { return std::all_of(colour->begin(), colour->end(), keeps); };
  switch (graphics.blend) {
    case CoverBlend::Normal:
      return true;
    case CoverBlend::BlackStaysBlack:
      // Compared exactly, because multiplying keeps the ground hidden for pure black alone:
      // {0,0,0} passes, while {0.1,0.1,0.1} would still take on some of what lies beneath.
      return all([](double c) { return c == 0; });
    case CoverBlend::WhiteStaysWhite:
      return all([](double c) { return c == 1; });
    case CoverBlend::BlackAndWhiteStay:
      return all([](double c) { return c == 0 || c == 1; });
    case CoverBlend::Other:
      return false;
  }
  return false;
}

// Used for forms and for patterns alike. A missing, malformed or non-finite matrix falls back to
// the default Matrix, so the content is still walked. Entries that aren't numbers are passed over,
// and exactly six have to remain.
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

// A box with its edges the wrong way round counts as zero on that side, so two negative sides
// can't multiply into a positive area.
double area(const Rect& r) { return std::max(0.0, r.x1 - r.x0) * std::max(0.0, r.y1 - r.y0); }

// Boxes that merely touch share nothing: [0,10] and [10,20] give a width of 0. When both edges of
// a pair are NaN the difference is NaN too, and the `!(w > 0)` test turns it into 0.
double overlap(const Rect& a, const Rect& b) {
  // A NaN edge never wins the max or the min.
  auto mx = [](double p, double q) { return std::isnan(q) || p >= q ? p : q; };
  auto mn = [](double p, double q) { return std::isnan(q) || p <= q ? p : q; };
  const double w = mn(a.x1, b.x1) - mx(a.x0, b.x0);
  const double h = mn(a.y1, b.y1) - mx(a.y0, b.y0);
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h;
}

// Points are row vectors, as PDF has them: x takes a and c, y takes b and d. The calls to
// concat_matrix follow from this, with the inner space's matrix as first argument and the outer
// one second.
Point apply(const Matrix& m, const Point& p) {
  return Point{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// The shoelace sum, positive for corners that run counter-clockwise. For (0,0), (1,0), (1,1),
// (0,1) the terms are 0, 1, 1, 0, and half their sum is 1. The sign is what `transformed` and
// convex_outline use to set the order of the corners.
double signed_area(const Outline& p) {
  double sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

double outline_area(const Outline& p) { return p.size() < 3 ? 0 : std::fabs(signed_area(p)); }

// Needs at least one corner, since it starts from front(). add_cover meets this by dropping pieces
// of fewer than three corners first and those without area after clipping.
Rect outline_box(const Outline& p) {
  Rect r{p.front().x, p.front().y, p.front().x, p.front().y};
  for (const Point& q : p) {
    r.x0 = std::min(r.x0, q.x);
    r.y0 = std::min(r.y0, q.y);
    r.x1 = std::max(r.x1, q.x);
    r.y1 = std::max(r.y1, q.y);
  }
  return r;
}

// Runs counter-clockwise as long as x0 <= x1 and y0 <= y1, the order the convex helpers expect.
Outline rect_outline(const Rect& r) {
  return {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
}

Outline transformed(const Matrix& m, const Outline& p) {
  Outline out;
  out.reserve(p.size());
  for (const Point& q : p) out.push_back(apply(m, q));
  // A mirroring matrix, such as one with d = -1, turns the corners clockwise. Reversing them keeps
  // the interior to the left of each edge; otherwise clip_to_outline and inside_convex would take
  // the outside for the inside.
  if (signed_area(out) < 0) std::reverse(out.begin(), out.end());
  return out;
}

// The part of convex `p` where side(point) <= 0, side being affine; `meet`
// gives the point where an edge crosses the line.
template <typename Side, typename Meet>
Outline clip_side(const Outline& p, Side side, Meet meet) {
  Outline out;
  if (p.empty()) return out;
  // Cutting a convex polygon with one line adds at most one corner, hence the room for size + 1.
  out.reserve(p.size() + 1);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    const double sa = side(a);
    const double sb = side(b);
    // A corner exactly on the line is kept here, and the strict signs in the next test then add no
    // crossing for it, so it doesn't turn up twice.
    if (sa <= 0) out.push_back(a);
    // Side values are affine along the edge, so the crossing lies at sa / (sa - sb). With sa = -2
    // and sb = 6 that is -2 / -8 = 0.25, a quarter of the way from a to b. The signs differ, so
    // the divisor can't be zero.
    if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) out.push_back(meet(a, b, sa / (sa - sb)));
  }
  return out;
}

Point between(const Point& a, const Point& b, double t) {
  return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// The part of convex `p` where a x + b y <= c.
Outline clip_half_plane(const Outline& p, double a, double b, double c) {
  return clip_side(
      p, [&](const Point& q) { return a * q.x + b * q.y - c; },
      [](const Point& u, const Point& v, double t) { return between(u, v, t); });
}

// The part of convex `p` within `r`; the cut edges lie on `r`'s exactly.
Outline clip_to_rect(Outline p, const Rect& r) {
  const auto at_x = [](double x) {
    return [x](const Point& u, const Point& v, double t) { return Point{x, between(u, v, t).y}; };
  };
  const auto at_y = [](double y) {
    return [y](const Point& u, const Point& v, double t) { return Point{between(u, v, t).x, y}; };
  };
  p = clip_side(
      p, [&](const Point& q) { return r.x0 - q.x; }, at_x(r.x0));
  p = clip_side(
      p, [&](const Point& q) { return q.x - r.x1; }, at_x(r.x1));
  p = clip_side(
      p, [&](const Point& q) { return r.y0 - q.y; }, at_y(r.y0));
  p = clip_side(
      p, [&](const Point& q) { return q.y - r.y1; }, at_y(r.y1));
  return p;
}

// The part of convex `p` within convex `within` (counter-clockwise).
Outline clip_to_outline(Outline p, const Outline& within) {
  for (std::size_t i = 0; i < within.size() && !p.empty(); ++i) {
    const Point& a = within[i];
    const Point& b = within[(i + 1) % within.size()];
    // Inside is to the left of a -> b.
    const double nx = b.y - a.y;
    // (nx, ny) points to the right of a -> b, so `<=` keeps the left. For a = (0,0) and b = (1,0)
    // it is (0,-1), and the test -y <= 0 keeps the points above the edge.
    const double ny = a.x - b.x;
    p = clip_half_plane(p, nx, ny, nx * a.x + ny * a.y);
  }
  return p;
}

// Positive when b lies to the left of the line from o to a, zero when the three are in line.
double cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise.
Outline convex_hull(std::vector<Point> points) {
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  // Both chains together can hold up to twice the points while being built, so the buffer is sized
  // for that and cut down at the end.
  Outline hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The upper chain may not pop into the lower one: t = k + 1 keeps the last point of the lower
  // chain in place as its start.
  for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
    hull[k++] = points[i - 1];
  }
  // The upper chain ends on the very first point again; k - 1 drops that repeat.
  hull.resize(k - 1);
  return hull;
}

// The corners as a convex polygon, counter-clockwise, when they are one
// (each turn the same way, none back on itself) with an area.
std::optional<Outline> convex_outline(Outline p) {
  if (p.size() < 3) return std::nullopt;
  if (signed_area(p) < 0) std::reverse(p.begin(), p.end());
  if (!(signed_area(p) > 0)) return std::nullopt;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]) < 0) return std::nullopt;
  }
  // A star of five points turns one way at each corner too; a convex
  // polygon goes round once.
  double turned = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    const Point& c = p[(i + 2) % p.size()];
    // atan2 gives the signed angle between two edges following each other. For a square the four
    // turns of a quarter add up to one full circle; a five-pointed star adds up to two and is
    // refused just below.
    turned += std::atan2(cross(a, b, c), (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
  }
  if (std::fabs(turned - 2 * std::acos(-1.0)) > 1e-6) return std::nullopt;
  return p;
}

// Points on an edge count as inside. Needs counter-clockwise corners, as left of each edge is
// taken for the inner side.
bool inside_convex(const Outline& p, const Point& q) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (cross(p[i], p[(i + 1) % p.size()], q) < 0) return false;
  }
  return true;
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

// Walks back over continuation bytes, three at the most, to where the last character starts, and
// lets first_char decode it from there.
std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  return first_char(s.substr(i));
}

// No character at all counts as no space, which is what ends the loops in `trimmed` when the text
// runs out. The Unicode property takes in more than ASCII blanks, the no-break space for one.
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
  // A name is looked up in Properties, and `membership` then points into that table, so
  // table_holder has to live until the end of the function. A name the table lacks hides nothing.
  if (const auto* name = value.as_name()) {
    const CosDictionary* table = sub_dictionary(document, resources, "Properties", table_holder);
    membership = table != nullptr ? table->get(name->bytes) : nullptr;
    if (membership == nullptr) return false;
  }
  // The list of groups that are off is worked out on first need and kept in the state, so content
  // without such marks never pays for it and later marks reuse it.
  if (!state.groups_off) state.groups_off = hidden_optional_content_groups(document);
  const std::vector<pdf::CosObjectId>& off = *state.groups_off;
  return optional_content_hides(
      document,
      [&](const pdf::CosObjectId& id) {
        return std::find(off.begin(), off.end(), id) != off.end();
      },
      *membership);
}

// Adds what `pieces` (page space, convex) paint within the clip as a
// cover.
void add_cover(const CoverGraphicsState& graphics, std::vector<Outline> pieces, ContentCover cover,
               std::vector<ContentCover>& covers) {
  std::erase_if(pieces, [](const Outline& p) { return p.size() < 3; });
  if (pieces.empty()) return;
  // A box along the axes keeps its edges as they are.
  if (pieces.size() == 1 && !graphics.clip_outline) {
    const Rect box = outline_box(pieces.front());
    // Equal areas mean that the shape fills its box, so a plain intersection with the clip box
    // will do and no edge gets recomputed. A rectangle that misses the equality through rounding
    // takes the longer way below.
    if (outline_area(pieces.front()) == area(box)) {
      const std::optional<Rect> seen = within_clip(box, graphics.clip);
      if (!seen) return;
      cover.rect = *seen;
      covers.push_back(std::move(cover));
      return;
    }
  }
  std::vector<Outline> seen;
  for (Outline& piece : pieces) {
    if (graphics.clip) piece = clip_to_rect(std::move(piece), *graphics.clip);
    if (graphics.clip_outline) piece = clip_to_outline(std::move(piece), *graphics.clip_outline);
    // Pieces clipped away wholly, or down to a line, are dropped before they can stretch the
    // common box.
    if (!(outline_area(piece) > 0)) continue;
    const Rect box = outline_box(piece);
    // The first piece left sets the box and the later ones widen it. For several pieces the box
    // may therefore include gaps that nothing paints, which is why their outlines are kept.
    cover.rect = seen.empty()
                     ? box
                     : Rect{std::min(cover.rect.x0, box.x0), std::min(cover.rect.y0, box.y0),
                            std::max(cover.rect.x1, box.x1), std::max(cover.rect.y1, box.y1)};
    seen.push_back(std::move(piece));
  }
  if (seen.empty()) return;
  // A single piece that fills its box to within one part in 10^9 is stored without an outline.
  // That allowance absorbs the rounding of the cuts, so a true rectangle isn't kept as a polygon.
  if (seen.size() > 1 || outline_area(seen.front()) < area(cover.rect) * (1 - 1e-9)) {
    cover.outlines = std::move(seen);
  }
  covers.push_back(std::move(cover));
}

void add_cover(const CoverGraphicsState& graphics, Outline shape, ContentCover cover,
               std::vector<ContentCover>& covers) {
  std::vector<Outline> pieces;
  pieces.push_back(std::move(shape));
  add_cover(graphics, std::move(pieces), std::move(cover), covers);
}

// A shading's numbers under `key`, exactly `count` finite ones.
std::optional<std::vector<double>> shading_numbers(const pdf::CosDocument& document,
                                                   const CosDictionary& shading,
                                                   std::string_view key, std::size_t count) {
  const CosObject* value = shading.get(key);
  if (value == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *value);
  const auto* list = held->as_array();
  if (list == nullptr || list->size() != count) return std::nullopt;
  std::vector<double> out;
  for (const CosObject& each : *list) {
    SharedObject v = pdf::resolve_object(document, each);
    const auto n = number_of(*v);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Whether the shading goes on past each end of its axis: [false false]
// when not said or not readable.
std::array<bool, 2> shading_extend(const pdf::CosDocument& document, const CosDictionary& shading) {
  std::array<bool, 2> out{false, false};
  const CosObject* extend = shading.get("Extend");
  if (extend == nullptr) return out;
  SharedObject held = pdf::resolve_object(document, *extend);
  const auto* ends = held->as_array();
  if (ends == nullptr || ends->size() != 2) return out;
  for (std::size_t i = 0; i < 2; ++i) {
    SharedObject e = pdf::resolve_object(document, (*ends)[i]);
    out[i] = e->as_boolean() != nullptr && *e->as_boolean();
  }
  return out;
}

// The disc of centre (x, y) and radius r as the polygon of `n` corners on
// its edge, which it holds.
void add_disc_corners(std::vector<Point>& out, double x, double y, double r) {
  constexpr int n = 128;
  // A circle of radius zero is the tip of a cone. Its centre alone is enough for the hull, and 128
  // equal points would add nothing.
  if (!(r > 0)) {
    out.push_back(Point{x, y});
    return;
  }
  const double turn = 2 * std::acos(-1.0) / n;
  // The corners lie on the circle, so the polygon is slightly smaller than the disc and a hull
  // built from it claims no more than is painted.
  for (int i = 0; i < n; ++i)
    out.push_back(Point{x + r * std::cos(i * turn), y + r * std::sin(i * turn)});
}

// The parts of convex `p` outside the disc of centre `o` and radius `r`:
// outside each edge of a polygon that holds the disc, within the wedge of
// that edge.
std::vector<Outline> outside_disc(const Outline& p, const Point& o, double r) {
  constexpr int n = 32;
  const double turn = 2 * std::acos(-1.0) / n;
  // Here the polygon has to be the larger one, for it stands for an area to leave out. Pushing the
  // corners out by 1 / cos(turn / 2), about 1.0048 for 32 sides, makes the middle of each edge
  // touch the circle.
  const double reach = r / std::cos(turn / 2);
  std::vector<Outline> out;
  // Each turn of the loop takes one wedge from the centre and keeps what lies beyond its edge. The
  // wedges don't overlap, and each piece stays convex, which a polygon with a hole in it wouldn't
  // be.
  for (int i = 0; i < n; ++i) {
    const Point a{o.x + reach * std::cos(i * turn), o.y + reach * std::sin(i * turn)};
    const Point b{o.x + reach * std::cos((i + 1) * turn), o.y + reach * std::sin((i + 1) * turn)};
    // Left of o -> a, right of o -> b, and beyond a -> b.
    Outline piece = clip_half_plane(p, a.y - o.y, o.x - a.x, (a.y - o.y) * o.x + (o.x - a.x) * o.y);
    piece = clip_half_plane(piece, o.y - b.y, b.x - o.x, (o.y - b.y) * o.x + (b.x - o.x) * o.y);
    piece = clip_half_plane(piece, a.y - b.y, b.x - a.x, (a.y - b.y) * a.x + (b.x - a.x) * a.y);
    if (outline_area(piece) > 0) out.push_back(std::move(piece));
  }
  return out;
}

// What a radial shading surely paints of convex `open`, in its own space.
// Its circles sweep from the first to the second, and on past them where
// it is extended while their radius is not below zero: what lies within
// two of them and outside neither is swept (within the hull of the two),
// but for what lies inside both.
std::optional<std::vector<Outline>> radial_painting(const std::vector<double>& c,
                                                    std::array<bool, 2> extend,
                                                    const Outline& open) {
  const double x0 = c[0], y0 = c[1], r0 = c[2], x1 = c[3], y1 = c[4], r1 = c[5];
  if (r0 < 0 || r1 < 0) return std::nullopt;
  const double inf = std::numeric_limits<double>::infinity();
  // `lo` and `hi` bound the sweep parameter s: 0 is the first circle and 1 the second, and an
  // extended end runs to infinity until the radius sets a limit.
  double lo = extend[0] ? -inf : 0;
  double hi = extend[1] ? inf : 1;
  // The radius r0 + s (r1 - r0) reaches zero at this s. With r0 = 1 and r1 = 3 it is -0.5, so an
  // extended start stops there; a start that isn't extended keeps 0, the larger of the two. The
  // next line does the same for a cone that narrows toward its end.
  if (r1 > r0) lo = std::max(lo, -r0 / (r1 - r0));
  if (r1 < r0) hi = std::min(hi, r0 / (r0 - r1));
  const auto centre = [&](double s) { return Point{x0 + s * (x1 - x0), y0 + s * (y1 - y0)}; };
  const auto radius = [&](double s) { return std::max(0.0, r0 + s * (r1 - r0)); };
  const auto holds_open = [&](double s) {
    const Point o = centre(s);
    const double r = radius(s);
    return std::all_of(open.begin(), open.end(),
                       [&](const Point& p) { return std::hypot(p.x - o.x, p.y - o.y) <= r; });
  };
  // An end it goes on past: as far as a circle that holds all that is
  // open, or far enough that the circles pass it.
  const double moved = std::hypot(x1 - x0, y1 - y0);
  double reach = 0;
  for (const Point& p : open) reach = std::max(reach, std::hypot(p.x - x0, p.y - y0));
  // `moved` is how far the centre travels per unit of s, so this many units carry it well past all
  // of `open` and both radii. Circles that share a centre don't travel at all, and the division is
  // avoided.
  const double far = moved > 0 ? 8 * (reach + r0 + r1 + 1) / moved + 1 : 1;
  // Turns an infinite end into a usable one. It tries s in doubling steps, 2, 3, 5, 9 and on for
  // the far end and -1, -2, -4 for the near one, and stops at the first circle that holds all of
  // `open`. If none does, as when the radius doesn't grow, `far` is used.
  const auto end_at = [&](double end) {
    if (std::isfinite(end)) return end;
    for (int k = 0; k <= 60; ++k) {
      const double s = std::copysign(std::ldexp(1.0, k), end) + (end > 0 ? 1 : 0);
      if (holds_open(s)) return s;
    }
    return std::copysign(far, end);
  };
  const double from = end_at(lo);
  const double to = end_at(hi);
  std::vector<Point> corners;
  const Point a = centre(from);
  const Point b = centre(to);
  add_disc_corners(corners, a.x, a.y, radius(from));
  add_disc_corners(corners, b.x, b.y, radius(to));
  Outline hull = convex_hull(std::move(corners));
  // Two circles that have both shrunk to points sweep no area. That is a known answer, an empty
  // list, and not the missing value that stands for unknown.
  if (hull.size() < 3) return std::vector<Outline>{};
  Outline swept = clip_to_outline(open, hull);
  // Circles that overlap may have a part within both that the sweep never crosses. For one centre
  // with radii 1 and 3, the hull is the big disc and what surely gets painted is the ring, so the
  // inner disc is taken out.
  if (radius(from) > 0 && radius(to) > 0 &&
      std::hypot(b.x - a.x, b.y - a.y) < radius(from) + radius(to)) {
    // What lies inside both circles lies inside the smaller one.
    const bool first = radius(from) <= radius(to);
    return outside_disc(swept, first ? a : b, radius(first ? from : to));
  }
  return std::vector<Outline>{std::move(swept)};
}

// The pieces of a mesh shading that lie in convex `open`, its own space:
// each triangle, and each patch within its boundary when that goes round
// once without turning back (a patch covers what its boundary winds
// round). Nothing when the mesh cannot be read or has too many pieces.
std::optional<std::vector<Outline>> mesh_painting(const pdf::CosDocument& document,
                                                  pdf::DecodeBudget& budget,
                                                  const pdf::CosStream& stream, std::int64_t type,
                                                  const Outline& open) {
  namespace interpret = tovrin::interpret;
  constexpr std::size_t most_pieces = 4096;
  const CosDictionary& dict = stream.dict;
  // Reads one bit width. Values outside 0 to 32 are refused before the cast, which would otherwise
  // wrap them into a byte.
  const auto bits = [&](std::string_view key) -> std::optional<std::uint8_t> {
    const auto v = resolve_as_integer(dict.get(key), document);
    if (!v || *v < 0 || *v > 32) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
  };
  interpret::MeshParams params;
  const auto coordinate = bits("BitsPerCoordinate");
  const auto component = bits("BitsPerComponent");
  const auto flag = bits("BitsPerFlag");
  // Lattice meshes, type 5, carry no edge flags, so just the other types need BitsPerFlag.
  if (!coordinate || !component || (type != 5 && !flag)) return std::nullopt;
  params.bits_per_coordinate = *coordinate;
  params.bits_per_component = *component;
  params.bits_per_flag = flag.value_or(0);
  const CosObject* decode = dict.get("Decode");
  if (decode == nullptr) return std::nullopt;
  SharedObject decode_held = pdf::resolve_object(document, *decode);
  const auto* ranges = decode_held->as_array();
  if (ranges == nullptr) return std::nullopt;
  for (const CosObject& each : *ranges) {
    SharedObject v = pdf::resolve_object(document, each);
    const auto n = number_of(*v);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    params.decode.push_back(static_cast<float>(*n));
  }
  if (type == 5) {
    const auto per_row = resolve_as_integer(dict.get("VerticesPerRow"), document);
    // A lattice needs two vertices in a row to form a triangle, and the upper bound is checked
    // ahead of the cast to 32 bits.
    if (!per_row || *per_row < 2 || *per_row > 0x7FFFFFFF) return std::nullopt;
    params.vertices_per_row = static_cast<std::uint32_t>(*per_row);
  }
  params.has_function = dict.get("Function") != nullptr;
  auto data = pdf::decode_stream_budgeted(budget, document, stream);
  if (!data) return std::nullopt;
  const std::span<const std::uint8_t> bytes(*data);
  std::vector<Outline> pieces;
  // Pieces that aren't convex are dropped and not guessed at, so the result may be less than the
  // mesh paints. `open` does the cutting and has to be counter-clockwise, which `transformed` saw
  // to.
  const auto add = [&](Outline corners) {
    const auto convex = convex_outline(std::move(corners));
    if (!convex) return;
    Outline piece = clip_to_outline(*convex, open);
    if (outline_area(piece) > 0) pieces.push_back(std::move(piece));
  };
  const auto point = [](const interpret::Point& p) { return Point{p.x, p.y}; };
  if (type == 4 || type == 5) {
    auto triangles = type == 4 ? interpret::read_free_form_mesh(bytes, params)
                               : interpret::read_lattice_mesh(bytes, params);
    if (!triangles) return std::nullopt;
    for (const auto& t : *triangles) {
      add({point(t.v[0].point), point(t.v[1].point), point(t.v[2].point)});
      // Too many pieces give up on the whole mesh, which bounds the work later spent on every
      // outline.
      if (pieces.size() > most_pieces) return std::nullopt;
    }
    return pieces;
  }
  // The boundary of a patch: its first twelve points, four cubic curves
  // end to end.
  const auto boundary = [&](const auto& points) {
    Outline out;
    for (std::size_t side = 0; side < 4; ++side) {
      const Point p0 = point(points[3 * side]);
      const Point p1 = point(points[3 * side + 1]);
      const Point p2 = point(points[3 * side + 2]);
      // The modulo closes the ring: the fourth side runs from points[9] and ends at index 12 % 12
      // = 0, where the first one began.
      const Point p3 = point(points[(3 * side + 3) % 12]);
      constexpr int steps = 16;
      // t stops short of 1, because the end of one side is the start of the next and would
      // otherwise appear twice. Four sides of 16 steps give 64 points.
      for (int i = 0; i < steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1 - t;
        out.push_back(Point{
            u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
      }
    }
    // Corners where a straight side runs on are no corners.
    Outline kept;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Point& a = out[(i + out.size() - 1) % out.size()];
      const Point& c = out[(i + 1) % out.size()];
      if (std::fabs(cross(a, out[i], c)) > 1e-12 || out[i] == a) kept.push_back(out[i]);
    }
    return kept;
  };
  if (type == 6) {
    auto patches = interpret::read_coons_mesh(bytes, params);
    if (!patches) return std::nullopt;
    for (const auto& p : *patches) {
      add(boundary(p.points));
      if (pieces.size() > most_pieces) return std::nullopt;
    }
    return pieces;
  }
  if (type == 7) {
    auto patches = interpret::read_tensor_mesh(bytes, params);
    if (!patches) return std::nullopt;
    for (const auto& p : *patches) {
      add(boundary(p.points));
      if (pieces.size() > most_pieces) return std::nullopt;
    }
    return pieces;
  }
  return std::nullopt;
}

// What shading `shading`, drawn with `to_page` from its space, surely
// paints of convex `open` (page space); nothing when that is not known.
// An axial shading paints the band across its axis between the two ends,
// and past an end it is extended at; a radial one its discs.
std::optional<std::vector<Outline>> shading_painting(const pdf::CosDocument& document,
                                                     pdf::DecodeBudget& budget,
                                                     const SharedObject& held,
                                                     const Matrix& to_page, const Outline& open) {
  const CosDictionary* dictionary = held ? held->dictionary_or_stream_dict() : nullptr;
  if (dictionary == nullptr) return std::nullopt;
  const CosDictionary& shading = *dictionary;
  const std::optional<Matrix> from_page = invert_matrix(to_page);
  if (!from_page || open.size() < 3) return std::nullopt;
  const auto type = resolve_as_integer(shading.get("ShadingType"), document);
  // The work is done in the shading's own space, where its coordinates and BBox are plain numbers,
  // and goes back to the page at the end. `transformed` also puts the corners in counter-clockwise
  // order if the matrix mirrors.
  std::vector<Outline> own{transformed(*from_page, open)};
  const std::array<bool, 2> extend = shading_extend(document, shading);
  if (type == 2) {
    const auto c = shading_numbers(document, shading, "Coords", 4);
    if (!c) return std::nullopt;
    const double dx = (*c)[2] - (*c)[0];
    const double dy = (*c)[3] - (*c)[1];
    // An axis of no length has no direction to cut across, so what it paints counts as unknown.
    if (!(dx * dx + dy * dy > 0)) return std::nullopt;
    // Keeps what lies ahead of the start point along the axis, and the next line what lies before
    // the end point. For an axis from (0,0) to (10,0) without extension, the band 0 <= x <= 10 is
    // left.
    if (!extend[0]) own[0] = clip_half_plane(own[0], -dx, -dy, -(dx * (*c)[0] + dy * (*c)[1]));
    if (!extend[1]) own[0] = clip_half_plane(own[0], dx, dy, dx * (*c)[2] + dy * (*c)[3]);
  } else if (type == 3) {
    const auto c = shading_numbers(document, shading, "Coords", 6);
    if (!c) return std::nullopt;
    auto painted = radial_painting(*c, extend, own[0]);
    if (!painted) return std::nullopt;
    own = std::move(*painted);
  } else if (type && *type >= 4 && *type <= 7 && held->as_stream() != nullptr) {
    auto painted = mesh_painting(document, budget, *held->as_stream(), *type, own[0]);
    if (!painted) return std::nullopt;
    own = std::move(*painted);
  } else {
    return std::nullopt;
  }
  // Its own box clips it, in its space.
  if (shading.get("BBox") != nullptr) {
    const std::optional<Rect> bbox = number_rect(document, shading.get("BBox"));
    // With a box that can't be read the limits of the painting are unknown, so no cover may come
    // of it; ignoring the box could claim too much.
    if (!bbox) return std::nullopt;
    for (Outline& piece : own) piece = clip_to_rect(std::move(piece), *bbox);
  }
  std::vector<Outline> out;
  for (const Outline& piece : own) {
    if (outline_area(piece) > 0) out.push_back(transformed(to_page, piece));
  }
  return out;
}

// What a fill of `shape` (page space) with pattern `name` surely paints,
// `base` being the space the pattern's matrix starts from; nothing when
// that is not known. A shading pattern paints what its shading reaches.
std::optional<std::vector<Outline>> pattern_painting(const pdf::CosDocument& document,
                                                     pdf::DecodeBudget& budget,
                                                     const CosDictionary& resources,
                                                     const std::string& name, const Matrix& base,
                                                     const Outline& shape) {
  SharedObject table_holder;
  const CosDictionary* table = sub_dictionary(document, resources, "Pattern", table_holder);
  if (table == nullptr) return std::nullopt;
  SharedObject pattern_holder;
  const CosDictionary* pattern =
      pdf::resolve_to_dictionary(document, table->get(name), pattern_holder);
  if (pattern == nullptr) return std::nullopt;
  // Type 2 is a shading pattern. Tiling patterns, type 1, are answered by tiles_fill_plane before
  // this is called.
  if (resolve_as_integer(pattern->get("PatternType"), document) != 2) return std::nullopt;
  // A state of its own may make it see-through.
  if (pattern->get("ExtGState") != nullptr) return std::nullopt;
  const CosObject* shading = pattern->get("Shading");
  if (shading == nullptr) return std::nullopt;
  // The pattern's matrix starts from `base`, the space of the page or form that holds the content,
  // and not from the current matrix. A cm before the fill therefore moves the shape but not the
  // pattern.
  const Matrix to_page = concat_matrix(form_matrix(document, *pattern), base);
  return shading_painting(document, budget, pdf::resolve_object(document, *shading), to_page,
                          shape);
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
  // Each form drawn uses up one stream of the shared budget, an empty one too. A form drawn a
  // thousand times therefore counts a thousand times, which bounds content that multiplies through
  // nesting.
  if (state.budget->streams_left == 0) {
    return std::unexpected(WalkError{WalkErrorKind::FormCount, {}});
  }
  state.budget->streams_left -= 1;
  // A stream with no data at all draws nothing, whatever its filters.
  if (form.data.empty()) return {};
  auto decoded = pdf::decode_stream_budgeted(*state.budget, document, form);
  if (!decoded) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, decoded.error()});
  ContentLexer inner = new_content_lexer(*decoded, {});
  // The form starts with the caller's state, clip and colour included, but works on a copy, so
  // nothing it changes gets back to the caller. Its matrix goes in front of the current one, and
  // patterns inside it start from that combined space.
  CoverGraphicsState inner_state = graphics;
  inner_state.ctm = concat_matrix(matrix, graphics.ctm);
  inner_state.pattern_base = inner_state.ctm;
  // The form's box clips what it draws.
  if (const std::optional<Rect> bbox = number_rect(document, form.dict.get("BBox"))) {
    const bool aligned = axis_aligned(inner_state.ctm);
    // Has to come after the new ctm is set, since the box is written in the form's space. When the
    // box is turned or skewed, transform_rect gives just the surrounding box, and the outline
    // carries the real shape.
    narrow_clip(
        inner_state, transform_rect(inner_state.ctm, *bbox), true,
        aligned ? std::nullopt : std::optional(transformed(inner_state.ctm, rect_outline(*bbox))));
  }
  return walk_content_forms(state, inner, inner_state, {},
                            form_resources != nullptr ? *form_resources : resources, depth + 1,
                            std::move(nested));
}

// Whether tiling pattern `name` paints the whole plane opaquely: one cover
// of its cell, along its axes, spans a whole step across and up, so that
// the cells side by side leave nothing open. What the cell paints is read
// once per pattern.
std::expected<bool, WalkError> tiles_fill_plane(WalkState& state, const CosDictionary& resources,
                                                const std::string& name, unsigned depth) {
  const pdf::CosDocument& document = *state.document;
  SharedObject table_holder;
  const CosDictionary* table = sub_dictionary(document, resources, "Pattern", table_holder);
  const CosObject* entry = table != nullptr ? table->get(name) : nullptr;
  const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
  // The object's id is the key of the cache, so an entry that isn't a reference can't be looked up
  // and isn't taken as opaque.
  if (id == nullptr) return false;
  SharedObject held = pdf::resolve_object(document, *entry);
  const pdf::CosStream* cell = held->as_stream();
  if (cell == nullptr || resolve_as_integer(cell->dict.get("PatternType"), document) != 1)
    return false;
  // A missing step gives nothing, and the function then answers no before any stream is decoded.
  const auto step = [&](std::string_view key) {
    const CosObject* v = cell->dict.get(key);
    SharedObject n = v != nullptr ? pdf::resolve_object(document, *v) : SharedObject{};
    return n ? number_of(*n) : std::nullopt;
  };
  const auto x_step = step("XStep");
  const auto y_step = step("YStep");
  const std::optional<Rect> bbox = number_rect(document, cell->dict.get("BBox"));
  if (!x_step || !y_step || !bbox || !std::isfinite(*x_step) || !std::isfinite(*y_step))
    return false;
  // The cache is the one Type 3 glyph procedures use too; both store covers in their own space
  // under the object's id. The entry is written after the walk, so a cell that fills with itself
  // isn't found here and goes on nesting until the depth limit ends it.
  auto found = state.glyph_covers.find(*id);
  if (found == state.glyph_covers.end()) {
    if (depth > walk_max_depth) return std::unexpected(WalkError{WalkErrorKind::Nesting, {}});
    if (state.budget->streams_left == 0)
      return std::unexpected(WalkError{WalkErrorKind::FormCount, {}});
    state.budget->streams_left -= 1;
    std::vector<ContentCover> painted;
    if (!cell->data.empty()) {
      auto decoded = pdf::decode_stream_budgeted(*state.budget, document, *cell);
      if (!decoded) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, decoded.error()});
      ContentLexer inner = new_content_lexer(*decoded, {});
      SharedObject cell_resources_holder;
      const CosDictionary* cell_resources =
          sub_dictionary(document, cell->dict, "Resources", cell_resources_holder);
      CoverGraphicsState graphics;
      graphics.clip = *bbox;
      // The covers gathered so far are set aside so that the walk fills an empty list with the
      // cell's own. They are put back before the error is looked at, so a failed walk leaves
      // state.covers as it was.
      std::vector<ContentCover> outer = std::exchange(state.covers, {});
      auto walked = walk_content_forms(state, inner, graphics, {},
                                       cell_resources != nullptr ? *cell_resources : resources,
                                       depth + 1, WalkLocation{true, 0, 0, {}});
      painted = std::exchange(state.covers, std::move(outer));
      if (!walked) return std::unexpected(walked.error());
    }
    found = state.glyph_covers.emplace(*id, std::move(painted)).first;
  }
  // Neighbouring cells lie one step apart, so a solid cover at least that wide and high leaves no
  // gap: with steps of 10 by 10 a cover {0,0,10,10} passes and {0,0,9.9,10} doesn't. A cover with
  // outlines is refused, as its box isn't wholly painted.
  return std::any_of(found->second.begin(), found->second.end(), [&](const ContentCover& c) {
    return c.outlines.empty() && c.rect.x1 - c.rect.x0 >= std::fabs(*x_step) &&
           c.rect.y1 - c.rect.y0 >= std::fabs(*y_step) && *x_step != 0 && *y_step != 0;
  });
}

// A Type 3 font as the walk places and paints its glyphs.
struct Type3Font {
  Matrix font_matrix;
  std::int64_t first_char = 0;
  // Indexed by code less first_char, in glyph space.
  std::vector<double> widths;
  std::array<std::string, 256> names;  // by code, from the encoding's differences
  SharedObject procs_held;
  const CosDictionary* procs = nullptr;
  SharedObject resources_held;
  const CosDictionary* resources = nullptr;
};

// The Type 3 font named `name` in `resources`; nothing for any other font.
std::optional<Type3Font> type3_font(const pdf::CosDocument& document,
                                    const CosDictionary& resources, const std::string& name) {
  SharedObject table_holder;
  const CosDictionary* table = sub_dictionary(document, resources, "Font", table_holder);
  if (table == nullptr) return std::nullopt;
  SharedObject font_holder;
  const CosDictionary* font = pdf::resolve_to_dictionary(document, table->get(name), font_holder);
  if (font == nullptr) return std::nullopt;
  const CosObject* subtype = font->get("Subtype");
  SharedObject subtype_held =
      subtype != nullptr ? pdf::resolve_object(document, *subtype) : SharedObject{};
  if (!subtype_held || !subtype_held->is_name("Type3")) return std::nullopt;
  Type3Font out;
  const auto m = shading_numbers(document, *font, "FontMatrix", 6);
  if (!m) return std::nullopt;
  out.font_matrix = Matrix{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
  out.first_char = resolve_as_integer(font->get("FirstChar"), document).value_or(0);
  if (const CosObject* widths = font->get("Widths")) {
    SharedObject held = pdf::resolve_object(document, *widths);
    if (const auto* list = held->as_array()) {
      for (const CosObject& w : *list) {
        SharedObject v = pdf::resolve_object(document, w);
        const auto n = number_of(*v);
        // A bad entry becomes 0 and isn't skipped, as skipping it would shift every width after it
        // to the wrong code.
        out.widths.push_back(n && std::isfinite(*n) ? *n : 0);
      }
    }
  }
  SharedObject encoding_held;
  if (const CosDictionary* encoding = sub_dictionary(document, *font, "Encoding", encoding_held)) {
    if (const CosObject* differences = encoding->get("Differences")) {
      SharedObject held = pdf::resolve_object(document, *differences);
      if (const auto* list = held->as_array()) {
        // Differences mixes numbers and names: a number sets the code and each name takes the next
        // one. [65 /A /B 97 /a] gives 65 to A, 66 to B and 97 to a. Names ahead of the first
        // number are ignored while code is -1, and codes past 255 are counted but not stored.
        std::int64_t code = -1;
        for (const CosObject& each : *list) {
          if (const auto* i = each.as_integer()) {
            code = *i;
          } else if (const auto* n = each.as_name(); n != nullptr && code >= 0) {
            if (code < 256) out.names[static_cast<std::size_t>(code)] = n->bytes;
            ++code;
          }
        }
      }
    }
  }
  out.procs = sub_dictionary(document, *font, "CharProcs", out.procs_held);
  out.resources = sub_dictionary(document, *font, "Resources", out.resources_held);
  return out;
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

// Runs the operators of one content stream, at one level of nesting. `graphics` and `saved` come
// by value, so the level's changes end with it; `state` is shared with all levels. An error at any
// level ends the whole walk, while unusable operands mostly leave the state as it was.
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
    std::optional<Outline> outline;
  };
  std::optional<PendingClip> clip_pending;
  // The marked content open at this level, and how much of it is hidden.
  std::vector<bool> marks;
  // The number of true entries in `marks`. BDC and EMC change both together, so that content stays
  // hidden until the outermost hiding mark closes, however many are nested.
  std::size_t hidden = 0;
  // Text shown in this text object clips at its end.
  bool text_clips = false;
  // Where the next glyph goes, while that is known: text shown in a font
  // other than Type 3 moves it by widths the walk does not read.
  Matrix line_matrix;
  Matrix text_matrix;
  bool placed = true;
  const auto next_line = [&](double tx, double ty) {
    line_matrix = text_matrix = concat_matrix(Matrix{1, 0, 0, 1, tx, ty}, line_matrix);
    placed = true;
  };
  // A Type 3 glyph's procedure paints as a form does, in glyph space under
  // the font's matrix, the text's size and the text matrix; what it paints
  // is read once per procedure.
  const auto show_text = [&](const CosObject& shown, const WalkLocation& at,
                             std::uint64_t start) -> std::expected<void, WalkError> {
    const auto font =
        graphics.font ? type3_font(document, resources, *graphics.font) : std::nullopt;
    if (!font) {
      // From here on the horizontal position is unknown, so later Type 3 glyphs aren't painted as
      // covers until BT, Tm or a line move sets a known place.
      placed = false;
      return {};
    }
    std::vector<const CosObject*> elements;
    if (const auto* list = shown.as_array()) {
      for (const CosObject& e : *list) elements.push_back(&e);
    } else {
      elements.push_back(&shown);
    }
    // Takes text space units to the font size: scaled across by size and horizontal scale, up by
    // size alone, and lifted by the rise.
    const Matrix size{
        graphics.font_size * graphics.text_scale, 0, 0, graphics.font_size, 0, graphics.rise};
    // Decided once per call, as none of it changes between glyphs. Advances are still added below
    // when nothing paints, so the position stays right for text shown afterwards.
    const bool paints = graphics.text_render >= 0 && graphics.text_render <= 2 && hidden == 0 &&
                        placed && fill_hides(graphics, std::nullopt);
    for (const CosObject* element : elements) {
      if (const auto n = number_of(*element)) {
        // A number in a TJ list moves back by thousandths of the font size. At size 12 and scale
        // 1, -250 moves the next glyph forward by 250 / 1000 * 12 = 3 units.
        text_matrix = concat_matrix(
            Matrix{1, 0, 0, 1, -*n / 1000 * graphics.font_size * graphics.text_scale, 0},
            text_matrix);
        continue;
      }
      const auto* text = element->as_string();
      if (text == nullptr) continue;
      for (const char byte : text->bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // Read from the inside out: glyph space, font matrix, size, text matrix, page. It has to
        // be built anew for each glyph, because the text matrix moves on after each one.
        const Matrix glyph = concat_matrix(concat_matrix(font->font_matrix, size),
                                           concat_matrix(text_matrix, graphics.ctm));
        const std::string& glyph_name = font->names[code];
        const CosObject* proc_entry =
            font->procs != nullptr && !glyph_name.empty() ? font->procs->get(glyph_name) : nullptr;
        const pdf::CosObjectId* proc_id =
            proc_entry != nullptr ? proc_entry->as_reference() : nullptr;
        // A procedure needs an id to be cached, and a glyph squeezed flat paints no area, so in
        // either case the walk is spared and just the advance is made.
        if (paints && proc_id != nullptr && !flattens(glyph)) {
          auto found = state.glyph_covers.find(*proc_id);
          if (found == state.glyph_covers.end()) {
            if (depth > walk_max_depth)
              return std::unexpected(WalkError{WalkErrorKind::Nesting, {}});
            if (state.budget->streams_left == 0)
              return std::unexpected(WalkError{WalkErrorKind::FormCount, {}});
            state.budget->streams_left -= 1;
            std::vector<ContentCover> painted;
            SharedObject proc_held = pdf::resolve_object(document, *proc_entry);
            if (const pdf::CosStream* proc = proc_held->as_stream();
                proc != nullptr && !proc->data.empty()) {
              auto decoded = pdf::decode_stream_budgeted(*state.budget, document, *proc);
              if (!decoded)
                return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, decoded.error()});
              ContentLexer inner = new_content_lexer(*decoded, {});
              std::vector<ContentCover> outer = std::exchange(state.covers, {});
              // The glyph is walked in a plain state, since its covers are kept for later uses
              // under other matrices, clips and colours. What depends on the text being shown is
              // applied when the covers are placed below.
              auto walked =
                  walk_content_forms(state, inner, CoverGraphicsState{}, {},
                                     font->resources != nullptr ? *font->resources : resources,
                                     depth + 1, WalkLocation{true, 0, 0, {}});
              // Put back before the error check, as for a tiling cell, so the outer covers aren't
              // lost when the glyph fails.
              painted = std::exchange(state.covers, std::move(outer));
              if (!walked) return walked;
            }
            found = state.glyph_covers.emplace(*proc_id, std::move(painted)).first;
          }
          for (const ContentCover& c : found->second) {
            std::vector<Outline> pieces;
            // Plain rectangles go over to corners first, because the glyph matrix may turn them
            // and a turned box is no longer described by two corners.
            if (c.outlines.empty()) pieces.push_back(transformed(glyph, rect_outline(c.rect)));
            for (const Outline& o : c.outlines) pieces.push_back(transformed(glyph, o));
            // The cover is placed at the operator that shows the text, not at a spot in the
            // glyph's procedure, so it can be compared with other content by drawing order.
            std::vector<std::uint64_t> place = location.place;
            place.push_back(start);
            add_cover(graphics, std::move(pieces),
                      ContentCover{
                          Rect{}, {}, at.part, at.operation, c.colour, c.image, std::move(place)},
                      state.covers);
          }
        }
        // With first_char 32, code 65 takes widths[33]. Codes outside the table advance by no
        // width, though the spacings still count.
        const std::int64_t slot = static_cast<std::int64_t>(code) - font->first_char;
        const double width = slot >= 0 && static_cast<std::size_t>(slot) < font->widths.size()
                                 ? font->widths[static_cast<std::size_t>(slot)]
                                 : 0;
        // A width of 500 with a font matrix of 0.001 at size 12 is 6 units; with a character
        // spacing of 0.5 and scale 1 the next glyph starts 6.5 further on. Word spacing is added
        // for code 32 alone.
        const double advance = (width * font->font_matrix.a * graphics.font_size +
                                graphics.char_spacing + (code == 32 ? graphics.word_spacing : 0)) *
                               graphics.text_scale;
        text_matrix = concat_matrix(Matrix{1, 0, 0, 1, advance, 0}, text_matrix);
      }
    }
    return {};
  };
  std::uint64_t index = 0;
  while (auto op = read_content_operation(lexer)) {
    const std::uint64_t own_index = index++;
    // The count is in the shared state, so operators in forms, cells and glyphs add to the same
    // bound as the page's.
    if (++state.operation_count > walk_operator_bound) {
      return std::unexpected(WalkError{WalkErrorKind::OperatorBound, {}});
    }
    WalkLocation here = location;
    // Inside a form, part and operation stay those of the outer operator that led here, as the
    // caller passed them. At the top level each operator gets its own.
    if (!location.nested) {
      here.part = state.joined != nullptr ? content_part_index(state.joined->part_ends, op->start) : 0;
      here.operation = own_index;
    }
    const std::string& name = op->op;
    const auto& operands = op->operands;
    // A path of offsets from the outside in: a fill at 40 within a form drawn at 120 gets {120,
    // 40}. Such lists compare in drawing order one level at a time.
    const auto place_here = [&] {
      std::vector<std::uint64_t> place = location.place;
      place.push_back(op->start);
      return place;
    };
    if (name == "q") {
      saved.push_back(graphics);
    } else if (name == "Q") {
      // A Q without its q is ignored. The saved state includes the clip, so this is also how a
      // narrowed clip opens again.
      if (!saved.empty()) {
        graphics = saved.back();
        saved.pop_back();
      }
    } else if (name == "cm") {
      auto m = matrix_from_operands(operands);
      if (m && std::isfinite(m->a) && std::isfinite(m->b) && std::isfinite(m->c) &&
          std::isfinite(m->d) && std::isfinite(m->e) && std::isfinite(m->f)) {
        const Matrix next = concat_matrix(*m, graphics.ctm);
        // The path's points were mapped with the earlier matrix, so a change in the middle of a
        // path gives up on its shape. A cm that changes nothing leaves it usable.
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
          graphics.fill_unknown = false;
          graphics.fill_pattern.reset();
        }
      }
    } else if (name == "rg") {
      if (auto v = last_numbers<3>(operands)) {
        graphics.fill = {unit((*v)[0]), unit((*v)[1]), unit((*v)[2])};
        graphics.fill_unknown = false;
        graphics.fill_pattern.reset();
      }
    } else if (name == "k") {
      if (auto v = last_numbers<4>(operands)) {
        const double c = unit((*v)[0]), m = unit((*v)[1]), y = unit((*v)[2]), k = unit((*v)[3]);
        // Black scales down what each ink lets through: 0 1 1 0 gives {1,0,0}, red, and k = 1
        // gives {0,0,0} whatever the inks are.
        graphics.fill = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
        graphics.fill_unknown = false;
        graphics.fill_pattern.reset();
      }
    } else if (name == "cs" || name == "sc" || name == "scn") {
      // A colour the walk does not read; a pattern by its name.
      graphics.fill_unknown = true;
      graphics.fill_pattern.reset();
      if (name == "scn" && !operands.empty() && operands.back().as_name() != nullptr) {
        graphics.fill_pattern = operands.back().as_name()->bytes;
      }
    } else if (name == "Tr") {
      if (auto v = last_numbers<1>(operands))
        graphics.text_render = static_cast<int>(std::clamp((*v)[0], -1.0, 8.0));
    } else if (name == "BT") {
      text_clips = false;
      line_matrix = text_matrix = Matrix{};
      placed = true;
    } else if (name == "Tf") {
      if (operands.size() >= 2 && operands[0].as_name() != nullptr) {
        graphics.font = operands[0].as_name()->bytes;
        // The name alone is kept; show_text looks it up in the resources each time text is shown.
        graphics.font_size = number_of(operands[1]).value_or(0);
      }
    } else if (name == "Tc" || name == "Tw" || name == "Tz" || name == "TL" || name == "Ts") {
      if (auto v = last_numbers<1>(operands)) {
        const double n = (*v)[0];
        (name == "Tc"   ? graphics.char_spacing
         : name == "Tw" ? graphics.word_spacing
         : name == "Tz" ? graphics.text_scale
         : name == "TL" ? graphics.leading
                        : graphics.rise) = name == "Tz" ? n / 100 : n;
      }
    } else if (name == "Td" || name == "TD") {
      if (auto v = last_numbers<2>(operands)) {
        // TD also sets the leading, with the sign turned: `0 -14 TD` gives 14, and a T* after it
        // goes down by 14 again.
        if (name == "TD") graphics.leading = -(*v)[1];
        next_line((*v)[0], (*v)[1]);
      }
    } else if (name == "Tm") {
      if (auto m = matrix_from_operands(operands)) {
        line_matrix = text_matrix = *m;
        placed = true;
      }
    } else if (name == "T*") {
      next_line(0, -graphics.leading);
    } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
      // Modes 4 to 7 add the glyphs to the clip. This is just noted here, since the clip takes
      // effect at ET and not while the text object is still open.
      text_clips = text_clips || (graphics.text_render >= 4 && graphics.text_render <= 7);
      if (name == "\"") {
        // The operands are word spacing, character spacing and the string. last_numbers counts
        // from the end, so the string is cut off first to leave the two numbers last.
        if (auto v = operands.size() >= 3 ? last_numbers<2>(std::vector<CosObject>(
                                                operands.begin(), operands.end() - 1))
                                          : std::nullopt) {
          graphics.word_spacing = (*v)[0];
          graphics.char_spacing = (*v)[1];
        }
      }
      // Both quote operators go to the next line before showing, after any new spacings are set;
      // the other order would place the glyphs on the old line.
      if (name == "'" || name == "\"") next_line(0, -graphics.leading);
      if (!operands.empty()) {
        auto shown = show_text(operands.back(), here, op->start);
        if (!shown) return shown;
      }
    } else if (name == "ET") {
      // Glyphs shown to clip leave open only their own shapes, which the
      // walk does not trace: nothing it knows of is left open.
      if (std::exchange(text_clips, false)) narrow_clip(graphics, std::nullopt, false);
    } else if (name == "gs") {
      if (!operands.empty() && operands[0].as_name() != nullptr) {
        apply_ext_gstate(document, resources, operands[0].as_name()->bytes, graphics);
      }
    } else if (name == "re") {
      // A rectangle of no width or height adds nothing to the path. Negative sizes are allowed: x
      // = 10 with w = -4 spans 6 to 10.
      if (auto v = last_numbers<4>(operands); v && (*v)[2] != 0 && (*v)[3] != 0) {
        const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
        const Rect r = transform_rect(
            graphics.ctm, Rect{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)});
        // The shape starts afresh, but the box goes on growing over the earlier parts of the path,
        // since a clip taken from the path needs a box that holds every point.
        const std::optional<Rect> box = path.box;
        path = PathSummary{};
        path.box = box;
        extend_box(path, r);
        if (r.x1 - r.x0 > 0 && r.y1 - r.y0 > 0 && !flattens(graphics.ctm)) {
          path.kind = PathKind::Rectangle;
          path.rect = r;
          path.aligned = axis_aligned(graphics.ctm);
          path.points = {apply(graphics.ctm, {x, y}), apply(graphics.ctm, {x + w, y}),
                         apply(graphics.ctm, {x + w, y + h}), apply(graphics.ctm, {x, y + h})};
          path.count = 4;
        } else {
          path.kind = PathKind::Other;
        }
      }
    } else if (name == "m" || name == "l") {
      auto v = last_numbers<2>(operands);
      std::optional<Point> point;
      if (v) {
        const Point q = apply(graphics.ctm, {(*v)[0], (*v)[1]});
        // Points that overflow when mapped are dropped, and the lack of a point below turns the
        // path into Other, so infinities never get into its corners or box.
        if (std::isfinite(q.x) && std::isfinite(q.y)) point = q;
      }
      if (point) extend_box(path, Rect{point->x, point->y, point->x, point->y});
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
      // along the axes, or a convex polygon whose outline is kept.
      const bool aligned = (path.kind == PathKind::Rectangle && path.aligned) ||
                           (path.kind == PathKind::Polygon && polygon_rectangle(path).has_value());
      std::optional<Outline> outline;
      if (!aligned && (path.kind == PathKind::Rectangle || path.kind == PathKind::Polygon)) {
        outline = convex_outline(path_corners(path));
      }
      clip_pending = PendingClip{path.box, aligned || outline.has_value(), std::move(outline)};
      path.kind = PathKind::Other;
    } else if (name == "c" || name == "v" || name == "y") {
      // The control points hold the curve.
      const auto& m = graphics.ctm;
      // Takes up to three pairs: c has three, v and y two. A Bezier curve stays within its control
      // points, so the box is never too small, though it may be larger than the curve.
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
      // The path itself gives no cover here, as strokes aren't taken for one. The clip set by W
      // takes effect now, once the path is used up.
      if (clip_pending)
        narrow_clip(graphics, clip_pending->region, clip_pending->exact, clip_pending->outline);
      clip_pending.reset();
    } else if (name == "f" || name == "F" || name == "f*" || name == "B" || name == "B*" ||
               name == "b" || name == "b*") {
      // Copied and cleared at once, so that each way out of this branch leaves the next operator
      // with a fresh path.
      const PathSummary taken = path;
      path = PathSummary{};
      const std::optional<PendingClip> clips = std::exchange(clip_pending, std::nullopt);
      std::optional<Rect> r;
      std::optional<Outline> shape;
      // Exact boxes are tried first and corners second. A path that is neither yields no cover,
      // and its clip, if any, is still applied at the end.
      if (taken.kind == PathKind::Rectangle && taken.aligned) r = taken.rect;
      if (taken.kind == PathKind::Polygon) r = polygon_rectangle(taken);
      if (!r && (taken.kind == PathKind::Rectangle || taken.kind == PathKind::Polygon)) {
        shape = convex_outline(path_corners(taken));
      }
      const std::optional<std::array<double, 3>> colour =
          graphics.fill_unknown ? std::nullopt : std::optional(graphics.fill);
      if ((r || shape) && hidden == 0 && fill_hides(graphics, colour)) {
        ContentCover cover{Rect{},        {},    here.part,   here.operation,
                           graphics.fill, false, place_here()};
        const Outline painted = shape ? *shape : rect_outline(*r);
        // An expected, because reading the cell may run into the limits or fail to decode, which
        // ends the walk. Without a pattern the plain colour paints the whole shape.
        auto tiles = graphics.fill_pattern
                         ? tiles_fill_plane(state, resources, *graphics.fill_pattern, depth)
                         : std::expected<bool, WalkError>(false);
        if (!tiles) return std::unexpected(tiles.error());
        if (!graphics.fill_pattern || *tiles) {
          add_cover(graphics, painted, std::move(cover), state.covers);
        } else if (auto by_pattern =
                       pattern_painting(document, *state.budget, resources, *graphics.fill_pattern,
                                        graphics.pattern_base, painted)) {
          add_cover(graphics, std::move(*by_pattern), std::move(cover), state.covers);
        }
      }
      // Done after the cover is added: the clip given with this path holds for what comes next,
      // and the fill is painted under the old one.
      if (clips) narrow_clip(graphics, clips->region, clips->exact, clips->outline);
    } else if (name == "BMC") {
      // Pushed although it hides nothing, so that its EMC closes this mark and not one further
      // out.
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
      // An EMC without an opening mark is ignored, and `hidden` can't drop below zero.
      if (!marks.empty()) {
        if (marks.back()) --hidden;
        marks.pop_back();
      }
    } else if (name == "sh") {
      // A shading paints what it reaches of what the clip leaves open, of
      // the whole page without a clip.
      const std::optional<Rect> open = graphics.clip ? graphics.clip : state.page_box;
      // The clip has to be exact here because its area is itself the painted shape: a box drawn
      // round a curved clip would claim corners that stay unpainted.
      if (hidden == 0 && fill_hides(graphics, std::nullopt) && open &&
          (!graphics.clip || graphics.clip_exact) && !operands.empty() &&
          operands[0].as_name() != nullptr) {
        SharedObject table_holder;
        const CosDictionary* table = sub_dictionary(document, resources, "Shading", table_holder);
        const CosObject* entry =
            table != nullptr ? table->get(operands[0].as_name()->bytes) : nullptr;
        Outline region = rect_outline(*open);
        if (graphics.clip_outline)
          region = clip_to_outline(std::move(region), *graphics.clip_outline);
        if (auto painted =
                entry != nullptr
                    ? shading_painting(document, *state.budget,
                                       pdf::resolve_object(document, *entry), graphics.ctm, region)
                    : std::nullopt) {
          add_cover(
              graphics, std::move(*painted),
              ContentCover{Rect{}, {}, here.part, here.operation, {0, 0, 0}, false, place_here()},
              state.covers);
        }
      }
    } else if (name == "Do") {
      path = PathSummary{};
      // Hidden content is skipped whole and not walked, so a form that isn't shown uses none of
      // the budget.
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
      // A subtype that fails to load ends the walk with an error, whereas one that is missing or
      // unknown just means the object is passed over.
      if (!subtype) return std::unexpected(WalkError{WalkErrorKind::ObjectLayer, subtype.error()});
      if (const CosObject* oc = form->dict.get("OC");
          oc != nullptr && membership_hides(state, resources, *oc)) {
        continue;
      }
      if (*subtype == "Image") {
        // An opaque picture covers what was drawn before it under its whole
        // box; one with a mask, or a stencil, shows through.
        bool see_through = !fill_hides(graphics, std::nullopt);
        for (std::string_view key : {"SMask", "Mask", "ImageMask", "SMaskInData"}) {
          if (const CosObject* v = form->dict.get(key)) {
            SharedObject r = pdf::resolve_object(document, *v);
            // An entry that resolves to null, false or 0 says there is no mask, so it leaves the
            // picture opaque; any other value counts as see-through.
            see_through = see_through || !(r->is_null() || (r->as_boolean() != nullptr && !*r->as_boolean()) ||
                                           (r->as_integer() != nullptr && *r->as_integer() == 0));
          }
        }
        if (!see_through && !flattens(graphics.ctm)) {
          add_cover(
              graphics, transformed(graphics.ctm, rect_outline(Rect{0, 0, 1, 1})),
              ContentCover{Rect{}, {}, here.part, here.operation, {0, 0, 0}, true, place_here()},
              state.covers);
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

// Walks a page's content from a fresh state and returns its covers in the order they were painted.
// The first part that fails to decode fails the whole page, so covers from half a page aren't
// handed out as if complete.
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
  // Parts are joined because an operator's operands and the graphics state may run across them.
  // `joined` is read through pointers by the state and has to live until the walk is done.
  const JoinedContent joined = join_content_parts(parts);
  WalkState state;
  state.document = &document;
  state.joined = &joined;
  state.budget = &budget;
  const CosObject* crop = page.get("CropBox");
  // The crop box is preferred and the media box stands in when there is none. It serves as the
  // open area for shadings drawn without a clip.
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

// Walks one appearance stream under `onto`, the matrix that places it. The caller's state is
// reused, so the operator count, hidden groups and glyph cache carry over between calls, while the
// covers are cleared at the start. It needs document and budget set beforehand.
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

// Simply adds the overlaps, so where the rectangles overlap each other the shared area counts more
// than once.
double overlap_area_sum(const std::vector<Rect>& rects, const Rect& r) {
  double sum = 0;
  for (const auto& each : rects) sum += overlap(each, r);
  return sum;
}

// How much of `box` a cover paints. Without outlines that is the whole overlap with its rect; with
// one, the outline cut to the overlap; with several, an estimate that errs on the low side.
double covered_area(const Rect& box, const Rect& cover, std::span<const Outline> outlines) {
  const double within = overlap(box, cover);
  if (!(within > 0) || outlines.empty()) return within;
  const Rect both{std::max(box.x0, cover.x0), std::max(box.y0, cover.y0),
                  std::min(box.x1, cover.x1), std::min(box.y1, cover.y1)};
  double best = 0;
  for (const Outline& outline : outlines)
    best = std::max(best, outline_area(clip_to_rect(outline, both)));
  if (outlines.size() == 1) return best;
  // Painted by several, which may overlap: the cells of a grid over the
  // box that lie wholly within one of them.
  constexpr int cells = 16;
  const double w = (both.x1 - both.x0) / cells;
  const double h = (both.y1 - both.y0) / cells;
  int held = 0;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const Point corners[4] = {{both.x0 + i * w, both.y0 + j * h},
                                {both.x0 + (i + 1) * w, both.y0 + j * h},
                                {both.x0 + (i + 1) * w, both.y0 + (j + 1) * h},
                                {both.x0 + i * w, both.y0 + (j + 1) * h}};
      const bool in = std::any_of(outlines.begin(), outlines.end(), [&](const Outline& o) {
        // A convex shape that holds all four corners holds the whole cell, so testing the corners
        // is enough.
        return std::all_of(std::begin(corners), std::end(corners),
                           [&](const Point& p) { return inside_convex(o, p); });
      });
      held += in ? 1 : 0;
    }
  }
  return std::max(best, held * w * h);
}

// Decides in steps: one glyph half covered is enough; then the share of all glyph bands; then the
// band of the whole line, with at least one glyph touched. The thresholds apply to the middle
// bands, not to the full boxes.
bool cover_hides_text(const Rect& cover, const CoverTextLine& line,
                      std::span<const Outline> outlines) {
  // These two take the place of the file's functions of the same name, so that the outlines count
  // and not just the cover's box.
  const auto overlap = [&](const Rect& box, const Rect& r) {
    return covered_area(box, r, outlines);
  };
  const auto overlap_area_sum = [&](const std::vector<Rect>& rects, const Rect& r) {
    double sum = 0;
    for (const Rect& each : rects) sum += overlap(each, r);
    return sum;
  };
  // A glyph box reaches from the descender to the ascender; the letters'
  // ink lies in its middle band. A figure drawn right above or below a
  // line overlaps the empty part of its boxes and hides nothing.
  const auto band = [](const Rect& r) {
    const double h = r.y1 - r.y0;
    // A box from 0 to 10 has its band from 2.5 to 6.5. A cover from 7 upward therefore overlaps
    // the box but not the band.
    return Rect{r.x0, r.y0 + 0.25 * h, r.x1, r.y0 + 0.65 * h};
  };
  std::vector<Rect> bands;
  bands.reserve(line.glyph_boxes.size());
  for (const auto& box : line.glyph_boxes) bands.push_back(band(box));
  // Stays empty when the glyph boxes have no area to measure, which isn't the same as a low share:
  // the line's own box then decides.
  std::optional<bool> ratio_low;
  if (!bands.empty()) {
    double total = 0;
    for (const auto& box : bands) {
      const double a = area(box);
      if (a > 0 && overlap(box, cover) >= 0.5 * a) return true;
      total += a;
    }
    // Catches covers spread thin over the line: if every glyph is 45 percent covered, none reaches
    // a half, yet the share of 0.45 isn't low and the line counts as hidden.
    if (total > 0) ratio_low = overlap_area_sum(bands, cover) / total < 0.4;
  }
  const Rect line_band = band(line.bbox);
  const double b = area(line_band);
  if (b > 0) {
    if (ratio_low && !*ratio_low) return true;
    if (overlap_area_sum({line_band}, cover) / b < 0.4) return false;
    if (bands.empty()) return true;
    // The line's box may include gaps between words. A cover lying in such a gap could reach 40
    // percent of the line without touching a letter, so one glyph has to be met.
    return std::any_of(bands.begin(), bands.end(), [&](const Rect& box) { return overlap(box, cover) > 0; });
  }
  // With a line box of no height or width the glyphs have the last word, and without any measure
  // the answer is no.
  return ratio_low && !*ratio_low;
}

// Appends the text of the spans a cover touches. When the line has no spans or a single one, or no
// glyph box is hit, the whole line's text is given, since nothing narrower is known.
void covered_text(const Rect& cover, const CoverTextLine& line, std::string& out,
                  std::span<const Outline> outlines) {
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
    // box_end is the running end of the span's glyph boxes, so each span starts where the last one
    // ended: ends of 3 and 7 give the second span boxes 3 to 6. It has to move on before blank
    // spans are skipped, or the next span would get their boxes too.
    box_start = span.box_end;
    if (trimmed(span.text).empty()) continue;
    bool hit = false;
    // Ends that run backwards or past the boxes leave the span unhit, which keeps the index below
    // within glyph_boxes.
    if (from <= span.box_end && span.box_end <= line.glyph_boxes.size()) {
      for (std::size_t k = from; k < span.box_end; ++k) {
        if (covered_area(line.glyph_boxes[k], cover, outlines) > 0) {
          hit = true;
          break;
        }
      }
    }
    if (!hit) continue;
    // A space goes in where a span was passed over or one is marked as preceded by a space, unless
    // either side already has white space. Spans "a", " ", "b" with both letters hit give "a b",
    // as the blank one was skipped.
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

// Each entry costs its bytes plus a fixed 72, so many empty entries use up the budget too; a text
// of 28 bytes costs 100. Nothing is returned once the limit is passed, while an entry without text
// within the limit comes back as an empty string.
std::optional<std::string> charge_report_budget(ReportBudget& budget,
                                                const std::optional<std::string>& text) {
  const std::uint64_t cost = (text ? text->size() : 0) + 72;
  std::uint64_t used = 0;
  // On overflow the total sticks at the largest value and doesn't wrap round to a small one, which
  // would open the budget again. The cost is charged even when the entry is refused, so the
  // entries after it are refused as well.
  if (__builtin_add_overflow(budget.used, cost, &used)) used = UINT64_MAX;
  budget.used = used;
  if (budget.used > budget.limit) return std::nullopt;
  return text.value_or(std::string());
}

// The relative luminance of an sRGB colour: each channel is made linear, then weighted. The
// weights add up to 1, so white gives 1 and black 0; a channel at 0.5 counts for about 0.214, not
// a half.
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
  // The length of the array picks the colour space: four for CMYK, three for RGB, one for grey.
  // Other lengths give nothing, the empty array included, which stands for no fill.
  if (v.size() == 4) {
    const double c = unit(v[0]), m = unit(v[1]), y = unit(v[2]), k = unit(v[3]);
    return std::array<double, 3>{(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  }
  if (v.size() == 3) return std::array<double, 3>{unit(v[0]), unit(v[1]), unit(v[2])};
  if (v.size() == 1) return std::array<double, 3>{v[0], v[0], v[0]};
  return std::nullopt;
}

// Tells two cases apart: a reference that fails to load is an error, while a missing subtype or
// one that isn't a name is an empty result. The walk stops on the first and passes over the
// second.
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

// Follows a reference and takes integers alone, so a type or count written as 2.0 gives nothing. A
// null pointer is allowed, which lets callers pass the result of a dictionary's get() straight in.
std::optional<std::int64_t> resolve_as_integer(const CosObject* object,
                                               const pdf::CosDocument& document) {
  if (object == nullptr) return std::nullopt;
  SharedObject held = pdf::resolve_object(document, *object);
  if (const auto* i = held->as_integer()) return *i;
  return std::nullopt;
}

// number_of for a held object, with an empty holder giving nothing and not being dereferenced.
std::optional<double> shared_number(const SharedObject& object) {
  if (!object) return std::nullopt;
  return number_of(*object);
}

}  // namespace varnosta::content
