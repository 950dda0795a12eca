/*
 * Runs split_points_in_unit_interval over a table of inputs and compares the results in order.
 */
#include "tovrin/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tovrin {
namespace {

TEST(TovrinRender, SplitPointsKeepThoseInsideTheUnitInterval) {
  struct Case {
    std::vector<float> values;
    float a;
    float b;
    std::vector<float> want;
  };
  const float nan = std::nanf("");
  // The expected values are (v - a) / b, strictly between 0 and 1: for 2, 3, 4 with a = 2 and b =
  // 4 that is 0, 0.25, 0.5, and the 0 is dropped.
  const std::vector<Case> cases = {
      {{0.25F, 0.5F, 0.75F}, 0, 1, {0.25F, 0.5F, 0.75F}},
      {{0, 1, 0.5F}, 0, 1, {0.5F}},
      {{2, 3, 4}, 2, 4, {0.25F, 0.5F}},
      {{0.75F, 0.25F}, 0, 1, {0.75F, 0.25F}},
      {{0.5F}, 1, -1, {0.5F}},
      {{nan, 0.5F}, 0, 1, {0.5F}},
      {{0.5F}, 0, 0, {}},
      {{}, 0, 1, {}},
  };
  for (const auto& c : cases) {
    std::vector<float> got;
    for (float v : split_points_in_unit_interval(c.values, c.a, c.b)) got.push_back(v);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace tovrin
