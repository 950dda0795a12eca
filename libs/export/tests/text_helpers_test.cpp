#include "export/text_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace varnosta::exports;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ExportTextHelpers, ColoursRoundClampAndDropBlack) {
  struct Case {
    std::array<double, 3> colour;
    std::array<std::uint8_t, 3> bytes;
    std::optional<std::string> hex;
  };
  const Case cases[] = {
      {{1.0, 0.5, 0.0}, {255, 128, 0}, "FF8000"},
      {{2.0, -1.0, nan}, {255, 0, 0}, "FF0000"},
      {{0.001, 0, 0}, {0, 0, 0}, std::nullopt},
      {{0.002, 0, 0}, {1, 0, 0}, "010000"},
      {{inf, -inf, 0.0}, {0, 0, 0}, std::nullopt},
      {{0.0, 0.0, 1.0}, {0, 0, 255}, "0000FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_colour(c.colour), c.bytes) << c.colour[0] << " " << c.colour[1] << " " << c.colour[2];
    EXPECT_EQ(colour_hex_unless_black(c.colour), c.hex);
  }
}

TEST(ExportTextHelpers, XmlSafeTextDropsForbiddenCharacters) {
  EXPECT_EQ(xml_safe_text("a\x01" "b\xEF\xBF\xBE" "c\td\ne\r\xC2\x85" "f\x7F"), "ab" "c\td\ne\r\xC2\x85" "f");
  // Ill-formed bytes come out as U+FFFD rather than as broken UTF-8.
  EXPECT_EQ(xml_safe_text("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(ExportTextHelpers, HtmlEscapesEntitiesNotApostrophes) {
  EXPECT_EQ(escape_html_text("a&b<c>d\"e'f\x02"), "a&amp;b&lt;c&gt;d&quot;e'f");
  ExportPageObject page;
  page.texts.resize(2);
  ExportBlock block{{{"\x01\x02", 0, 0}, {"x<y", 0, 1}}, 0};
  const std::vector<ExportPageObject> pages{page};
  const auto spans = escaped_spans(pages, block);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].first, &pages[0].texts[1]);
  EXPECT_EQ(spans[0].second, "x&lt;y");
}

}  // namespace
