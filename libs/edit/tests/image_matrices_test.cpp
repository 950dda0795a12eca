/*
 * Checks the matrices that turn a rectangle about its centre and the box that is left of an image
 * under its clips. Turns by degrees are compared with a tolerance, quarter turns exactly. Clipping
 * needs no document here, just a placement with a page box and clip paths.
 */
#include "edit/image_matrices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace varnosta;
using content::Matrix;
using content::Rect;

// The shifts e and f get more room than the other four, as they carry the size of the box.
void expect_near(const Matrix& a, const Matrix& b, const char* name) {
  EXPECT_NEAR(a.a, b.a, 1e-12) << name;
  EXPECT_NEAR(a.b, b.b, 1e-12) << name;
  EXPECT_NEAR(a.c, b.c, 1e-12) << name;
  EXPECT_NEAR(a.d, b.d, 1e-12) << name;
  EXPECT_NEAR(a.e, b.e, 1e-9) << name;
  EXPECT_NEAR(a.f, b.f, 1e-9) << name;
}

TEST(ImageMatrices, TurnsAboutTheCentre) {
  const Rect box{0, 0, 100, 50};
  // Positive angles turn clockwise: at 90 the corner 0 0 goes to 25 75, while the centre 50 25
  // stays where it is.
  const struct {
    const char* name;
    double degrees;
    Matrix expected;
  } cases[] = {
      {"90", 90, {0, -1, 1, 0, 25, 75}},
      {"450 is 90", 450, {0, -1, 1, 0, 25, 75}},
      {"-90 stays", -90, {0, 1, -1, 0, 75, -25}},
      {"360", 360, {1, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto m = edit::rotate_about_rect_centre(box, c.degrees);
    ASSERT_TRUE(m) << c.name;
    expect_near(*m, c.expected, c.name);
  }
  EXPECT_FALSE(edit::rotate_about_rect_centre(box, std::nan("")));
  EXPECT_FALSE(edit::rotate_about_rect_centre(box, INFINITY));

  // Quarter turns are exact.
  EXPECT_EQ(edit::quarter_turn_about_rect_centre(box, 2), (Matrix{-1, 0, 0, -1, 100, 50}));
  EXPECT_EQ(edit::quarter_turn_about_rect_centre(box, 4), (Matrix{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(edit::quarter_turn_about_rect_centre(box, 5), edit::quarter_turn_about_rect_centre(box, 1));
  EXPECT_EQ(edit::quarter_turn_about_rect_centre(box, 1), (Matrix{0, -1, 1, 0, 25, 75}));
}

// Move and Line use just the first slot of each coordinate array.
edit::ClipEntry rect_clip(double x0, double y0, double x1, double y1) {
  using K = edit::PathElement::Kind;
  auto path = std::make_shared<edit::PagePath>(edit::PagePath{
      {K::Move, {x0, 0, 0}, {y0, 0, 0}}, {K::Line, {x1, 0, 0}, {y0, 0, 0}}, {K::Line, {x1, 0, 0}, {y1, 0, 0}},
      {K::Line, {x0, 0, 0}, {y1, 0, 0}}, {K::Close, {0, 0, 0}, {0, 0, 0}}});
  return {path, false, false};
}

TEST(ImageMatrices, ClippedRect) {
  edit::ImagePlacement image;
  image.page_box = {10, 10, 110, 60};
  EXPECT_EQ(edit::clipped_image_rect(image), (Rect{10, 10, 110, 60}));  // no clips
  image.clips = {rect_clip(10, 10, 110, 60)};
  EXPECT_EQ(edit::clipped_image_rect(image), (Rect{10, 10, 110, 60}));
  // The clips are intersected in turn: 10..110 by 10..60 becomes 10..50 by 10..60, then 20..50 by
  // 10..30.
  image.clips = {rect_clip(0, 0, 50, 100), rect_clip(20, 0, 200, 30)};
  EXPECT_EQ(edit::clipped_image_rect(image), (Rect{20, 10, 50, 30}));
  // No overlap gives no value rather than an empty box.
  image.clips = {rect_clip(200, 200, 300, 300)};
  EXPECT_FALSE(edit::clipped_image_rect(image));
}

}  // namespace
