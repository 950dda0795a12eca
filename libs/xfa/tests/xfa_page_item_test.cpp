/*
 * Checks three helpers for laid-out page items: moving an item by an offset, finding the vertical
 * range it covers, and writing a number as PDF text. Some kinds own nested items through unique
 * pointers, so the tests build those from the inside out. Moving and measuring both have to look
 * through such wrappers to reach what they hold.
 */
#include "xfa/page_item.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnosta::xfa {
namespace {

PageItem text_run(double x, double baseline, double size) {
  TextRun t;
  t.x = x;
  t.baseline = baseline;
  t.font_size = size;
  return PageItem{std::move(t)};
}

// The offset is (10, 20). Positions change but sizes and view flags do not: the widget at 7, 8
// with size 9 by 10 ends up at 17, 28, still 9 by 10. The group's own anchor, top and bottom have
// to move with its items.
TEST(XfaPageItems, MovingAGroupMovesEverythingInIt) {
  auto group = std::make_unique<RotatedGroupRecord>();
  group->anchor_x = 1;
  group->anchor_y = 2;
  group->top = 3;
  group->bottom = 4;
  group->items.push_back(text_run(5, 6, 10));
  group->items.push_back(PageItem{Line{1, 2, 3, 4, 1, 0, 0, 0, 0}});
  auto inner = std::make_unique<PageItem>(PageItem{Widget{std::make_unique<WidgetRecord>(WidgetRecord{7, 8, 9, 10})}});
  group->items.push_back(PageItem{ViewLimited{std::move(inner), 1, 0}});
  auto box = std::make_unique<RoundedBoxRecord>();
  box->x = 11;
  box->y = 12;
  box->w = 13;
  group->items.push_back(PageItem{RoundedBox{std::move(box)}});
  const PageItem moved = translate_laid_out_item(PageItem{RotatedGroup{std::move(group)}}, 10, 20);

  const RotatedGroupRecord& g = *std::get<RotatedGroup>(moved.item).group;
  EXPECT_EQ(std::tuple(g.anchor_x, g.anchor_y, g.top, g.bottom), std::tuple(11.0, 22.0, 23.0, 24.0));
  const TextRun& t = std::get<TextRun>(g.items[0].item);
  EXPECT_EQ(std::pair(t.x, t.baseline), std::pair(15.0, 26.0));
  const Line& l = std::get<Line>(g.items[1].item);
  EXPECT_EQ(std::tuple(l.x1, l.y1, l.x2, l.y2), std::tuple(11.0, 22.0, 13.0, 24.0));
  const ViewLimited& v = std::get<ViewLimited>(g.items[2].item);
  EXPECT_EQ(std::pair(v.screen, v.print), (std::pair<std::uint8_t, std::uint8_t>(1, 0)));
  const WidgetRecord& w = *std::get<Widget>(v.inner->item).record;
  EXPECT_EQ(std::tuple(w.x, w.y, w.w, w.h), std::tuple(17.0, 28.0, 9.0, 10.0));
  const RoundedBoxRecord& b = *std::get<RoundedBox>(g.items[3].item).box;
  EXPECT_EQ(std::tuple(b.x, b.y, b.w), std::tuple(21.0, 32.0, 13.0));
}

TEST(XfaPageItems, Extents) {
  // Text reaches 0.8 of the font size above the baseline and 0.2 below it: 100 - 8 = 92 and 100 +
  // 2 = 102.
  EXPECT_EQ(laid_out_item_extent(text_run(0, 100, 10)), std::pair(92.0, 102.0));
  EXPECT_EQ(laid_out_item_extent(PageItem{Image{"", nullptr, 1, 5, 2, 7}}), std::pair(5.0, 12.0));
  // Fills, lines and boxes give no extent at all, which is not the same as an empty range.
  EXPECT_EQ(laid_out_item_extent(PageItem{FillRect{1, 2, 3, 4, 0, 0, 0}}), std::nullopt);
  EXPECT_EQ(laid_out_item_extent(PageItem{Line{}}), std::nullopt);
  EXPECT_EQ(laid_out_item_extent(PageItem{RoundedBox{std::make_unique<RoundedBoxRecord>()}}), std::nullopt);
  auto group = std::make_unique<RotatedGroupRecord>();
  group->top = 3;
  group->bottom = 40;
  auto wrapped = std::make_unique<PageItem>(PageItem{RotatedGroup{std::move(group)}});
  EXPECT_EQ(laid_out_item_extent(PageItem{ViewLimited{std::move(wrapped), 0, 1}}), std::pair(3.0, 40.0));
}

// Numbers are rounded to three decimals and lose trailing zeros. One that rounds to zero also
// loses its minus sign, and NaN and infinity, which PDF has no way to write, become 0.
TEST(XfaPageItems, PdfNumbers) {
  struct Case {
    double x;
    const char* text;
  };
  for (const Case c : {Case{1, "1"}, Case{0.5, "0.5"}, Case{12.3456, "12.346"}, Case{-0.0004, "0"},
                       Case{100, "100"}, Case{-0.0006, "-0.001"}, Case{std::nan(""), "0"},
                       Case{std::numeric_limits<double>::infinity(), "0"}, Case{0.0001, "0"}, Case{-1.5, "-1.5"},
                       Case{1234567.25, "1234567.25"}}) {
    EXPECT_EQ(fmt_pdf_real_trimmed(c.x), c.text) << c.x;
  }
}

}  // namespace
}  // namespace varnosta::xfa
