#include "eraser_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace varnosta::annot {
namespace {

// A point's distance to the segment a-b, the way every test measures it.
double distance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.first - a.first;
  const double dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return std::hypot(p.first - a.first, p.second - a.second);
  const double t = std::clamp(((p.first - a.first) * dx + (p.second - a.second) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}

// The same measure squared, without the square root, for the sure answers.
double distance2(const Point& p, const Point& a, const Point& b) {
  const double dx = b.first - a.first;
  const double dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  double ex = p.first - a.first;
  double ey = p.second - a.second;
  if (len2 > 0) {
    const double t = std::clamp((ex * dx + ey * dy) / len2, 0.0, 1.0);
    ex = p.first - (a.first + t * dx);
    ey = p.second - (a.second + t * dy);
  }
  return ex * ex + ey * ey;
}

// Points beyond this magnitude skip the tree, so that no sum or product of
// coordinates in its box tests overflows.
constexpr double tree_limit = 1e15;

struct Box {
  double x0, y0, x1, y1;
};

double magnitude(const Point& p) { return std::max(std::abs(p.first), std::abs(p.second)); }

// The squared distance from a point to a box (0 inside it).
double box_distance2(const Point& p, const Box& b) {
  const double dx = std::max({b.x0 - p.first, 0.0, p.first - b.x1});
  const double dy = std::max({b.y0 - p.second, 0.0, p.second - b.y1});
  return dx * dx + dy * dy;
}

// Whether the segment a-b meets the box (Liang-Barsky).
bool crosses(const Point& a, const Point& b, const Box& box) {
  double t0 = 0;
  double t1 = 1;
  const double dx = b.first - a.first;
  const double dy = b.second - a.second;
  const std::array<double, 4> p{-dx, dx, -dy, dy};
  const std::array<double, 4> q{a.first - box.x0, box.x1 - a.first, a.second - box.y0, box.y1 - a.second};
  for (std::size_t k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  return true;
}

// The eraser's segments cut into pieces no longer than `piece_length`, each
// piece's box put in a tree of boxes (halved at the median of the pieces'
// centres, across their wider spread). A point walks down the boxes within reach of it, nearer box first,
// and measures against the whole segments of the pieces it reaches until one
// is near enough.
class PieceTree {
 public:
  PieceTree(std::span<const Point> path, double reach, const Box& points) : path_(path), reach_(reach) {
    segments_ = path.size() == 1 ? 1 : path.size() - 1;
    ends_ = 0;
    for (const Point& p : path) ends_ = std::max(ends_, magnitude(p));
    const double grow = reach + 1e-9 * (std::max({ends_, reach, magnitude({points.x0, points.y0}),
                                                 magnitude({points.x1, points.y1})}) + 1);
    clip_ = {points.x0 - grow, points.y0 - grow, points.x1 + grow, points.y1 + grow};
    // The parts of the segments that can come within reach of a point.
    std::vector<std::pair<Point, Point>> parts(segments_);
    std::vector<bool> kept(segments_, false);
    double total = 0;
    for (std::size_t s = 0; s < segments_; ++s) {
      const auto [a, b] = segment(s);
      if (auto part = clip(a, b)) {
        parts[s] = *part;
        kept[s] = true;
        total += std::hypot(part->second.first - part->first.first, part->second.second - part->first.second);
      }
    }
    // At most about piece_budget pieces, none much shorter than the reach.
    const double piece_length = std::max({reach, total / piece_budget, 1e-300});
    for (std::size_t s = 0; s < segments_; ++s) {
      if (!kept[s]) continue;
      const auto [a, b] = parts[s];
      const double length = std::hypot(b.first - a.first, b.second - a.second);
      const double n = std::clamp(std::ceil(length / piece_length), 1.0, static_cast<double>(piece_budget));
      const auto count = static_cast<std::uint32_t>(n);
      for (std::uint32_t k = 0; k < count; ++k) {
        const double f0 = k / n;
        const double f1 = (k + 1) / n;
        const Point p0{a.first + (b.first - a.first) * f0, a.second + (b.second - a.second) * f0};
        const Point p1 = k + 1 == count ? b : Point{a.first + (b.first - a.first) * f1, a.second + (b.second - a.second) * f1};
        pieces_.push_back({{std::min(p0.first, p1.first), std::min(p0.second, p1.second), std::max(p0.first, p1.first),
                            std::max(p0.second, p1.second)},
                           static_cast<std::uint32_t>(s)});
      }
    }
    if (pieces_.empty()) return;
    nodes_.reserve(2 * (pieces_.size() / leaf_pieces + 1));
    build(0, static_cast<std::uint32_t>(pieces_.size()));
  }

  bool reaches(const Point& p) {
    if (nodes_.empty()) return false;
    const double scale = std::max({ends_, reach_, magnitude(p)});
    const double slack = 1e-9 * (scale + 1);
    const double near2 = (reach_ + slack) * (reach_ + slack);
    const double inner = std::max(reach_ - slack, 0.0);
    const double sure_inside = inner * inner;
    const auto hits = [&](std::uint32_t s) {
      const auto [a, b] = segment(s);
      const double d2 = distance2(p, a, b);
      if (d2 < sure_inside) return true;
      return d2 <= near2 && distance(p, a, b) <= reach_;
    };
    // A drawing's next point is most often reached by the segment that
    // reached the one before.
    if (last_ && hits(*last_)) return true;
    std::array<std::uint32_t, 128> stack{};
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (box_distance2(p, node.box) > near2) continue;
      if (node.right == 0) {
        for (std::uint32_t i = node.lo; i < node.hi; ++i) {
          if (box_distance2(p, pieces_[i].box) > near2 || !hits(pieces_[i].segment)) continue;
          last_ = pieces_[i].segment;
          return true;
        }
        continue;
      }
      const std::uint32_t first = static_cast<std::uint32_t>(&node - nodes_.data()) + 1;
      const std::uint32_t second = node.right;
      // The nearer child is walked first: pushed last.
      const bool second_nearer = box_distance2(p, nodes_[second].box) < box_distance2(p, nodes_[first].box);
      stack[top++] = second_nearer ? first : second;
      stack[top++] = second_nearer ? second : first;
    }
    return false;
  }

 private:
  static constexpr double piece_budget = 1000000;
  static constexpr std::uint32_t leaf_pieces = 4;

  struct Piece {
    Box box;
    std::uint32_t segment;
  };
  struct Node {
    Box box;
    std::uint32_t lo, hi;  // the node's pieces: pieces_[lo, hi)
    std::uint32_t right;   // the second child; the first follows the node; 0 for a leaf
  };

  std::pair<Point, Point> segment(std::size_t s) const {
    return {path_[s], path_.size() == 1 ? path_[0] : path_[s + 1]};
  }

  // Liang-Barsky clipping to the points' box grown by the reach.
  std::optional<std::pair<Point, Point>> clip(const Point& a, const Point& b) const {
    if (!crosses(a, b, clip_)) return std::nullopt;
    double t0 = 0;
    double t1 = 1;
    const double dx = b.first - a.first;
    const double dy = b.second - a.second;
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.first - clip_.x0, clip_.x1 - a.first, a.second - clip_.y0, clip_.y1 - a.second};
    for (std::size_t k = 0; k < 4; ++k) {
      if (p[k] == 0) continue;
      const double t = q[k] / p[k];
      if (p[k] < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
    }
    // Rounding may leave the clipped ends a hair inside; the slack of the
    // box tests covers it.
    return std::pair<Point, Point>{{a.first + t0 * dx, a.second + t0 * dy}, {a.first + t1 * dx, a.second + t1 * dy}};
  }

  std::uint32_t build(std::uint32_t lo, std::uint32_t hi) {
    Box box = pieces_[lo].box;
    // The spread of the pieces' centres (doubled), which the split halves:
    // long thin pieces side by side are parted across them.
    Box centres{box.x0 + box.x1, box.y0 + box.y1, box.x0 + box.x1, box.y0 + box.y1};
    for (std::uint32_t i = lo + 1; i < hi; ++i) {
      const Box& b = pieces_[i].box;
      box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
      centres = {std::min(centres.x0, b.x0 + b.x1), std::min(centres.y0, b.y0 + b.y1),
                 std::max(centres.x1, b.x0 + b.x1), std::max(centres.y1, b.y0 + b.y1)};
    }
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({box, lo, hi, 0});
    if (hi - lo <= leaf_pieces) return index;
    const bool across_x = centres.x1 - centres.x0 >= centres.y1 - centres.y0;
    const std::uint32_t mid = lo + (hi - lo) / 2;
    std::nth_element(pieces_.begin() + lo, pieces_.begin() + mid, pieces_.begin() + hi,
                     [&](const Piece& l, const Piece& r) {
                       return across_x ? l.box.x0 + l.box.x1 < r.box.x0 + r.box.x1
                                       : l.box.y0 + l.box.y1 < r.box.y0 + r.box.y1;
                     });
    build(lo, mid);
    const std::uint32_t right = build(mid, hi);
    nodes_[index].right = right;
    return index;
  }

  std::span<const Point> path_;
  double reach_;
  std::size_t segments_ = 0;
  double ends_ = 0;
  Box clip_{};
  std::vector<Piece> pieces_;
  std::vector<Node> nodes_;
  std::optional<std::uint32_t> last_;
};

}  // namespace

std::vector<std::uint8_t> points_within_reach(std::span<const Point> points, std::span<const Point> path,
                                              double reach) {
  std::vector<std::uint8_t> hit(points.size(), 0);
  if (points.empty() || path.empty()) return hit;
  double path_magnitude = 0;
  for (const Point& p : path) path_magnitude = std::max(path_magnitude, magnitude(p));

  // Points whose coordinates are not numbers or infinite measure as not a
  // number or infinitely far, and are never reached. Points of very large
  // coordinates are measured one by one, unless they lie plainly out of
  // reach of the whole path.
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> far;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) continue;
    const double m = magnitude(p);
    if (m <= tree_limit) {
      members.push_back(static_cast<std::uint32_t>(i));
    } else if (m - path_magnitude <= reach * (1 + 1e-9) + 1) {
      far.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const std::size_t segments = path.size() == 1 ? 1 : path.size() - 1;
  const auto segment = [&](std::size_t s) {
    return std::pair<Point, Point>{path[s], path.size() == 1 ? path[0] : path[s + 1]};
  };
  for (const std::uint32_t k : far) {
    for (std::size_t s = 0; s < segments && hit[k] == 0; ++s) {
      const auto [a, b] = segment(s);
      if (distance(points[k], a, b) <= reach) hit[k] = 1;
    }
  }

  if (members.empty()) return hit;
  Box box{points[members[0]].first, points[members[0]].second, points[members[0]].first, points[members[0]].second};
  for (const std::uint32_t k : members) {
    box = {std::min(box.x0, points[k].first), std::min(box.y0, points[k].second), std::max(box.x1, points[k].first),
           std::max(box.y1, points[k].second)};
  }
  PieceTree tree(path, reach, box);
  for (const std::uint32_t k : members) hit[k] = tree.reaches(points[k]) ? 1 : 0;
  return hit;
}

}  // namespace varnosta::annot
