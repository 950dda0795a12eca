#include "layout_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace export_test;

// A grid of cells 100 points apart across and 20 down, each run 40 wide.
std::vector<ExportTextItem> grid(std::size_t rows, std::size_t columns, double width = 40) {
  std::vector<ExportTextItem> runs;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      runs.push_back(run("r" + std::to_string(r) + "c" + std::to_string(c), 100 + 100.0 * static_cast<double>(c),
                         700 - 20.0 * static_cast<double>(r), width));
    }
  }
  return runs;
}

// Rules around and between the cells of grid(rows, columns): the column
// boundaries at x 95, 195, ... and the row boundaries 5 below each row.
std::vector<RuledLine> grid_rules(std::size_t rows, std::size_t columns, bool between_rows, bool outer) {
  std::vector<RuledLine> rules;
  const double top = 705;
  const double bottom = 700 - 20.0 * static_cast<double>(rows) + 5;
  const double right = 100 + 100.0 * static_cast<double>(columns - 1) + 50;
  for (std::size_t c = 1; c < columns; ++c) rules.push_back(vrule(95 + 100.0 * static_cast<double>(c), bottom, top));
  if (between_rows) {
    for (std::size_t r = 1; r < rows; ++r) rules.push_back(hrule(90, right, 705 - 20.0 * static_cast<double>(r)));
  }
  if (outer) {
    rules.push_back(hrule(90, right, top));
    rules.push_back(hrule(90, right, bottom));
    rules.push_back(vrule(92, bottom, top));
    rules.push_back(vrule(right, bottom, top));
  }
  return rules;
}

TEST(ExportTables, GridsFromAlignmentAndRules) {
  struct Case {
    const char* name;
    std::size_t rows, columns;
    std::vector<RuledLine> rules;
    std::size_t tables;
    TableBorders borders;
  };
  const Case cases[] = {
      {"3x3 without rules", 3, 3, {}, 1, unruled_table},
      {"2x2 without rules", 2, 2, {}, 0, {}},
      {"2x2, column rule only", 2, 2, grid_rules(2, 2, false, false), 0, {}},
      {"2x2, ruled between rows", 2, 2, grid_rules(2, 2, true, false), 1, {0, 0, 0, 0}},
      {"2x2, fully ruled", 2, 2, grid_rules(2, 2, true, true), 1, {1, 1, 1, 1}},
      {"2x3 rows without rules", 3, 2, {}, 1, unruled_table},
      {"3x3, column rules only", 3, 3, grid_rules(3, 3, false, false), 1, unruled_table},
      {"3x3 fully ruled", 3, 3, grid_rules(3, 3, true, true), 1, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const auto runs = grid(c.rows, c.columns);
    const PageTables t = layout_page_objects(runs, c.rules);
    ASSERT_EQ(t.tables.size(), c.tables) << c.name;
    if (c.tables == 0) {
      EXPECT_EQ(std::count(t.used.begin(), t.used.end(), true), 0) << c.name;
      continue;
    }
    const ExportTable& table = t.tables[0];
    EXPECT_EQ(table.borders, c.borders) << c.name;
    EXPECT_EQ(table.column_edges.size(), c.columns) << c.name;
    ASSERT_EQ(table.rows.size(), c.rows) << c.name;
    EXPECT_EQ(table.rows[1][1].text, "r1c1") << c.name;
    EXPECT_DOUBLE_EQ(table.x0, 100) << c.name;
    EXPECT_DOUBLE_EQ(table.x1, 100 + 100.0 * static_cast<double>(c.columns - 1) + 40 + 4) << c.name;
    EXPECT_EQ(std::count(t.used.begin(), t.used.end(), true), static_cast<long>(c.rows * c.columns)) << c.name;
  }
}

TEST(ExportTables, NoAnchorsNoTables) {
  std::vector<ExportTextItem> runs;
  for (int i = 0; i < 6; ++i) runs.push_back(run("word", 10.0 + 30 * i, 700 - 20.0 * i, 20));
  const PageTables t = layout_page_objects(runs, {});
  EXPECT_TRUE(t.tables.empty());
  EXPECT_EQ(t.used, std::vector<bool>(6, false));
}

TEST(ExportTables, SpanningHeadingEmptyAndJoinedCells) {
  auto runs = grid(3, 3);
  // A heading over the first two columns above the grid.
  runs.push_back(run("Spanning heading", 100, 720, 150));
  // Row 1 loses its middle cell.
  runs.erase(runs.begin() + 4);
  const PageTables t = layout_page_objects(runs, {});
  ASSERT_EQ(t.tables.size(), 1u);
  const ExportTable& table = t.tables[0];
  ASSERT_EQ(table.rows.size(), 4u);
  ASSERT_EQ(table.rows[0].size(), 1u) << "no trailing empty cells after a spanning one";
  EXPECT_EQ(table.rows[0][0].text, "Spanning heading");
  EXPECT_EQ(table.rows[0][0].column_span, 2u);
  ASSERT_EQ(table.rows[2].size(), 3u);
  EXPECT_EQ(table.rows[2][1].text, "");
  EXPECT_EQ(table.rows[2][1].font_size, 11.0);
  EXPECT_EQ(table.rows[2][1].column_span, 1u);

  // Two stacked runs in one cell beside a tall one join with a space.
  std::vector<ExportTextItem> stacked = grid(3, 3);
  ExportTextItem tall = run("tall", 100, 780, 40, 10);
  tall.y0 = 755;
  stacked.push_back(tall);
  stacked.push_back(run("u", 200, 780, 4, 10));
  stacked.push_back(run("l", 200, 770, 4, 10));
  stacked.back().font_size = 9;
  const PageTables s = layout_page_objects(stacked, {});
  ASSERT_EQ(s.tables.size(), 1u);
  ASSERT_EQ(s.tables[0].rows.size(), 4u);
  EXPECT_EQ(s.tables[0].rows[0][1].text, "u l");
  EXPECT_EQ(s.tables[0].rows[0][1].font_size, 10);
}

TEST(ExportTables, BulletsAndStraysStayOutOfColumns) {
  auto runs = grid(3, 3);
  // A bullet left of each row makes no column of its own.
  for (int r = 0; r < 3; ++r) runs.push_back(run("\xE2\x80\xA2", 88, 700 - 20.0 * r, 4));
  // A run matching no column edge stays in the text flow.
  runs.push_back(run("stray", 150, 680, 10));
  const PageTables t = layout_page_objects(runs, {});
  ASSERT_EQ(t.tables.size(), 1u);
  EXPECT_EQ(t.tables[0].column_edges.size(), 3u);
  EXPECT_FALSE(t.used.back());
}

TEST(ExportTables, ColumnLimit) {
  const PageTables t63 = layout_page_objects(grid(3, 63, 20), {});
  EXPECT_EQ(t63.tables.size(), 1u);
  const PageTables t64 = layout_page_objects(grid(3, 64, 20), {});
  EXPECT_TRUE(t64.tables.empty());
}

TEST(ExportTables, OverlappingRowsAreNotTableRows) {
  std::vector<ExportTextItem> runs;
  for (int r = 0; r < 3; ++r) {
    runs.push_back(run("wide left text", 100, 700 - 20.0 * r, 110));
    runs.push_back(run("right", 200, 700 - 20.0 * r, 40));
  }
  EXPECT_TRUE(layout_page_objects(runs, {}).tables.empty());
}

TEST(ExportTables, RuleBudgetEndsRuledGrids) {
  // More rules than the page's allowance: rules that would make the grid
  // are never reached, so the 2x2 table is not made.
  std::vector<RuledLine> rules(4000000, hrule(0, 10, 10));
  for (const RuledLine& r : grid_rules(2, 2, true, true)) rules.push_back(r);
  EXPECT_TRUE(layout_page_objects(grid(2, 2), rules).tables.empty());
  EXPECT_EQ(layout_page_objects(grid(2, 2), grid_rules(2, 2, true, true)).tables.size(), 1u);
}

}  // namespace
