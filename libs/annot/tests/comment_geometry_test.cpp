#include "annot/comment_geometry.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

TEST(SmoothStroke, CatmullRomThroughEveryPoint) {
  EXPECT_TRUE(smooth_stroke(std::vector<Point>{{1, 1}}).empty());
  const auto two = smooth_stroke(std::vector<Point>{{0, 0}, {6, 12}});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].c1, (Point{1, 2}));
  EXPECT_EQ(two[0].c2, (Point{5, 10}));
  EXPECT_EQ(two[0].end, (Point{6, 12}));
  const std::vector<Point> turn{{0, 0}, {10, 0}, {10, 10}};
  const auto segments = smooth_stroke(turn);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].c2, (Point{10 - 10.0 / 6, -10.0 / 6}));
  EXPECT_EQ(segments[1].end, (Point{10, 10}));
  // The sharp turn's control points reach out of the raw points' box.
  const Bounds raw = stroke_point_bounds(std::vector<Stroke>{turn}, {});
  const Bounds smooth = ink_drawing_bounds(std::vector<Stroke>{turn}, {});
  EXPECT_EQ(raw.y0, 0);
  EXPECT_LT(smooth.y0, 0);
  EXPECT_GT(smooth.x1, 10);
  const Bounds line = ink_drawing_bounds(std::vector<Stroke>{{{0, 0}, {5, 5}}}, {});
  EXPECT_EQ(line.x0, 0);
  EXPECT_EQ(line.x1, 5);
}

TEST(Bounds, IgnoreNaNAndCoverQuadsAndCurves) {
  Bounds b;
  b.take(1, 2);
  b.take(std::nan(""), 5);
  b.take(-1, std::nan(""));
  EXPECT_EQ(b.x0, -1);
  EXPECT_EQ(b.x1, 1);
  EXPECT_EQ(b.y1, 5);
  const std::vector<Quad> quads{{10, 20, 110, 20, 10, 8, 110, 8}};
  const Bounds q = quad_bounds(quads, {});
  EXPECT_EQ((std::array<double, 4>{q.x0, q.y0, q.x1, q.y1}), (std::array<double, 4>{10, 8, 110, 20}));
  const std::vector<CurveSegment> seg{{{0, 50}, {60, 0}, {5, 5}}};
  const Bounds c = curve_path_bounds(std::vector<Point>{{0, 0}}, seg, std::vector<Point>{{1, 1}}, {});
  EXPECT_EQ(c.y1, 50);
  EXPECT_EQ(c.x1, 60);
}

TEST(Outline, LengthsMarginsAndMaps) {
  const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(closed_outline_length(square), 40);
  EXPECT_EQ(closed_outline_length(std::vector<Point>{{3, 3}}), 0);
  auto quad_of_height = [](double h) { return std::vector<Quad>{{0, h, 50, h, 0, 0, 50, 0}}; };
  const struct {
    const char* subtype;
    double height;
    double margin;
  } margins[] = {
      {"Underline", 10, 0.35}, {"Underline", 4, 0.25},  {"StrikeOut", 100, 1.5},
      {"Squiggly", 10, 0.25},  {"Squiggly", 1, 0.75},   {"Squiggly", 100, 1},
      {"Highlight", 10, 0},
  };
  for (const auto& m : margins) {
    EXPECT_NEAR(markup_stroke_margin(quad_of_height(m.height), m.subtype), m.margin, 1e-12)
        << m.subtype << " " << m.height;
  }
  const auto mapped = map_strokes_between_rects(std::vector<Stroke>{{{5, 5}, {5, 10}}, {}},
                                                {5, 0, 5, 10}, {100, 100, 200, 300});
  EXPECT_EQ(mapped[0][0], (Point{150, 200}));
  EXPECT_EQ(mapped[0][1], (Point{150, 300}));
  EXPECT_TRUE(mapped[1].empty());
}

TEST(CloudOutline, BulgesOutwardsWhicheverWayTheOutlineRuns) {
  const std::vector<Point> ccw{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> cw{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  // Radius 2.5 gives arcs of 5: two arcs an edge.
  const auto first_control_y = [](const std::string& path) {
    const auto lines = lines_of(path);
    double x = 0, y = 0;
    std::sscanf(lines.at(1).c_str(), "%lf %lf", &x, &y);
    return std::pair{x, y};
  };
  const std::string a = cloud_outline_path(ccw, 2.5);
  const std::string b = cloud_outline_path(cw, 2.5);
  EXPECT_EQ(lines_of(a).front(), "0 0 m");
  EXPECT_EQ(lines_of(a).size(), 1 + 8 + 1u);  // m, two arcs an edge, h
  EXPECT_EQ(lines_of(a).at(9), "h");
  // The bottom edge of the counter-clockwise square bulges down, the left
  // edge of the clockwise one bulges left: both outwards.
  EXPECT_LT(first_control_y(a).second, 0);
  EXPECT_LT(first_control_y(b).first, 0);
  // An edge of zero length draws nothing; however small the radius asked
  // for, an edge gets at most 10000 arcs.
  EXPECT_EQ(lines_of(cloud_outline_path(std::vector<Point>{{0, 0}, {0, 0}}, 1)).size(), 2u);
  const auto long_edge = lines_of(cloud_outline_path(std::vector<Point>{{0, 0}, {1e6, 0}}, 0.001));
  EXPECT_EQ(long_edge.size(), 1 + 10000 + 10000 + 1u);
}

TEST(NoteStar, TenPointsFromTheTop) {
  const auto star = note_star_points();
  EXPECT_EQ(star[0], "10 19");
  EXPECT_EQ(star[1], "7.708 12.655");
  EXPECT_EQ(star[5], "10 5.6");
  EXPECT_EQ(star[9], "12.292 12.655");
}

TEST(StrokeArrays, InkListAndOutlines) {
  const std::vector<Stroke> strokes{{}, {{1, 2}}, {{0, 0}, {1, 1}, {2, 0.5}}};
  EXPECT_EQ(text(pdf::CosObject::array(ink_list_arrays(strokes))), "[[1 2] [0 0 1 1 2 0.5]]");
  EXPECT_EQ(text(pdf::CosObject::array(outline_stroke_arrays(strokes))), "[[0 0 1 1 2 0.5]]");
}

}  // namespace
