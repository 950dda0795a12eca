#include "export/text_outputs.hpp"

#include "layout_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace export_test;

ExportPageObject page_of(std::vector<ExportTextItem> runs) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = 612;
  p.view_height = 792;
  return p;
}

// One line of runs side by side, each 40 wide and 1 point apart (no gap
// space), ending in a full stop so that nothing joins it.
ExportPageObject line_of(std::vector<std::pair<std::string, std::pair<bool, bool>>> pieces, double size = 10) {
  std::vector<ExportTextItem> runs;
  double x = 72;
  for (auto& [text, style] : pieces) {
    ExportTextItem r = run(text, x, 700, 40, size, style.first);
    r.italic = style.second;
    runs.push_back(r);
    x += 41;
  }
  return page_of(runs);
}

constexpr std::pair<bool, bool> plain{false, false};
constexpr std::pair<bool, bool> bold{true, false};
constexpr std::pair<bool, bool> italic{false, true};

TEST(ExportMarkdown, EmphasisAndEscapes) {
  struct Case {
    const char* name;
    ExportPageObject page;
    const char* markdown;
  };
  const Case cases[] = {
      {"bold then colon", line_of({{"Total", bold}, {": 10", plain}}), "**Total**: 10\n"},
      {"bold then italic", line_of({{"ab", bold}, {"cd", italic}}), "<strong>ab</strong>*cd*\n"},
      {"spaces outside", line_of({{"a", plain}, {" Total ", bold}, {"b", plain}}), "a **Total** b\n"},
      {"numbered", line_of({{"1. First", plain}}), "1\\. First\n"},
      {"parenthesis", line_of({{"12) x", plain}}), "12\\) x\n"},
      {"dash", line_of({{"- item", plain}}), "\\- item\n"},
      {"range", line_of({{"1-2", plain}}), "1-2\n"},
      {"escapes", line_of({{"a|b_c*d\ne", plain}}), "a\\|b\\_c\\*d e\n"},
      {"no text", page_of({}), "\n"},
  };
  for (const Case& c : cases) {
    const std::vector<ExportPageObject> pages{c.page};
    EXPECT_EQ(write_markdown(pages), c.markdown) << c.name;
  }
  EXPECT_EQ(escape_markdown_text("!#&*<>[\\]_`|~\x01\t"), "\\!\\#\\&\\*\\<\\>\\[\\\\\\]\\_\\`\\|\\~ ");
  EXPECT_EQ(markdown_emphasis("  x ", true, true, false, false), "  ***x*** ");
  EXPECT_EQ(markdown_emphasis("x", true, true, false, true), "<strong><em>x</em></strong>");
}

TEST(ExportMarkdown, HeadingsPagesAndTables) {
  std::vector<ExportTextItem> runs{run("Chapter", 72, 740, 80, 14, true)};
  ExportTextItem it = run("slanted", 156, 740, 80, 14, true);
  it.italic = true;
  runs.push_back(it);
  runs.push_back(run("Body text.", 72, 700, 80, 10));
  runs.push_back(run("More body text to weigh the body size.", 72, 600, 300, 10));
  const std::vector<ExportPageObject> pages{page_of(runs), page_of({run("Next.", 72, 700, 40)})};
  EXPECT_EQ(write_markdown(pages),
            "## Chapter *slanted*\n\nBody text.\n\nMore body text to weigh the body size.\n\n---\n\nNext.\n");

  // Two cells over three columns, then three cells; a span of 2 is followed
  // by one empty cell.
  std::vector<ExportTextItem> t;
  t.push_back(run("Wide|head", 100, 760, 150));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) t.push_back(run("c" + std::to_string(r) + std::to_string(c), 100 + 100.0 * c, 740 - 20.0 * r, 40));
  }
  const std::vector<ExportPageObject> table_pages{page_of(t)};
  EXPECT_EQ(write_markdown(table_pages),
            "| Wide\\|head |  |  |\n| --- | --- | --- |\n| c00 | c01 | c02 |\n| c10 | c11 | c12 |\n| c20 | c21 | c22 |\n");
}

TEST(ExportRtf, Texts) {
  const std::string head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n";
  ExportTextItem red = run("Red {x}", 72, 700, 40, 12, true);
  red.colour = {1, 0, 0};
  const std::vector<ExportPageObject> one{page_of({red, run("plain \xE2\x82\xAC\xEF\xBC\x81", 72, 600, 40, 12)})};
  EXPECT_EQ(write_rtf(one), head + "{\\colortbl;\\red255\\green0\\blue0;}\n\\pard {\\b\\fs24\\cf1 Red \\{x\\}}\\par\n"
                                   "\\pard {\\fs24 plain \\u8364?\\u-255?}\\par\n}");
  const std::vector<ExportPageObject> two{page_of({run("one.", 72, 700, 40)}), page_of({run("two.", 72, 700, 40)})};
  EXPECT_EQ(write_rtf(two), head + "\\pard {\\fs20 one.}\\par\n\\pard {\\fs20 \\page two.}\\par\n}");

  // A page break before a table is a paragraph of its own; cells end at
  // their last column's boundary.
  std::vector<ExportTextItem> t;
  for (int r = 0; r < 3; ++r) {
    t.push_back(run("a", 72, 700 - 20.0 * r, 40));
    t.push_back(run("b", 216, 700 - 20.0 * r, 140));
  }
  const std::vector<ExportPageObject> tables{page_of({run("x.", 72, 700, 40)}), page_of(t)};
  const std::string rtf = write_rtf(tables);
  EXPECT_NE(rtf.find("\\pard \\page \\par\n\\trowd\\trgaph108\\cellx4320\\cellx8116\\pard\\intbl {\\fs20 a}\\cell"
                     "\\pard\\intbl {\\fs20 b}\\cell\\row\n"),
            std::string::npos)
      << rtf;
  EXPECT_TRUE(rtf.ends_with("\\row\n\\pard}")) << rtf;
}

}  // namespace
