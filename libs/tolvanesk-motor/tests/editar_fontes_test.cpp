// Which completion font draws a position of the new text.
#include "funcoes/texto/editar.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

TEST(CompletionFontChoice, ByStyleKeyThenFontThenKeyless) {
  const auto font = [](std::optional<std::string> key) { return FontCompletion{std::move(key), FontFile{}}; };
  TextEditRequest request;
  // Ranges are half-open: position 10 belongs to the courier segment, not the times one, and 15
  // lies in none.
  request.segments = {{0, 5, "arial|n1i0"}, {5, 10, "times|n0i0"}, {10, 15, "courier|n0i1"}};
  struct Case {
    const char* what;
    std::vector<FontCompletion> fonts;
    std::size_t position;
    std::size_t want;
  };
  // Expected matches sit at index 1, so a plain fallback to 0 fails those cases. In the first,
  // arial at 0 shares the font part, yet the whole key at 1 wins. At 15 the answer is 0 although a
  // keyless font stands at 1.
  const Case cases[] = {
      {"the whole style key", {font("arial"), font("arial|n1i0")}, 2, 1},
      {"the key is the font part", {font(std::nullopt), font("arial")}, 2, 1},
      {"only the font parts agree", {font(std::nullopt), font("arial|n0i1")}, 2, 1},
      {"no key agrees: the first without one", {font("arial"), font(std::nullopt)}, 7, 1},
      {"every font has another key", {font("arial"), font("courier")}, 7, 0},
      {"no segment holds the position", {font("arial"), font(std::nullopt)}, 15, 0},
      {"the end of a segment is outside it", {font("times"), font("courier")}, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    request.completion_fonts = c.fonts;
    EXPECT_EQ(select_completion_font(request, c.position), c.want);
  }
  // With no fonts the result is still 0, which is then not a valid index into the list.
  request.completion_fonts.clear();
  EXPECT_EQ(select_completion_font(request, 2), 0u);
}

}  // namespace
