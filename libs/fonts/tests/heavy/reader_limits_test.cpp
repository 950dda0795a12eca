// Limits of the font readers that need large inputs.
#include "fonts/font_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace varnosta::fonts {
namespace {

TEST(CmapText, ToUnicodeEntryBudget) {
  std::string text = "beginbfchar\n";
  text.reserve(1048577 * 12);
  char line[32];
  for (std::uint32_t code = 0; code < 1048577; ++code) {
    std::snprintf(line, sizeof line, "<%06X> <0041>\n", code);
    text += line;
  }
  UnicodeMap map;
  read_tounicode_cmap(text, map);
  EXPECT_EQ(map.singles.size(), 1048576u);
  EXPECT_EQ(code_text(map, 1048575), "A");
  EXPECT_EQ(code_text(map, 1048576), std::nullopt);
}

}  // namespace
}  // namespace varnosta::fonts
