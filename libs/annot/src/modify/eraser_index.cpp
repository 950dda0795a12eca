#include "eraser_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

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

// Points beyond this magnitude stay out of the tree, so that no sum or
// product of coordinates in the box tests overflows.
constexpr double tree_limit = 1e15;
constexpr std::uint32_t leaf_points = 16;

struct Box {
  double x0, y0, x1, y1;
};

double magnitude(const Point& p) { return std::max(std::abs(p.first), std::abs(p.second)); }

// The distance from a point to a box (0 inside it).
double box_distance(const Point& p, const Box& b) {
  const double dx = std::max({b.x0 - p.first, 0.0, p.first - b.x1});
  const double dy = std::max({b.y0 - p.second, 0.0, p.second - b.y1});
  return std::hypot(dx, dy);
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

std::array<Point, 4> corners(const Box& b) { return {Point{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}; }

// The nearest a segment comes to a box: nought when they meet, else the
// nearest of the box's corners to the segment and of the segment's ends to
// the box (two convex shapes come nearest at a corner of one of them).
double segment_box_distance(const Point& a, const Point& b, const Box& box) {
  if (crosses(a, b, box)) return 0;
  double d = std::min(box_distance(a, box), box_distance(b, box));
  for (const Point& c : corners(box)) d = std::min(d, distance(c, a, b));
  return d;
}

double segment_box_farthest(const Point& a, const Point& b, const Box& box) {
  double d = 0;
  for (const Point& c : corners(box)) d = std::max(d, distance(c, a, b));
  return d;
}

struct Node {
  Box box;
  std::uint32_t lo, hi;  // the node's points: order[lo, hi)
  std::uint32_t right;   // the second child; the first follows the node; 0 for a leaf
  std::uint32_t live;    // points not reached yet
};

class ReachTree {
 public:
  ReachTree(std::span<const Point> points, std::vector<std::uint32_t> members, std::vector<std::uint8_t>& hit)
      : points_(points), order_(std::move(members)), hit_(hit) {
    if (order_.empty()) return;
    nodes_.reserve(2 * (order_.size() / leaf_points + 1));
    build(0, static_cast<std::uint32_t>(order_.size()));
  }

  // Marks what the segment a-b reaches.
  void erase(const Point& a, const Point& b, double reach) {
    if (!nodes_.empty()) visit(0, a, b, reach, std::max(magnitude(a), magnitude(b)));
  }

 private:
  std::uint32_t build(std::uint32_t lo, std::uint32_t hi) {
    Box box{points_[order_[lo]].first, points_[order_[lo]].second, points_[order_[lo]].first,
            points_[order_[lo]].second};
    for (std::uint32_t i = lo + 1; i < hi; ++i) {
      const Point& p = points_[order_[i]];
      box = {std::min(box.x0, p.first), std::min(box.y0, p.second), std::max(box.x1, p.first),
             std::max(box.y1, p.second)};
    }
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({box, lo, hi, 0, hi - lo});
    if (hi - lo <= leaf_points) return index;
    // Halved at the median across the box's longer side.
    const bool across_x = box.x1 - box.x0 >= box.y1 - box.y0;
    const std::uint32_t mid = lo + (hi - lo) / 2;
    std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                     [&](std::uint32_t l, std::uint32_t r) {
                       return across_x ? points_[l].first < points_[r].first : points_[l].second < points_[r].second;
                     });
    build(lo, mid);
    const std::uint32_t right = build(mid, hi);
    nodes_[index].right = right;
    return index;
  }

  // The points newly reached under the node.
  std::uint32_t visit(std::uint32_t index, const Point& a, const Point& b, double reach, double ends) {
    Node& node = nodes_[index];
    if (node.live == 0) return 0;
    // Rounding in a distance stays far below this slack at the coordinates
    // involved; the sure answers below keep clear of it, and the points in
    // between are measured one by one.
    const double scale = std::max({ends, std::abs(node.box.x0), std::abs(node.box.y0), std::abs(node.box.x1),
                                   std::abs(node.box.y1)});
    const double slack = 1e-9 * (scale + 1);
    if (segment_box_distance(a, b, node.box) > reach + slack) return 0;
    std::uint32_t reached = 0;
    if (segment_box_farthest(a, b, node.box) <= reach - slack) {
      reached = take_all(index);
    } else if (node.right == 0) {
      for (std::uint32_t i = node.lo; i < node.hi; ++i) {
        const std::uint32_t k = order_[i];
        if (hit_[k] == 0 && distance(points_[k], a, b) <= reach) {
          hit_[k] = 1;
          ++reached;
        }
      }
    } else {
      const std::uint32_t right = node.right;
      reached = visit(index + 1, a, b, reach, ends);
      reached += visit(right, a, b, reach, ends);
    }
    nodes_[index].live -= reached;
    return reached;
  }

  std::uint32_t take_all(std::uint32_t index) {
    Node& node = nodes_[index];
    if (node.live == 0) return 0;
    std::uint32_t reached = 0;
    if (node.right == 0) {
      for (std::uint32_t i = node.lo; i < node.hi; ++i) {
        if (hit_[order_[i]] == 0) {
          hit_[order_[i]] = 1;
          ++reached;
        }
      }
    } else {
      const std::uint32_t right = node.right;
      reached = take_all(index + 1);
      reached += take_all(right);
    }
    nodes_[index].live -= reached;
    return reached;
  }

  std::span<const Point> points_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t>& hit_;
  std::vector<Node> nodes_;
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

  ReachTree tree(points, std::move(members), hit);
  for (std::size_t s = 0; s < segments; ++s) {
    const auto [a, b] = segment(s);
    tree.erase(a, b, reach);
  }
  return hit;
}

}  // namespace varnosta::annot
