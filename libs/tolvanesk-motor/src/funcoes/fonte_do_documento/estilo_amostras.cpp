/*
 * Turns the images of each character into one averaged, traced outline. averaged_glyph_shapes
 * groups the samples, resamples them onto a common canvas aligned at the left ink edge and the
 * baseline, and averages those that resemble each other. template_level picks the threshold for
 * that mean image, template_loops follows the iso-line at it, and the tracer turns the loops into
 * contours in font units. A character that fails a check on the way is left out of the table. The
 * contour counters serve the last check, which compares dots and holes with the reference.
 */
#include "funcoes/correlacao.hpp"
#include "funcoes/fonte_do_documento/contorno.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace tolvanesk::motor {

// The pointer leads into `glyphs`, so removing or adding entries can invalidate it.
const TracedGlyph* TracedTable::find(char32_t ch) const {
  for (const TracedGlyph& g : glyphs)
    if (g.code == static_cast<std::uint32_t>(ch)) return &g;
  return nullptr;
}

void TracedTable::remove(char32_t ch) {
  std::erase_if(glyphs, [ch](const TracedGlyph& g) { return g.code == static_cast<std::uint32_t>(ch); });
}

std::optional<std::vector<GlyphContour>> reference_outline(const ReferenceFont* reference, char32_t ch) {
  if (reference == nullptr) return std::nullopt;
  auto outline = reference->glyph_outline(ch);
  if (!outline) return std::nullopt;
  return scale_outline(std::move(*outline), 1000, 1000);
}

std::vector<GlyphContour> shift_outline(std::vector<GlyphContour> outline, double dx, double dy) {
  for (auto& contour : outline)
    for (auto& p : contour) {
      p.x += dx;
      p.y += dy;
    }
  return outline;
}

namespace {

// The modulo closes each contour from its last point to its first. `largest` keeps its sign,
// because the callers compare winding directions by it: an O may give 90000 and -40000. An empty
// contour yields area 0.
std::vector<double> signed_contour_areas(std::span<const GlyphContour> outline, double& largest) {
  std::vector<double> areas;
  largest = 0;
  for (const GlyphContour& c : outline) {
    double sum = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
      const OutlinePoint& p = c[k];
      const OutlinePoint& q = c[(k + 1) % c.size()];
      sum += p.x * q.y - p.y * q.x;
    }
    const double area = 0.5 * sum;
    if (std::fabs(area) > std::fabs(largest)) largest = area;
    areas.push_back(area);
  }
  return areas;
}

}  // namespace

std::size_t count_outer_contours(std::span<const GlyphContour> outline) {
  double largest = 0;
  const auto areas = signed_contour_areas(outline, largest);
  return static_cast<std::size_t>(std::count_if(areas.begin(), areas.end(), [&](double a) {
    return a != 0 && std::signbit(a) == std::signbit(largest);
  }));
}

// Holes wind against the largest contour, so an O with areas 90000 and -40000 has one outer
// contour and one hole. Contours of zero area count as neither, while a NaN area counts as a hole
// here.
std::size_t count_hole_contours(std::span<const GlyphContour> outline) {
  double largest = 0;
  const auto areas = signed_contour_areas(outline, largest);
  return static_cast<std::size_t>(std::count_if(areas.begin(), areas.end(), [&](double a) {
    return std::isnan(a) || (a != 0 && std::signbit(a) != std::signbit(largest));
  }));
}

double template_level(const Template& canvas) {
  const std::size_t n = canvas.values.size();
  if (n == 0) return 0.3;
  double sum = 0;
  for (const float v : canvas.values) sum += v;
  std::vector<float> sorted = canvas.values;
  std::stable_sort(sorted.begin(), sorted.end(), std::greater<>());
  // The coverage sum is the ink area in pixels, and the value at that rank splits off about as
  // many pixels. Values 1, 1, 0.8, 0.2, 0 sum to 3, rank 3 holds 0.2, and the clamp lifts it to
  // 0.3, which leaves three pixels inside.
  double k = round_half_up(sum);
  if (!(k >= 0)) k = 0;
  if (k > static_cast<double>(n - 1)) k = static_cast<double>(n - 1);
  const double level = sorted[static_cast<std::size_t>(k)];
  if (std::isnan(level)) return level;
  return std::clamp(level, 0.3, 0.6);
}

namespace {

enum Edge : int { top, right, bottom, left };
enum Corner : int { tl, tr, br, bl };

struct Segment {
  Edge a, b;
  Corner inside;
};

// Both tables are indexed by the enum values above, in cell units with y down, so their rows must
// keep the order of Edge and Corner.
constexpr double edge_mid[4][2] = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}};
constexpr double corner_at[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

// Marching squares over cells whose corners are pixel centres. The walk starts one pixel outside
// the canvas, where coverage reads as 0, so ink touching the border still gets a closed loop at a
// positive level. A NaN level puts no corner inside and gives no loops.
std::vector<std::vector<CanvasPoint>> template_loops(const Template& canvas, double level) {
  const std::int64_t w = canvas.width, h = canvas.height;
  auto value = [&](std::int64_t x, std::int64_t y) -> double {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return canvas.values[static_cast<std::size_t>(y * w + x)];
  };
  const std::int64_t stride = w + 2;
  const auto edges = static_cast<std::size_t>(2 * stride * (h + 2));
  // Crossing points by grid edge: horizontal edges even, vertical ones odd.
  auto edge_id = [&](std::int64_t x, std::int64_t y, bool vertical) {
    // Neighbouring cells compute the same id for the edge they share, which is what links their
    // segments. With w = 3 the stride is 5, and pixel (0, 0) owns edge 12 to its right and 13
    // below.
    return static_cast<std::size_t>(2 * ((y + 1) * stride + (x + 1)) + (vertical ? 1 : 0));
  };
  std::vector<std::int64_t> next(edges, -1);
  std::vector<CanvasPoint> position(edges);
  std::vector<std::size_t> starts;
  auto crossing = [&](std::int64_t px, std::int64_t py, bool vertical) {
    const std::int64_t qx = vertical ? px : px + 1;
    const std::int64_t qy = vertical ? py + 1 : py;
    const double a = value(px, py), b = value(qx, qy);
    // Linear interpolation between two pixel centres: with 0.2, 0.6 and level 0.3, t is 0.25, and
    // the added 0.5 puts the crossing at px + 0.75.
    const double t = a != b ? (level - a) / (b - a) : 0.5;
    return CanvasPoint{static_cast<double>(px) + t * static_cast<double>(qx - px) + 0.5,
                       static_cast<double>(py) + t * static_cast<double>(qy - py) + 0.5};
  };
  for (std::int64_t y = -1; y < h; ++y)
    for (std::int64_t x = -1; x < w; ++x) {
      const double vtl = value(x, y), vtr = value(x + 1, y), vbr = value(x + 1, y + 1), vbl = value(x, y + 1);
      const int c = 8 * (vtl >= level) + 4 * (vtr >= level) + 2 * (vbr >= level) + (vbl >= level);
      if (c == 0 || c == 15) continue;
      // Only the two diagonal cases, 5 and 10, need this. With 0.9 on the inked corners, 0.2 on
      // the others and level 0.5, the mean 0.55 joins the ink through the centre; with 0 on the
      // others the mean 0.45 keeps two separate corners.
      const bool joined = (vtl + vtr + vbr + vbl) / 4 >= level;
      Segment segs[2];
      int count = 1;
      switch (c) {
        case 1: segs[0] = {left, bottom, bl}; break;
        case 2: segs[0] = {right, bottom, br}; break;
        case 3: segs[0] = {left, right, bl}; break;
        case 4: segs[0] = {top, right, tr}; break;
        case 5:
          count = 2;
          if (joined) {
            segs[0] = {top, left, tr};
            segs[1] = {right, bottom, tr};
          } else {
            segs[0] = {top, right, tr};
            segs[1] = {left, bottom, bl};
          }
          break;
        case 6: segs[0] = {top, bottom, tr}; break;
        case 7: segs[0] = {top, left, tr}; break;
        case 8: segs[0] = {top, left, tl}; break;
        case 9: segs[0] = {top, bottom, tl}; break;
        case 10:
          count = 2;
          if (joined) {
            segs[0] = {top, right, tl};
            segs[1] = {left, bottom, tl};
          } else {
            segs[0] = {top, left, tl};
            segs[1] = {right, bottom, br};
          }
          break;
        case 11: segs[0] = {top, right, tl}; break;
        case 12: segs[0] = {left, right, tl}; break;
        case 13: segs[0] = {right, bottom, tl}; break;
        default: segs[0] = {left, bottom, tr}; break;  // 14
      }
      auto edge_point = [&](Edge e) -> std::size_t {
        std::size_t id = 0;
        switch (e) {
          case top: id = edge_id(x, y, false); position[id] = crossing(x, y, false); break;
          case right: id = edge_id(x + 1, y, true); position[id] = crossing(x + 1, y, true); break;
          case bottom: id = edge_id(x, y + 1, false); position[id] = crossing(x, y + 1, false); break;
          case left: id = edge_id(x, y, true); position[id] = crossing(x, y, true); break;
        }
        return id;
      };
      for (int s = 0; s < count; ++s) {
        const Segment& g = segs[s];
        const double ax = edge_mid[g.a][0], ay = edge_mid[g.a][1];
        const double bx = edge_mid[g.b][0], by = edge_mid[g.b][1];
        const double cx = corner_at[g.inside][0], cy = corner_at[g.inside][1];
        // A positive cross product means the inked corner lies right of the way from a to b. Case
        // 8, top to left with ink at the top left, gives 0.25 and runs forward. One direction rule
        // for all cells lets the segments chain into loops.
        const bool forward = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0;
        const std::size_t pa = edge_point(g.a), pb = edge_point(g.b);
        const std::size_t from = forward ? pa : pb;
        const std::size_t to = forward ? pb : pa;
        if (next[from] < 0) starts.push_back(from);
        next[from] = static_cast<std::int64_t>(to);
      }
    }
  std::vector<std::vector<CanvasPoint>> loops;
  std::vector<bool> visited(edges, false);
  for (const std::size_t s : starts) {
    if (visited[s]) continue;
    std::vector<CanvasPoint> loop;
    std::int64_t at = static_cast<std::int64_t>(s);
    // The walk ends at an edge already visited, as when it comes back to its start. Fewer than
    // three points enclose no area and are dropped.
    while (at >= 0 && !visited[static_cast<std::size_t>(at)]) {
      visited[static_cast<std::size_t>(at)] = true;
      loop.push_back(position[static_cast<std::size_t>(at)]);
      at = next[static_cast<std::size_t>(at)];
    }
    if (loop.size() >= 3) loops.push_back(std::move(loop));
  }
  return loops;
}

namespace {

// `which` must not be empty, as its size is the divisor. Both calls keep to this: a group has at
// least one sample, and the alike ones make up at least half of three or more.
std::vector<float> mean_image(const std::vector<std::vector<float>>& canvases, std::span<const std::size_t> which,
                              std::size_t cells) {
  std::vector<double> sum(cells, 0);
  for (const std::size_t i : which)
    for (std::size_t p = 0; p < cells; ++p) sum[p] += canvases[i][p];
  std::vector<float> out(cells);
  for (std::size_t p = 0; p < cells; ++p) out[p] = static_cast<float>(sum[p] / static_cast<double>(which.size()));
  return out;
}

// Catches an i or j whose dot has merged with the stem and a round character whose counter has
// filled in. Extra contours pass, and so does everything when the reference lacks the character.
bool shape_check_passes(char32_t ch, std::span<const GlyphContour> traced, const ReferenceFont* reference) {
  const bool dotted = ch == U'i' || ch == U'j';
  const bool counter = std::u32string_view(U"OoQD0").find(ch) != std::u32string_view::npos;
  if (!dotted && !counter) return true;
  const auto ref = reference_outline(reference, ch);
  if (!ref) return true;
  if (dotted && count_outer_contours(traced) < count_outer_contours(*ref)) return false;
  if (counter && count_hole_contours(traced) < count_hole_contours(*ref)) return false;
  return true;
}

}  // namespace

TracedTable averaged_glyph_shapes(std::span<const GlyphRaster> rasters, const ReferenceFont* reference) {
  TracedTable table;
  if (rasters.empty()) return table;
  std::vector<double> sizes;
  for (const GlyphRaster& g : rasters) sizes.push_back(g.px_per_em);
  const double m = median(sizes);
  // Canvas lengths below are in pixels at the median size m. At m = 40 a pixel is 25 units and the
  // smallest area is 4.8 square pixels; the 0.6 takes over below about m = 14.
  const double units = 1000 / m;
  const double min_area = std::fmax(0.003 * m * m, 0.6);

  // Groups in order of first appearance.
  std::vector<std::uint32_t> order;
  U32Map<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < rasters.size(); ++i) {
    auto [it, fresh] = groups.try_emplace(rasters[i].character);
    if (fresh) order.push_back(rasters[i].character);
    it->second.push_back(i);
  }
  for (const std::uint32_t code : order) {
    const std::vector<std::size_t>& members = groups.at(code);
    table.samples[code] = members.size();
    // 1. The samples nearest the median width, at most 24.
    std::vector<double> widths;
    for (const std::size_t i : members)
      widths.push_back((rasters[i].ink_right - rasters[i].ink_left) / rasters[i].px_per_em);
    const double typical = median(widths);
    std::vector<std::size_t> by_distance(members.size());
    std::iota(by_distance.begin(), by_distance.end(), 0);
    std::stable_sort(by_distance.begin(), by_distance.end(), [&](std::size_t a, std::size_t b) {
      return std::fabs(widths[a] - typical) < std::fabs(widths[b] - typical);
    });
    if (by_distance.size() > 24) by_distance.resize(24);
    std::vector<const GlyphRaster*> kept;
    for (const std::size_t k : by_distance) kept.push_back(&rasters[members[k]]);
    const std::size_t n = kept.size();

    // 2. The common canvas.
    double widest = -INFINITY, highest = INFINITY, lowest = -INFINITY;
    for (const GlyphRaster* g : kept) {
      const double s = g->px_per_em / m;
      widest = std::fmax(widest, (g->ink_right - g->ink_left) / s);
      highest = std::fmin(highest, (static_cast<double>(g->top) - g->baseline_y) / s);
      lowest = std::fmax(lowest, (static_cast<double>(g->top + g->height) - g->baseline_y) / s);
    }
    // Row 0 lies at t_offset from the baseline, at least two rows above the highest ink. Ink from
    // -20.4 to 0.3 gives t_offset -23 and 27 rows, and a widest ink of 15.2 gives 23 columns.
    const double t_offset = std::floor(highest) - 2;
    const double hd = std::ceil(lowest) + 2 - t_offset + 1;
    const double wd = 1 + std::ceil(widest) + 3 + 3;
    // The negated tests reject NaN as well, which must not reach the integer casts.
    if (!(hd >= 1) || !(wd >= 1) || hd * wd > 250000) continue;
    const auto w = static_cast<std::int64_t>(wd);
    const auto h = static_cast<std::int64_t>(hd);
    const auto cells = static_cast<std::size_t>(w * h);

    // 3. Each sample resampled onto it.
    std::vector<std::vector<float>> canvases(n, std::vector<float>(cells));
    for (std::size_t i = 0; i < n; ++i) {
      const GlyphRaster& g = *kept[i];
      const double s = g.px_per_em / m;
      for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) {
          // Maps each canvas pixel centre back into the sample. Column 3 falls on ink_left, so the
          // left ink edges of all samples line up; the -3 given to TracingContext states the same
          // margin and has to change with it.
          const double x = (static_cast<double>(c) - 3 + 0.5) * s + g.ink_left - 0.5;
          const double y = (static_cast<double>(r) + t_offset + 0.5) * s + g.baseline_y - 0.5;
          const double fx0 = std::floor(x), fy0 = std::floor(y);
          const double fx = x - fx0, fy = y - fy0;
          const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
          const double v = (1 - fx) * (1 - fy) * glyph_coverage_at(g, x0, y0) +
                           fx * (1 - fy) * glyph_coverage_at(g, x0 + 1, y0) +
                           (1 - fx) * fy * glyph_coverage_at(g, x0, y0 + 1) + fx * fy * glyph_coverage_at(g, x0 + 1, y0 + 1);
          canvases[i][static_cast<std::size_t>(r * w + c)] = static_cast<float>(v);
        }
    }
    // 4, 5. The template, without the samples unlike it.
    std::vector<std::size_t> chosen(n);
    std::iota(chosen.begin(), chosen.end(), 0);
    Template canvas{mean_image(canvases, chosen, cells), w, h};
    if (n >= 3) {
      std::vector<double> r(n);
      for (std::size_t i = 0; i < n; ++i) r[i] = pearson_correlation(canvases[i], canvas.values);
      // A median of 0.95 sets the bar at 0.80, one of 0.70 at the floor of 0.6. With fewer than
      // half the samples reaching it the images do not agree on a shape, and the character is
      // dropped.
      const double threshold = std::fmax(median(r) - 0.15, 0.6);
      std::vector<std::size_t> alike;
      for (std::size_t i = 0; i < n; ++i)
        if (r[i] >= threshold) alike.push_back(i);
      if (static_cast<double>(alike.size()) < 0.5 * static_cast<double>(n)) continue;
      chosen = std::move(alike);
      canvas.values = mean_image(canvases, chosen, cells);
    }
    // 6. The ink width.
    std::vector<double> inks;
    // Taken from the measured ink edges, not the outline: 18 pixels at m = 40 make 450 units.
    for (const std::size_t i : chosen) inks.push_back((kept[i]->ink_right - kept[i]->ink_left) / (kept[i]->px_per_em / m));
    const double ink_width = median(inks) * units;

    // 7 to 10. Iso level, loops, outline.
    const double level = template_level(canvas);
    const auto loops = template_loops(canvas, level);
    TracingContext context{loops, 0, min_area, m, -3, t_offset, units};
    std::vector<GlyphContour> outline;
    while (auto traced = trace_glyph_outline(context)) {
      GlyphContour contour;
      for (const TracedPoint& p : *traced) contour.push_back({p.x, p.y, p.corner});
      outline.push_back(std::move(contour));
    }
    // 11. Extent.
    const GlyphBounds box = glyph_bounds(outline);
    if (!box.has_points) continue;
    // 12. Shape checks.
    if (!shape_check_passes(static_cast<char32_t>(code), outline, reference)) continue;
    // 13. The entry.
    TracedGlyph entry{code, std::move(outline), ink_width, box.y_max, box.y_min};
    bool replaced = false;
    for (TracedGlyph& g : table.glyphs)
      if (g.code == code) {
        g = entry;
        replaced = true;
      }
    if (!replaced) table.glyphs.push_back(std::move(entry));
  }
  return table;
}

}  // namespace tolvanesk::motor
