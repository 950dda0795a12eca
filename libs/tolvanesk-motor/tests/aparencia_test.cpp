#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/caracteres.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

TEST(Otsu, Thresholds) {
  Histogram one{};
  one[200] = 50;
  EXPECT_EQ(otsu_threshold(one), 127);
  Histogram two{};
  two[20] = 100;
  two[220] = 100;
  EXPECT_EQ(otsu_threshold(two), 20);
  EXPECT_EQ(otsu_threshold(Histogram{}), 127);
}

TEST(Median, UpperMiddle) {
  std::vector<double> v = {3, 1, 2, 4};
  EXPECT_EQ(median_in_place(v), 3);
  std::vector<double> e;
  EXPECT_EQ(median_in_place(e), 0);
}

// An image of w × h pixels painted by f(x, y) → grey level.
template <typename F>
std::vector<std::uint8_t> image(std::uint64_t w, std::uint64_t h, F f) {
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::uint8_t g = f(x, y);
      std::uint8_t* p = &px[4 * (x + y * w)];
      p[0] = p[1] = p[2] = g;
      p[3] = 255;
    }
  }
  return px;
}

bool inverted(std::uint64_t w, std::uint64_t h, const std::vector<std::uint8_t>& px) {
  return area_is_inverted(AreaImage{px, w, h});
}

TEST(Background, Table) {
  // A small area is never analysed.
  EXPECT_FALSE(inverted(2, 100, image(2, 100, [](auto, auto) { return std::uint8_t{0}; })));
  // Black text on white: most samples light.
  const auto text_on_white = image(100, 40, [](auto x, auto y) { return std::uint8_t((x % 10 < 2 && y > 5 && y < 30) ? 0 : 255); });
  EXPECT_FALSE(inverted(100, 40, text_on_white));
  // White text on black.
  const auto white_on_black = image(100, 40, [](auto x, auto y) { return std::uint8_t((x % 10 < 2 && y > 5 && y < 30) ? 245 : 10); });
  EXPECT_TRUE(inverted(100, 40, white_on_black));
  // The same with a white frame: the border is light.
  const auto framed = image(100, 40, [](auto x, auto y) {
    if (x == 0 || y == 0 || x == 99 || y == 39) return std::uint8_t{255};
    return std::uint8_t((x % 10 < 2 && y > 5 && y < 30) ? 245 : 10);
  });
  EXPECT_FALSE(inverted(100, 40, framed));
  // A dark photograph with little contrast.
  const auto dull = image(100, 40, [](auto x, auto) { return std::uint8_t(x % 3 == 0 ? 70 : 30); });
  EXPECT_FALSE(inverted(100, 40, dull));
}

TEST(Background, SamplingStepOfLargeAreas) {
  // Light pixels on the even rows and columns inside a dark frame. Above
  // 400000 pixels the step is the whole part of the square root of
  // pixels / 400000: 1000 × 800 still samples every pixel (a quarter light:
  // inverted), 2000 × 800 every second one (all light: not inverted).
  const auto paint = [](std::uint64_t w, std::uint64_t h) {
    return image(w, h, [w, h](auto x, auto y) {
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return std::uint8_t{5};
      return std::uint8_t((x % 2 == 0 && y % 2 == 0) ? 250 : 5);
    });
  };
  EXPECT_TRUE(inverted(1000, 800, paint(1000, 800)));
  EXPECT_FALSE(inverted(2000, 800, paint(2000, 800)));
}

TEST(LetterOrDigit, Categories) {
  for (char32_t c : {U'a', U'H', U'\u00e9', U'5', U'\u0663', U'\u4e2d', U'\u02b0'}) EXPECT_TRUE(is_letter_or_digit(c));
  for (char32_t c : {U'-', U'_', U'\u0301', U'\u00b2', U'\u2167', U' ', U'\u00a9'}) EXPECT_FALSE(is_letter_or_digit(c));
}

}  // namespace
