#include "layout_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

using namespace export_test;

ExportPageObject page_of(std::vector<ExportTextItem> runs) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = 612;
  p.view_height = 792;
  return p;
}

// Each item as a short label: its first span's text, "table", "image" or "|".
std::vector<std::string> labels(const std::vector<ExportItem>& items) {
  std::vector<std::string> out;
  for (const ExportItem& item : items) {
    if (const auto* b = std::get_if<ExportBlock>(&item)) out.push_back(b->spans.front().text);
    if (std::holds_alternative<ExportTable>(item)) out.push_back("table");
    if (std::holds_alternative<ImageRef>(item)) out.push_back("image");
    if (std::holds_alternative<PageBreak>(item)) out.push_back("|");
  }
  return out;
}

TEST(ExportReadingOrder, BodySizeVotesByTextLength) {
  const std::string text(900, 'x');
  struct Case {
    const char* name;
    std::vector<double> sizes;
    double body;
  };
  const Case cases[] = {
      {"12 seen after 10 wins the tie", {10, 12}, 12.0},
      {"10 seen after 12 wins the tie", {12, 10}, 10.0},
      {"10.25 votes for 10.5", {10.25}, 10.5},
      {"10.24 votes for 10", {10.24}, 10.0},
      {"no text", {}, 11.0},
  };
  for (const Case& c : cases) {
    std::vector<ExportTextItem> runs;
    for (const double s : c.sizes) runs.push_back(run(text, 0, 100, 10, s));
    const std::vector<ExportPageObject> pages{page_of(runs)};
    EXPECT_EQ(body_text_size(pages), c.body) << c.name;
  }
}

TEST(ExportReadingOrder, PageBreaksBetweenPagesOnly) {
  const std::vector<ExportPageObject> pages{page_of({run("one", 10, 700, 30)}), page_of({}),
                                            page_of({run("three", 10, 700, 30)})};
  EXPECT_EQ(labels(reconstruct_layout(pages)), (std::vector<std::string>{"one", "|", "|", "three"}));
  EXPECT_EQ(labels(reconstruct_layout(std::span(pages).first(1))), std::vector<std::string>{"one"});
  EXPECT_TRUE(reconstruct_layout({}).empty());
}

TEST(ExportReadingOrder, TwoColumnsUnderASpanningHeading) {
  std::vector<ExportTextItem> runs{run("Heading across", 50, 760, 500, 20)};
  for (int i = 0; i < 3; ++i) runs.push_back(run("L" + std::to_string(i) + ".", 50, 700 - 30.0 * i, 200));
  for (int i = 0; i < 3; ++i) runs.push_back(run("R" + std::to_string(i) + ".", 320, 685 - 30.0 * i, 200));
  const std::vector<ExportPageObject> pages{page_of(runs)};
  const auto items = reconstruct_layout(pages);
  EXPECT_EQ(labels(items), (std::vector<std::string>{"Heading across", "L0.", "L1.", "L2.", "R0.", "R1.", "R2."}));
  EXPECT_EQ(std::get<ExportBlock>(items[0]).heading_level, 1);
}

TEST(ExportReadingOrder, RotatedPagesAreStraightened) {
  // Text at 90 degrees runs bottom to top; its lines stand left to right.
  std::vector<ExportTextItem> runs;
  for (int i = 0; i < 3; ++i) {
    ExportTextItem r = run("line" + std::to_string(i) + ".", 100 + 20.0 * i, 400, 10);
    r.y0 = 100;
    r.angle = 90;
    runs.push_back(r);
  }
  EXPECT_EQ(dominant_text_angle(runs), 90);
  const std::vector<ExportPageObject> pages{page_of(runs)};
  EXPECT_EQ(labels(reconstruct_layout(pages)), (std::vector<std::string>{"line0.", "line1.", "line2."}));
  for (ExportTextItem& r : runs) r.angle = 0.05;
  EXPECT_EQ(dominant_text_angle(runs), 0);
  const Box b = rotated_bounds({0, 0, 10, 100}, 90);
  EXPECT_NEAR(b.x0, 0, 1e-9);
  EXPECT_NEAR(b.x1, 100, 1e-9);
  EXPECT_NEAR(b.y0, -10, 1e-9);
  EXPECT_NEAR(b.y1, 0, 1e-9);
  EXPECT_EQ(rotated_bounds({1, 2, 3, 4}, std::numeric_limits<double>::quiet_NaN()), (Box{1, 2, 3, 4}));
}

TEST(ExportReadingOrder, LargePagesSortTopToBottom) {
  // 2001 items: one stable sort by top, then left, instead of the chaining
  // (which would read the left column first).
  std::vector<PlacedItem> items;
  for (int i = 0; i < 2001; ++i) {
    const double x = i % 2 == 0 ? 300 : 10;
    const double y = 10000 - 10.0 * (i / 2);
    items.push_back({x, y - 8, x + 100, y, 10, PageBreak{}});
  }
  const auto order = reading_order(items);
  ASSERT_EQ(order.size(), 2001u);
  EXPECT_EQ(order[0], 1u);
  EXPECT_EQ(order[1], 0u);
  EXPECT_EQ(order[2], 3u);
  // The same two columns under the limit read column by column.
  items.resize(20);
  const auto chained = reading_order(items);
  EXPECT_EQ(chained[0], 1u);
  EXPECT_EQ(chained[1], 3u);
  EXPECT_EQ(reading_order(std::span(items).first(1)), std::vector<std::size_t>{0});
}

TEST(ExportReadingOrder, ImagesAndTablesTakeTheirPlace) {
  ExportPageObject page = page_of({run("Above.", 100, 750, 100)});
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) page.texts.push_back(run("c", 100 + 100.0 * c, 700 - 20.0 * r, 40));
  }
  page.texts.push_back(run("Below.", 100, 400, 100));
  ExportImage image;
  image.x0 = 100;
  image.x1 = 200;
  image.y0 = 450;
  image.y1 = 550;
  page.images.push_back(image);
  const std::vector<ExportPageObject> pages{page};
  EXPECT_EQ(labels(reconstruct_layout(pages)), (std::vector<std::string>{"Above.", "table", "image", "Below."}));
}

TEST(ExportReadingOrder, HostileNumbersStillGiveEveryItemOnce) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<ExportTextItem> runs;
  const double values[] = {nan, inf, -inf, -nan, 0.4, 500, 1e308};
  for (const double v : values) {
    ExportTextItem r = run("v", v, v, 10, v);
    r.angle = v;
    runs.push_back(r);
    runs.push_back(run("w", 10, v, v, 10));
  }
  ExportPageObject page = page_of(runs);
  page.ruled_lines.push_back({nan, 0, inf, 1});
  const std::vector<ExportPageObject> pages{page, page};
  const auto items = reconstruct_layout(pages);
  // Every run lands at most once, and the pages stay apart.
  std::set<std::pair<std::size_t, std::size_t>> seen;
  std::size_t breaks = 0;
  for (const ExportItem& item : items) {
    breaks += std::holds_alternative<PageBreak>(item) ? 1 : 0;
    if (const auto* b = std::get_if<ExportBlock>(&item)) {
      for (const ExportSpan& span : b->spans) EXPECT_TRUE(seen.insert({span.page, span.run}).second);
    }
  }
  EXPECT_EQ(breaks, 1u);
  EXPECT_GE(seen.size(), runs.size());
}

}  // namespace
