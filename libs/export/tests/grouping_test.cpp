#include "layout_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace export_test;

std::vector<std::string> group(const std::vector<ExportTextItem>& runs, double body = 10) {
  return group_texts(layout_group_items(runs, {}, body));
}

TEST(ExportGrouping, SpacesBetweenRunsOfOneLine) {
  struct Case {
    const char* name;
    std::vector<ExportTextItem> runs;
    std::vector<std::string> texts;
  };
  ExportTextItem spaced = run("two", 51, 700, 40);
  spaced.space_before = true;
  std::vector<Case> cases = {
      {"gap over 0.12 size", {run("one word", 10, 700, 40), run("two", 52, 700, 40)}, {"one word two"}},
      {"gap under it", {run("one word", 10, 700, 40), run("two", 51, 700, 40)}, {"one wordtwo"}},
      {"space_before", {run("one word", 10, 700, 40), spaced}, {"one word two"}},
      {"leading space", {run("one", 10, 700, 40), run(" two", 55, 700, 40)}, {"one two"}},
      {"trailing space", {run("one ", 10, 700, 40), run("two", 55, 700, 40)}, {"one two"}},
  };
  // A left-to-right stretch inside a right-to-left line: spaces between
  // its own words, and at its ends only where it stands apart.
  cases.push_back({"stretch in a right-to-left line",
                   {run("עולם גדול", 10, 700, 50), run("New", 63, 700, 20), run("York", 86, 700, 20),
                    run("שלום רב", 109, 700, 35)},
                   {"שלום רב New York עולם גדול"}});
  cases.push_back({"stretch touching the word to its right",
                   {run("עולם גדול", 10, 700, 50), run("New", 63, 700, 20), run("York", 86, 700, 20),
                    run("שלום רב", 106, 700, 35)},
                   {"שלום רבNew York עולם גדול"}});
  ExportTextItem tilted = run("two", 52, 700, 40);
  tilted.angle = 0.2;
  cases.push_back({"angle 0.2 apart", {run("one", 10, 700, 40), tilted}, {"one", "two"}});
  for (const Case& c : cases) EXPECT_EQ(group(c.runs), c.texts) << c.name;
}

// Two 10 pt lines 3 points apart, the first reaching the right margin of the
// page's text, with a wide line above fixing that margin.
std::vector<std::string> two_lines(std::string first, std::string second, double second_x = 10, double gap = 3,
                                   double second_size = 10) {
  std::vector<ExportTextItem> runs{run("A wide line of text that sets the margin here", 10, 760, 400)};
  runs.push_back(run(std::move(first), 10, 700, 398));
  runs.push_back(run(std::move(second), second_x, 700 - 10 - gap, 100, second_size));
  auto texts = group(runs);
  texts.erase(texts.begin());
  return texts;
}

TEST(ExportGrouping, LinesJoinIntoParagraphs) {
  struct Case {
    const char* first;
    const char* second;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"words running on", "to the next", {"words running on to the next"}},
      {"a hyphen-", "ated word", {"a hyphen-ated word"}},
      {"a sentence ends.", "Next one", {"a sentence ends.", "Next one"}},
      {"a colon:", "follows", {"a colon:", "follows"}},
      {"quoted end.\xE2\x80\x9D", "Next", {"quoted end.\xE2\x80\x9D", "Next"}},
      {"quoted word\xE2\x80\x9D", "next", {"quoted word\xE2\x80\x9D next"}},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x96\x87\xE5\xAD\x97", {"\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE5\xAD\x97"}},
      {"\xE4\xB8\xAD\xE6\x96\x87", "Latin", {"\xE4\xB8\xAD\xE6\x96\x87 Latin"}},
      {"item", "1) first", {"item", "1) first"}},
      {"item", "12. second", {"item", "12. second"}},
      {"item", "a) letter", {"item", "a) letter"}},
      {"item", "\xE2\x80\xA2 bullet", {"item", "\xE2\x80\xA2 bullet"}},
      {"item", "- hyphen", {"item", "- hyphen"}},
      {"item", "* star", {"item", "* star"}},
      {"year", "2024. not a marker", {"year 2024. not a marker"}},
      {"letter", "a. not a marker", {"letter a. not a marker"}},
      {"digit", "1.5 not a marker", {"digit 1.5 not a marker"}},
  };
  for (const Case& c : cases) EXPECT_EQ(two_lines(c.first, c.second), c.texts) << c.first << " / " << c.second;
}

TEST(ExportGrouping, ParagraphBreaksOnGeometry) {
  EXPECT_EQ(two_lines("run on", "indented", 14).size(), 2u) << "left edge more than 2 pt away";
  EXPECT_EQ(two_lines("run on", "far below", 10, 6).size(), 2u) << "gap over half a size";
  EXPECT_EQ(two_lines("run on", "other size", 10, 3, 11).size(), 2u) << "size differs by over 0.5";
  // A short line ends its paragraph even without punctuation.
  std::vector<ExportTextItem> runs{run("A wide line of text that sets the margin here", 10, 760, 400),
                                   run("short", 10, 700, 100), run("next", 10, 687, 100)};
  EXPECT_EQ(group(runs).size(), 3u);
}

TEST(ExportGrouping, HeadingLevels) {
  struct Case {
    const char* name;
    std::vector<ExportTextItem> runs;
    std::uint8_t level;
  };
  const std::string long_text(200, 'x');
  const Case cases[] = {
      {"20 pt", {run("Title", 0, 100, 50, 20)}, 1},
      {"14 pt bold", {run(std::string(30, 'h'), 0, 100, 50, 14, true)}, 2},
      {"11 pt bold ending in a full stop", {run("hhhhhhhhhhhhhhhhhhhhhhhhhhhhh.", 0, 100, 50, 11, true)}, 0},
      {"11 pt bold", {run(std::string(30, 'h'), 0, 100, 50, 11, true)}, 2},
      {"200 bytes", {run(long_text, 0, 100, 50, 20)}, 0},
      {"small footnote marker", {run("Title", 0, 100, 50, 20), run("123", 50, 100, 5, 8)}, 1},
      {"small long span", {run("Title", 0, 100, 50, 20), run("twelve chars", 50, 100, 5, 8)}, 0},
  };
  for (const Case& c : cases) {
    std::vector<ExportSpan> spans;
    for (std::size_t i = 0; i < c.runs.size(); ++i) spans.push_back({c.runs[i].text, 0, i});
    EXPECT_EQ(classify_heading(c.runs, spans, 11), c.level) << c.name;
  }
  // A heading line never joins its neighbours.
  std::vector<ExportTextItem> runs{run("A wide line of text that sets the margin here", 10, 760, 400),
                                   run("Heading", 10, 700, 398, 20), run("body after", 10, 677, 100, 10)};
  EXPECT_EQ(group(runs, 10).size(), 3u);
}

TEST(ExportGrouping, LoneBulletsPairWithTheirText) {
  const std::vector<ExportTextItem> runs{run("\xE2\x80\xA2", 10, 700, 4), run("listed text", 20, 700, 80)};
  EXPECT_TRUE(is_lone_bullet(runs[0]));
  EXPECT_EQ(pair_bullets(runs), (std::vector<BulletPair>{{0, 1}}));
  const auto links = link_line_neighbours(runs);
  EXPECT_EQ(links[1], std::optional<std::size_t>(0));
  EXPECT_EQ(group(runs), std::vector<std::string>{"\xE2\x80\xA2 listed text"});
  // A hyphen with text to its left on its line is no bullet.
  const std::vector<ExportTextItem> dashed{run("left", 0, 700, 20), run("-", 40, 700, 4), run("right", 50, 700, 30)};
  EXPECT_TRUE(pair_bullets(dashed).empty());
}

// Right-to-left items have their bullets on their right, a tab's width
// away: each bullet goes with the item on its line and opens it, and the
// items stay apart and make no table of two columns.
TEST(ExportGrouping, BulletsOnTheRightOfRightToLeftItems) {
  std::vector<ExportTextItem> runs;
  double y = 700;
  for (const char* item : {"לחם טרי", "חלב ושמנת", "תפוחים אדומים"}) {
    runs.push_back(run(item, 480, y, 40));
    runs.push_back(run("\xE2\x80\xA2", 532, y, 4));
    y -= 12;
  }
  EXPECT_EQ(pair_bullets(runs), (std::vector<BulletPair>{{1, 0}, {3, 2}, {5, 4}}));
  EXPECT_EQ(group(runs), (std::vector<std::string>{"\xE2\x80\xA2 לחם טרי", "\xE2\x80\xA2 חלב ושמנת",
                                                   "\xE2\x80\xA2 תפוחים אדומים"}));
  EXPECT_TRUE(layout_page_objects(runs, {}).tables.empty());
  // A dash with right-to-left text on its right is in a line, no bullet.
  const std::vector<ExportTextItem> dashed{run("שמאל", 0, 700, 20), run("-", 24, 700, 4), run("ימין", 32, 700, 30)};
  EXPECT_TRUE(pair_bullets(dashed).empty());
}

// Lists of runs of their own (a marker a tab from its item) under a line as
// wide as the text: an item goes on in a line that starts where its text
// does (ends there, right to left) from a line that runs to the text's far
// edge; a line under its bullet is what follows the list. A number drawn on
// the right of a right-to-left item, as it is seen (".1"), opens it as it
// is read.
TEST(ExportGrouping, ListItemsEndWhereTheirTextDoes) {
  const std::string bullet = "\xE2\x80\xA2";
  struct Case {
    const char* name;
    std::vector<ExportTextItem> runs;
    std::vector<std::string> texts;
  };
  const auto wide = [](const char* text) { return run(text, 10, 760, 400); };
  const Case cases[] = {
      {"a line under the bullets",
       {wide("A wide line of text that sets the margin"), run(bullet, 10, 700, 4), run("red apples", 22, 700, 50),
        run(bullet, 10, 688, 4), run("green pears", 22, 688, 55), run("That is all", 10, 676, 50)},
       {"A wide line of text that sets the margin", bullet + " red apples", bullet + " green pears", "That is all"}},
      {"an item that wraps to its text",
       {wide("A wide line of text that sets the margin"), run(bullet, 10, 700, 4),
        run("an item that runs to the edge", 22, 700, 388), run("and on", 22, 688, 30), run(bullet, 10, 676, 4),
        run("green pears", 22, 676, 55)},
       {"A wide line of text that sets the margin", bullet + " an item that runs to the edge and on",
        bullet + " green pears"}},
      {"an item that runs to the edge, then a line under its bullet",
       {wide("A wide line of text that sets the margin"), run(bullet, 10, 700, 4),
        run("an item that runs to the edge", 22, 700, 388), run("That is all", 10, 688, 50)},
       {"A wide line of text that sets the margin", bullet + " an item that runs to the edge", "That is all"}},
      {"an item in its run's text that wraps twice",
       {wide("A wide line of text that sets the margin"), run(bullet + " an item that runs to the edge", 10, 700, 400),
        run("and on to the edge", 36, 688, 374), run("and stops", 36, 676, 40), run("That is all", 10, 664, 50)},
       {"A wide line of text that sets the margin", bullet + " an item that runs to the edge and on to the edge and stops",
        "That is all"}},
      {"a dash that is no word of its own opens no item",
       {wide("A wide line of text that sets the margin"), run("-t sets the text of the whole line", 10, 700, 400),
        run("and goes on", 10, 688, 50)},
       {"A wide line of text that sets the margin", "-t sets the text of the whole line and goes on"}},
      {"right-to-left items numbered on their right",
       {wide("שורה רחבה של טקסט"), run("לחם טרי", 360, 700, 40), run(".1", 402, 700, 8),
        run("חלב ושמנת", 350, 688, 50), run(".2", 402, 688, 8), run("זה הכל", 380, 676, 30)},
       {"שורה רחבה של טקסט", "1. לחם טרי", "2. חלב ושמנת", "זה הכל"}},
      {"a right-to-left item that wraps to its text",
       {wide("שורה רחבה של טקסט"), run("פריט ארוך שמגיע עד הקצה", 10, 700, 386), run(bullet, 402, 700, 4),
        run("וממשיך", 356, 688, 40), run("זה הכל", 380, 676, 30)},
       {"שורה רחבה של טקסט", bullet + " פריט ארוך שמגיע עד הקצה וממשיך", "זה הכל"}},
  };
  for (const Case& c : cases) EXPECT_EQ(group(c.runs), c.texts) << c.name;
  // A number with more than its item on its line starts a table's row.
  const std::vector<ExportTextItem> priced{run("1.", 10, 700, 8), run("Apples", 30, 700, 40), run("3.50", 120, 700, 20)};
  EXPECT_TRUE(pair_bullets(priced).empty());
  EXPECT_EQ(pair_bullets(std::vector{priced[0], priced[1]}), (std::vector<BulletPair>{{0, 1}}));
  // On the left of left-to-right text ".5" is a decimal, no number seen
  // backwards.
  EXPECT_TRUE(pair_bullets(std::vector{run(".5", 10, 700, 8), run("inch of rain", 22, 700, 50)}).empty());
}

TEST(ExportGrouping, NonFiniteGeometryComesBackUnjoined) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ExportTextItem> runs{run("one", nan, nan, nan), run("two", nan, nan, nan)};
  runs[1].x0 = std::numeric_limits<double>::infinity();
  EXPECT_EQ(group(runs), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
