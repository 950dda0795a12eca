/*
 * Checks the style defaults and the callout geometry through fixed tables of inputs and results.
 * The style test hands a request with wrong values to default_annotation_style, which overwrites
 * it in place. The geometry test calls functions that keep no state, so its checks can run in any
 * order.
 */
#include "annot/comment_styles.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace varnosta::annot;

TEST(DefaultStyles, ColourOpacityWidthAndFillByKind) {
  const struct {
    CommentKind kind;
    MarkupStyle markup;
    StampKind stamp;
    Colour colour;
    double opacity, width;
    bool fill;
  } cases[] = {
      {CommentKind::TextMarkup, MarkupStyle::Highlight, 0, {1, 0.94, 0}, 1, 1, false},
      {CommentKind::TextMarkup, MarkupStyle::Squiggly, 0, {0.18, 0.62, 0.36}, 1, 1, false},
      {CommentKind::TextMarkup, static_cast<MarkupStyle>(7), 0, {1, 0.94, 0}, 1, 1, false},
      {CommentKind::FreehandHighlight, MarkupStyle::Highlight, 0, {1, 0.94, 0}, 0.35, 14, false},
      {CommentKind::Redact, MarkupStyle::Highlight, 0, {0.89, 0.13, 0.13}, 1, 1, true},
      {CommentKind::StandardStamp, MarkupStyle::Highlight, 13, {0.85, 0.35, 0.05}, 1, 2, false},
      {CommentKind::StandardStamp, MarkupStyle::Highlight, 21, {0.1, 0.3, 0.7}, 1, 2, false},
      {CommentKind::StandardStamp, MarkupStyle::Highlight, 40, {0.1, 0.3, 0.7}, 1, 2, false},
      {CommentKind::Typewriter, MarkupStyle::Highlight, 0, {0, 0, 0}, 1, 0, false},
      {CommentKind::Note, MarkupStyle::Highlight, 0, {1, 0.82, 0}, 1, 1, false},
  };
  for (const auto& c : cases) {
    NewAnnotation request;
    request.kind = c.kind;
    request.markup_style = c.markup;
    request.stamp = c.stamp;
    // The fill and border shape start out wrong on purpose: a kind without a fill must have it
    // cleared, and the shape must return to 0.
    request.fill = Colour{1, 1, 1};
    request.border_shape = 2;
    default_annotation_style(request);
    EXPECT_EQ(request.colour, c.colour) << int(c.kind);
    EXPECT_EQ(request.opacity, c.opacity) << int(c.kind);
    EXPECT_EQ(request.width, c.width) << int(c.kind);
    EXPECT_EQ(request.fill.has_value(), c.fill) << int(c.kind);
    EXPECT_EQ(request.border_shape, 0);
  }
}

TEST(CalloutGeometry, BorderBoxesSidesAndKnees) {
  // The corners are reversed. Half the width times the square root of 2 is 70.71, so left is 50 -
  // 70.71 - 3 = -23.71.
  const Rect oval = border_shape_box({100, 50, 0, 0}, 1, std::nullopt, 2);
  const double expected[] = {-23.71, -13.36, 123.71, 63.36};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(oval[i], expected[i], 0.01);
  // A negative border width counts as 0, leaving a margin of 1 around the radius.
  const Rect circle = border_shape_box({0, 0, 100, 50}, 2, std::nullopt, -5);
  EXPECT_NEAR(circle[2], 50 + std::hypot(50.0, 25.0) + 1, 1e-9);
  // The radius stays at 50, half the longer side: 25 - 50 = -25.
  EXPECT_EQ(border_shape_box({0, 0, 100, 50}, 2, std::pair{10.0, 10.0}, 0), (Rect{0, -25, 100, 75}));
  EXPECT_EQ(border_shape_box({100, 50, 0, 0}, 0, std::nullopt, 2), (Rect{0, 0, 100, 50}));

  const Rect box{0, 0, 100, 50};
  EXPECT_EQ(rect_side_of_point(box, {50, 25}), 3);
  EXPECT_EQ(rect_side_of_point(box, {0.005, 25}), 0);
  EXPECT_EQ(rect_side_of_point(box, {50, 49.995}), 2);
  EXPECT_EQ(rect_side_of_point(box, {101, 25}), 1);
  // NaN fails each comparison, so it ends at side 3, like an inside point.
  EXPECT_EQ(rect_side_of_point(box, {std::nan(""), 25}), 3);
  EXPECT_EQ(callout_knee(box, 2), (Point{50, 62}));
  // An unknown side gets the knee of side 0, 12 left of the box.
  EXPECT_EQ(callout_knee(box, 9), (Point{-12, 25}));
}

}  // namespace
