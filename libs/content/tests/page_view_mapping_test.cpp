/*
 * Maps points between page space, where y grows upwards, and view space, where y grows downwards,
 * at each quarter turn and back again.
 */
#include "content/page_view_mapping.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace varnosta::content;

TEST(PageViewMapping, PointsBothWays) {
  struct Case {
    PageViewMapping mapping;
    std::pair<float, float> page;
    std::pair<float, float> view;
  };
  const PageViewMapping upright{0, 0, 612, 792, 612, 792, 0};
  // A quarter turn swaps the view's sides, so this view is 792 wide and 612 high.
  const PageViewMapping turned{0, 0, 612, 792, 792, 612, 90};
  const PageViewMapping upside{0, 0, 612, 792, 612, 792, 180};
  const PageViewMapping left{0, 0, 612, 792, 792, 612, 270};
  // Page point (0, 792) is the upright page's top left corner; turned by 90 it lands at the view's
  // top right, (792, 0). The last case shows that a rotation of 45 maps like 0.
  const std::vector<Case> cases = {
      {upright, {0, 792}, {0, 0}},     {upright, {612, 0}, {612, 792}}, {turned, {0, 792}, {792, 0}},
      {upside, {612, 0}, {0, 0}},      {left, {0, 792}, {0, 612}},      {{0, 0, 612, 792, 612, 792, 45}, {612, 0}, {612, 792}},
  };
  for (const Case& c : cases) {
    const auto view = page_point_to_view(c.mapping, c.page.first, c.page.second);
    EXPECT_NEAR(view.first, c.view.first, 1e-3) << c.mapping.rotation;
    EXPECT_NEAR(view.second, c.view.second, 1e-3) << c.mapping.rotation;
    // The computed view point goes back in, not the expected one, so this checks the two functions
    // as inverses.
    const auto back = view_point_to_page(c.mapping, view.first, view.second);
    EXPECT_NEAR(back.first, c.page.first, 1e-3) << c.mapping.rotation;
    EXPECT_NEAR(back.second, c.page.second, 1e-3) << c.mapping.rotation;
  }
  // A box of no width divides by 0.001: its left edge is view x 0.
  EXPECT_EQ(page_point_to_view({5, 0, 5, 100, 100, 100, 0}, 5, 50).first, 0.0f);
}

TEST(PageViewMapping, RectangleToQuad) {
  // The rectangle is left, top, right, bottom in the view. Its top edge at 20 becomes page y 792 -
  // 20 = 772, and the corners come out top left, top right, bottom left, bottom right.
  const auto quad = view_rect_to_page_quad({0, 0, 612, 792, 612, 792, 0}, {10, 20, 30, 40});
  const std::array<double, 8> expected = {10, 772, 30, 772, 10, 752, 30, 752};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(quad[i], expected[i], 1e-4) << i;
}

}  // namespace
