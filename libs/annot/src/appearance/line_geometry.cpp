/*
 * Works out where the strokes, leader lines, end points and caption of a line annotation go, in
 * the coordinates of its L entry. The line is first shifted sideways by the leader length, then
 * the caption is placed relative to the shifted line, and the line is split or a connecting
 * segment added to suit. A line without length, or a result holding a non-finite number, falls
 * back to the plain segment from L with no leaders and no caption.
 */
#include "annot/line_geometry.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_text.hpp"
#include "annot/rich_text.hpp"
#include "entry_numbers.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

constexpr double max_leader = 14400;
constexpr double caption_size = 10;

// A number entry (Integer or Real), clamped; any other value is absent.
std::optional<double> clamped_number(const pdf::CosDictionary& dict, std::string_view key) {
  return entry_numbers::finite_entry(dict, key, -max_leader, max_leader);
}

// Finite inputs can still overflow when multiplied and added, so the finished result is checked
// rather than each step.
bool finite(const LineGeometry& g) {
  auto ok = [](const Segment& s) {
    return std::all_of(s.begin(), s.end(), [](double v) { return std::isfinite(v); });
  };
  if (g.caption_leader && !ok(*g.caption_leader)) return false;
  for (const Segment& s : g.line_segments) {
    if (!ok(s)) return false;
  }
  for (const Segment& s : g.leader_segments) {
    if (!ok(s)) return false;
  }
  for (const Point& p : g.ends) {
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) return false;
  }
  if (g.caption) {
    for (double v : g.caption->matrix) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

}  // namespace

LineGeometry line_geometry(const pdf::CosDictionary& line, const std::array<double, 4>& l,
                           double width) {
  const Point p1{l[0], l[1]};
  const Point p2{l[2], l[3]};
  LineGeometry fallback;
  fallback.line_segments.push_back({l[0], l[1], l[2], l[3]});
  fallback.ends = {p1, p2};
  const double dx = l[2] - l[0];
  const double dy = l[3] - l[1];
  const double len = std::hypot(dx, dy);
  // The negated comparison also sends a NaN length to the fallback, so the divisions by len below
  // are well defined.
  if (!(len > 0) || !std::isfinite(len)) return fallback;

  const double ux = dx / len;
  const double uy = dy / len;
  LineGeometry g;
  Point a = p1;
  Point b = p2;
  const double ll = clamped_number(line, "LL").value_or(0);
  if (ll != 0) {
    const double s = ll > 0 ? 1 : -1;
    // The unit normal points to the left of the line's direction for a positive LL and to the
    // right for a negative one. For a line from (0, 0) to (100, 0) with LL 20 and no LLO, both
    // ends move up to y = 20; with LL -20 they move down to y = -20.
    const double nx = -s * uy;
    const double ny = s * ux;
    const double llo = std::max(clamped_number(line, "LLO").value_or(0), 0.0);
    const double lle = std::max(clamped_number(line, "LLE").value_or(0), 0.0);
    const double o = std::abs(ll) + llo;
    a = {p1.first + o * nx, p1.second + o * ny};
    b = {p2.first + o * nx, p2.second + o * ny};
    // A leader starts llo away from the original end point and runs lle past the shifted line.
    // With LL 20, LLO 5 and LLE 3, o is 25 and the leader covers distances 5 to 28.
    g.leader_segments.push_back({p1.first + llo * nx, p1.second + llo * ny,
                                 p1.first + (o + lle) * nx, p1.second + (o + lle) * ny});
    g.leader_segments.push_back({p2.first + llo * nx, p2.second + llo * ny,
                                 p2.first + (o + lle) * nx, p2.second + (o + lle) * ny});
  }
  g.ends = {a, b};

  const auto text = line_caption_text(line);
  if (!text) {
    g.line_segments.push_back({a.first, a.second, b.first, b.second});
  } else {
    const double wc = comment_text_width(*text, fonts::helvetica, caption_size);
    double tx = ux;
    double ty = uy;
    // The text direction is reversed for lines that run leftwards or straight down, so that the
    // caption reads left to right or upwards.
    if (ux < 0 || (ux == 0 && uy < 0)) {
      tx = -ux;
      ty = -uy;
    }
    double h = 0;
    double v = 0;
    if (auto co = read_number_array_entry(line, "CO"); co && co->size() == 2) {
      h = std::isfinite((*co)[0]) ? std::clamp((*co)[0], -max_leader, max_leader) : 0;
      v = std::isfinite((*co)[1]) ? std::clamp((*co)[1], -max_leader, max_leader) : 0;
    }
    const pdf::CosObject* cp = line.get("CP");
    const bool on_top = cp != nullptr && cp->is_name("Top");
    // c is the distance from a to the caption's centre, measured along the line. The dot product
    // is 1 or -1, so h follows the reading direction: on a line of length 100 drawn right to left,
    // h = 10 gives c = 40, which is still 10 to the right of the middle.
    const double c = (ux * tx + uy * ty) * h + len / 2;
    const Point anchor{a.first + c * ux, a.second + c * uy};
    // e is the baseline's distance from the line. On top it clears half the stroke plus 2, so
    // width 2 gives 3; otherwise the baseline drops by 3.5 so that the text straddles the line.
    const double e = on_top ? std::max(width, 0.0) / 2 + 2 + v : -3.5 + v;
    const double ox = anchor.first - (wc / 2) * tx + e * -ty;
    const double oy = anchor.second - (wc / 2) * ty + e * tx;
    // The matrix rotates the text to (tx, ty) and starts it half the text width before the anchor,
    // which centres it there.
    g.caption = LineCaption{*text, {tx, ty, -ty, tx, ox, oy}};
    // An inline caption less than 5 from the line cuts a gap with 2 units of padding on each side.
    // With len 100, c 50 and wc 36, p is 20 and the line is drawn from 0 to 30 and from 70 to 100.
    // A caption wider than the line can leave no line segments at all.
    if (!on_top && std::abs(v) < 5) {
      const double p = wc / 2 + 2;
      const double gap0 = std::min(len, std::max(0.0, c - p));
      const double gap1 = std::min(len, std::max(0.0, c + p));
      if (0 < gap0) {
        g.line_segments.push_back({a.first, a.second, a.first + gap0 * ux, a.second + gap0 * uy});
      }
      if (gap1 < len) {
        g.line_segments.push_back({a.first + gap1 * ux, a.second + gap1 * uy,
                                   a.first + len * ux, a.second + len * uy});
      }
    } else {
      g.line_segments.push_back({a.first, a.second, b.first, b.second});
      // A caption moved further off leaves the line whole and is tied to it by a segment that
      // stops 4 short of v: v = 20 gives a reach of 16, and v = -20 gives -16.
      if (!on_top) {
        const double sign = v < 0 ? -1 : 1;
        const double reach = v - 4 * sign;
        g.caption_leader = Segment{anchor.first, anchor.second, anchor.first + reach * -ty,
                                   anchor.second + reach * tx};
      }
    }
  }
  if (!finite(g)) return fallback;
  return g;
}

}  // namespace varnosta::annot
