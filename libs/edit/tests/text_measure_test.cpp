/*
 * Checks text widths against sums worked out by hand from Helvetica's advances, so the expected
 * values show what spacing, scaling, fallback glyphs and overrides add. One TextMeasure is changed
 * step by step, and its later checks rely on fields set earlier.
 */
#include "edit/text_measure.hpp"

#include "fonts/pdf_font.hpp"
#include "fonts/standard_fonts.hpp"

#include <gtest/gtest.h>

namespace varnosta::edit {
namespace {

TEST(TextMeasure, FontsAndSpaces) {
  auto font = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
  // Helvetica: a 556, space 278.
  EXPECT_NEAR(encode_and_measure_text(*font, "a a", 10, 0.3, 1, 2), 5.56 * 2 + 2.78 + 3 + 2, 1e-9);
  // A word the font cannot encode adds nothing; each space adds its advance.
  EXPECT_NEAR(encode_and_measure_text(*font, "a \u05D0 a", 10, 0.3, 1, 2), (5.56 + 1) * 2 + 2 * (3 + 1 + 2), 1e-9);
  TextMeasure m;
  m.font = font;
  m.size = 10;
  // This 0.5 and the unit scale 2 cancel out, so the widths below stay plain: 2 * 5.56 = 11.12.
  m.horizontal_scaling = 0.5;
  m.unit_scale = 2;
  EXPECT_NEAR(measure_text_width(m, "aa"), 11.12, 1e-9);
  m.font.reset();
  m.family = 0;
  m.bold = true;
  m.italic = true;
  EXPECT_NEAR(measure_text_width(m, "a"), fonts::standard_text_width(3, "a", 10), 1e-9);
  m.fallback_glyphs = std::vector<std::pair<char32_t, double>>{{U'x', 0.5}};
  m.width_overrides[U'y'] = 4.0;
  m.char_spacing = 1;
  // The two x give 2 * (5 + 1) = 12 and the override 4, so y and the selector after it take no
  // spacing.
  EXPECT_NEAR(measure_text_width(m, "xxy\uFE0F"), 4 + 2 + 2 * 0.5 * 10, 1e-9);
  const std::vector<std::string> lines = {"x", "xx"};
  EXPECT_NEAR(widest_line_width(lines, m, 0), 12, 1e-9);
  AddedTextStyle style;
  style.font_size = 10;
  style.char_spacing = 1;
  EXPECT_NEAR(standard_width_with_spacing(style, "ab"), fonts::standard_text_width(0, "ab", 10) + 2, 1e-9);
  const char32_t chars[] = {U'a', 0x05D0};
  EXPECT_EQ(string_from_chars(chars), "a\u05D0");
}

}  // namespace
}  // namespace varnosta::edit
