/*
 * Checks the polygon clipping, quad and rectangle helpers, and two character tests, against shapes
 * whose results can be worked out by hand. Most clipping checks compare areas instead of vertex
 * lists, so they don't depend on where a result starts or which way it winds. The rest probe the
 * edges of each rule: empty or overflowing input, flat shapes and sizes on either side of a limit.
 */
#include "edit/polygons.hpp"
#include "edit/text_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace varnosta::edit {
namespace {

Polygon square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// polygon_area2 gives twice the area, signed by winding, so abs makes clockwise and
// counter-clockwise results compare alike.
double area(const Polygon& p) { return std::abs(polygon_area2(p)) / 2; }

TEST(Polygons, ClipByFirstSolidResult) {
  const Polygon unit = square(0, 0, 1, 1);
  const std::vector<Polygon> larger = {square(-1, -1, 2, 2)};
  // The clip covers the whole unit square, so the result is the square itself, with area 1.
  auto r = clip_polygon_first(larger, unit);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(area(*r), 1.0);
  // A disjoint clip is degenerate; the next one is tried.
  const std::vector<Polygon> disjoint_then_half = {square(5, 5, 6, 6), square(0, 0, 0.5, 1)};
  r = clip_polygon_first(disjoint_then_half, unit);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(area(*r), 0.5);
  EXPECT_FALSE(clip_polygon_first(std::vector<Polygon>{square(5, 5, 6, 6)}, unit));
  // Clockwise and counter-clockwise clips agree.
  Polygon clockwise = square(0, 0, 0.5, 1);
  std::reverse(clockwise.begin(), clockwise.end());
  r = clip_polygon_first(std::vector<Polygon>{clockwise}, unit);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(area(*r), 0.5);
  // Two points enclose no area, so even a clip that covers them gives no result.
  EXPECT_FALSE(clip_polygon_first(larger, Polygon{{0, 0}, {1, 1}}));
}

TEST(Polygons, ManyVerticesBecomeTheirBounds) {
  auto circle = [](int n) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
      const double t = 2 * M_PI * i / n;
      p.emplace_back(10 + std::cos(t), 10 + std::sin(t));
    }
    return p;
  };
  const std::vector<Polygon> big = {square(0, 0, 20, 20)};
  // The circle spans 9 to 11 and lies inside the clip, so clipping adds no vertices. With 33
  // points it is replaced by the four corners of its bounds; with 32 it keeps them all.
  EXPECT_EQ(clip_polygon_first(big, circle(33))->size(), 4u);
  EXPECT_EQ(clip_polygon_first(big, circle(32))->size(), 32u);
}

TEST(Polygons, SliversAndQuads) {
  // The area is 1e7 * 1e-8 = 0.1, so an area above zero isn't enough to be solid when the shape is
  // this thin.
  EXPECT_FALSE(polygon_is_solid(Polygon{{0, 0}, {1e7, 0}, {1e7, 1e-8}, {0, 1e-8}}));
  EXPECT_TRUE(polygon_is_solid(square(0, 0, 1, 1)));
  // The matrix doubles and then shifts by 10: corner (2, 1) becomes (2*2+10, 2*1+10) = (14, 12).
  const auto quad = rect_to_quad({0, 0, 2, 1}, content::Matrix{2, 0, 0, 2, 10, 10});
  ASSERT_TRUE(quad);
  EXPECT_EQ(*quad, (Polygon{{10, 10}, {14, 10}, {14, 12}, {10, 12}}));
  // A rectangle without width gives an empty polygon, which differs from no value: that is kept
  // for corners that overflow, as 1e308 + 1e308 does on the next line.
  EXPECT_TRUE(rect_to_quad({0, 0, 0, 1}, content::Matrix{})->empty());
  EXPECT_FALSE(rect_to_quad({0, 0, 1, 1}, content::Matrix{1e308, 0, 0, 1e308, 1e308, 0}));
  // With no points the extent stays inverted, low above high, so callers can't take it for a real
  // interval.
  const auto [lo, hi] = projection_extent(std::span<const Point>{}, {1, 0});
  EXPECT_EQ(lo, std::numeric_limits<double>::infinity());
  EXPECT_EQ(hi, -std::numeric_limits<double>::infinity());
}

TEST(Rectangles, WithinQuadAndRules) {
  const std::array<Point, 4> q = {Point{0, 0}, Point{10, 0}, Point{10, 5}, Point{0, 5}};
  // Touching edges count as within; one unit past the right edge doesn't.
  EXPECT_TRUE(rect_within_quad(q, {0, 0, 10, 5}));
  EXPECT_FALSE(rect_within_quad(q, {0, 0, 11, 5}));
  const std::array<Point, 4> flat = {Point{0, 0}, Point{10, 0}, Point{10, 0}, Point{0, 0}};
  EXPECT_FALSE(rect_within_quad(flat, {0, 0, 1, 1}));
  // A thin rectangle comes back as the same box; 2 by 2 has no long side and 3 is too thick.
  EXPECT_EQ(thin_rect_as_rule({0, 0, 100, 1.5}), (Box{0, 0, 100, 1.5}));
  EXPECT_FALSE(thin_rect_as_rule({0, 0, 2, 2}));
  EXPECT_FALSE(thin_rect_as_rule({0, 0, 100, 3}));
}

TEST(CharacterTests, BreakSpaces) {
  EXPECT_TRUE(is_break_space(0x00A0));
  // The ideographic space and the zero width space don't count, though the no-break space above
  // does.
  EXPECT_FALSE(is_break_space(0x3000));
  EXPECT_FALSE(is_break_space(0x200B));
  EXPECT_TRUE(is_line_separator(0x2029));
  EXPECT_FALSE(is_line_separator(U'a'));
}

}  // namespace
}  // namespace varnosta::edit
