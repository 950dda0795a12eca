// The page's font programs offered to the editor page, and the text pieces
// of a font summary: budgets, completeness, Base64, notices, names and the
// glyph path text.
#include "funcoes/assinatura/fontes_da_pagina.hpp"

#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

using Program = varnosta::engine::PageFontProgram;

// Only the third field carries a name; the second stays empty, so the filter results below can't
// come from comparing the two. Contents are filler, since the budget looks at sizes alone.
Program record(std::string key, std::string name, std::size_t size, bool skip = false) {
  return {std::move(key), "", std::move(name), std::vector<std::uint8_t>(size, 0x41), skip};
}

TEST(PageFontRecords, BudgetAndCompleteness) {
  constexpr std::size_t mib = 1u << 20;
  std::size_t total = 0;
  // Two of 7 MiB: the second passes 12 MiB, and no later record is offered, however small.
  auto kept = filter_page_font_records({record("F1", "Arial", 7 * mib), record("F0", "X", 0, true),
                                        record("F2", "Times", 7 * mib), record("F3", "Tiny", 10)},
                                       total);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].resource_key, "F1");
  // The record that passes the limit is still added, 7 + 7 MiB, while the 10 bytes after it are
  // not.
  EXPECT_EQ(total, 14 * mib);

  total = 0;
  // A subset tag is six capitals and a plus sign: five letters (F3) or a hyphen (F4) leave the
  // name untagged and the program complete. VNApproved1 has the same name as F2, so its key alone
  // makes it incomplete.
  kept = filter_page_font_records({record("F1", "ABCDEF+Arial", 3), record("VNApproved1", "Arial", 3),
                                   record("F2", "Arial", 3), record("F3", "ABCDE+Arial", 3),
                                   record("F4", "ABCDEF-Arial", 3), record("F5", "skip", 3, true)},
                                  total);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& r : kept) got.emplace_back(r.resource_key, r.complete);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"F1", false}, {"VNApproved1", false}, {"F2", true}, {"F3", true}, {"F4", true}}));
  // Five offered records of 3 bytes; the one marked skip adds nothing.
  EXPECT_EQ(total, 15u);
}

TEST(PageFontRecords, EntriesCarryTheProgramInPaddedBase64) {
  std::size_t total = 0;
  std::vector<Program> records = {record("F1", "ABCDEF+DejaVuSans", 0), record("F2", "Courier", 0),
                                  record("F3", "Three", 0)};
  // One, two and three bytes give both padding lengths and none. 0xFB encodes to a plus sign,
  // which tells the standard alphabet from the URL-safe one.
  records[0].program = {0xFB};
  records[1].program = {0x00, 0xFF};
  records[2].program = {'a', 'b', 'c'};
  const auto entries = page_font_entries(filter_page_font_records(records, total));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].dump(), R"({"completa":false,"dados":"+w==","face":"ABCDEF+DejaVuSans","recurso":"F1"})");
  EXPECT_EQ(entries[1]["dados"], "AP8=");
  EXPECT_EQ(entries[2]["dados"], "YWJj");
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(base::base64_decode_exact(entries[i]["dados"].get<std::string>()).value(), records[i].program);
  }
}

TEST(FontSummaryText, NoticesAndNames) {
  // Control characters vanish without leaving a space, U+0085 (two bytes in UTF-8) included.
  EXPECT_EQ(clean_notice_text("Copyright\n(c) 1990\x7f Sample\xc2\x85!"), "Copyright(c) 1990 Sample!");
  std::string long_text;
  // 620 bytes go in; the 600 kept are room for 300 of these two-byte characters.
  for (int i = 0; i < 310; ++i) long_text += "\xc3\xa9";
  EXPECT_EQ(clean_notice_text(long_text).size(), 600u);
  // A byte that is not UTF-8 becomes U+FFFD.
  EXPECT_EQ(clean_notice_text("a\xff"), "a\xef\xbf\xbd");

  std::vector<std::string> names;
  // Names are trimmed before they are compared, blanks are dropped, and D is refused as the fifth
  // distinct name.
  for (const char* n : {"  Sample Sans Bold ", "Sample Sans Bold", "", "   ", "Sample Sans", "B", "C", "D"}) {
    push_font_name(names, n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Sample Sans Bold", "Sample Sans", "B", "C"}));
  names.clear();
  // An overlong name is dropped whole, not cut to 64.
  push_font_name(names, std::string(65, 'x'));
  push_font_name(names, std::string(64, 'y'));
  EXPECT_EQ(names, (std::vector<std::string>{std::string(64, 'y')}));

  EXPECT_EQ(glyph_name_of_char('x'), "x");
  EXPECT_EQ(glyph_name_of_char('H'), "H");
  EXPECT_EQ(glyph_name_of_char('A'), "A");
  EXPECT_EQ(glyph_name_of_char('0'), "zero");
  // The colon follows 9 in ASCII, so it catches a digit range one too long.
  EXPECT_EQ(glyph_name_of_char(':'), "");
  EXPECT_EQ(glyph_name_of_char('7'), "seven");
  EXPECT_EQ(glyph_name_of_char(U'\u00e9'), "");
}

TEST(FontSummaryText, GlyphPathWriter) {
  GlyphPathWriter w;
  w.move_to(120, 0);
  w.line_to(300.4, 700);
  w.quad_to(420, 720.2, 519.5, 640);
  w.close();
  const auto shape = glyph_shape_from_path(w);
  ASSERT_TRUE(shape);
  // Coordinates are rounded, 519.5 to 520, and the writer's leading space is gone; the top keeps
  // its fraction.
  EXPECT_EQ(shape->path, "M 120 0 L 300 700 Q 420 720 520 640 Z");
  EXPECT_FLOAT_EQ(*shape->top, 720.2f);
  // One each for the move and the line, two for the curve, none for the close.
  EXPECT_EQ(w.points(), 4u);

  GlyphPathWriter edge;
  edge.move_to(-0.5, -2.5);
  edge.cubic_to(1e12, -1e12, std::nan(""), 0.49, -1.5, 3);
  // Halves round away from zero, values beyond 32 bits are clamped to its limits, and NaN is
  // written as 0.
  EXPECT_EQ(edge.text(), " M -1 -3 C 2147483647 -2147483648 0 0 -2 3");
  // Control points count and raise the top.
  EXPECT_EQ(edge.points(), 4u);
  EXPECT_FLOAT_EQ(*edge.top(), 3.0f);

  // Two points enclose no area, so closing them still gives no shape.
  GlyphPathWriter two;
  two.move_to(0, 0);
  two.line_to(1, 1);
  two.close();
  EXPECT_FALSE(glyph_shape_from_path(two));
  GlyphPathWriter big;
  // Each line adds 18 bytes to the first 6, so the loop stops at 16386.
  big.move_to(0, 0);
  while (big.text().size() < 16384) big.line_to(1000000, 1000000);
  EXPECT_FALSE(glyph_shape_from_path(big));
  EXPECT_FALSE(glyph_shape_from_path(GlyphPathWriter{}));
}

}  // namespace
