/*
 * Tables of values check the median and the number sort, including where NaN goes.
 */
#include "funcoes/fonte_do_documento/numeros.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tolvanesk::motor;

TEST(Median, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double median;
  };
  // NaN sorts last and still counts: {nan, 5, 1} becomes 1, 5, nan with 5 in the middle, while {2,
  // nan} averages 2 with NaN and gives NaN.
  for (const Case& c : std::vector<Case>{{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{7}, 7}, {{nan, 5, 1}, 5}, {{2, nan}, nan}}) {
    const double m = median(c.values);
    // NaN is not equal to itself, so EXPECT_EQ could not check it.
    if (std::isnan(c.median)) {
      EXPECT_TRUE(std::isnan(m));
    } else {
      EXPECT_EQ(m, c.median);
    }
  }
  EXPECT_TRUE(std::isnan(median({})));
}

TEST(Median, SortKeepsOrderAndPutsNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -0.0 and 0.0 compare equal: their order is kept.
  std::vector<double> v{nan, 0.0, 3, -0.0, -nan, 1};
  sort_numbers(v);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_FALSE(std::signbit(v[0]));
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[3], 3);
  EXPECT_TRUE(std::isnan(v[4]) && !std::signbit(v[4]));
  EXPECT_TRUE(std::isnan(v[5]) && std::signbit(v[5]));
}

}  // namespace
