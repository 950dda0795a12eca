#include "edit/paragraphs.hpp"

#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "page_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace varnosta::edit {
namespace {

struct Grouped {
  std::vector<TextLine> lines;
  std::vector<TextParagraph> paragraphs;
};

Grouped group(const std::string& content, bool mixed = true) {
  const pdf::CosDocument document = edit_testing::page_document(
      content, "/Font << /F1 5 0 R /F2 6 0 R >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"});
  Grouped g;
  auto lines = page_text_blocks(document, 0);
  EXPECT_TRUE(lines) << lines.error().text();
  if (lines) g.lines = *lines;
  g.paragraphs = group_text_runs(g.lines, mixed);
  return g;
}

std::vector<std::string> texts(const Grouped& g) {
  std::vector<std::string> out;
  for (const auto& p : g.paragraphs) out.push_back(p.text);
  return out;
}

// Lines at 12 points apart from y = 700, one Td each.
std::string rows(const std::vector<std::string>& lines, double step = 12, double size = 10) {
  std::string out = "BT /F1 " + std::to_string(size) + " Tf 72 700 Td ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "0 " + std::to_string(-step) + " Td ";
    out += "(" + lines[i] + ") Tj ";
  }
  return out + "ET";
}

TEST(Paragraphs, RowsAndParagraphs) {
  // A bold word in the middle of a sentence.
  const char* bold = "BT /F1 10 Tf 72 700 Td (Some ) Tj /F2 10 Tf (bold) Tj /F1 10 Tf ( words) Tj ET";
  EXPECT_EQ(texts(group(bold)), (std::vector<std::string>{"Some bold words"}));
  EXPECT_EQ(group(bold, false).paragraphs.size(), 3u);
  // A superscript right after m.
  const char* superscript = "BT /F1 10 Tf 72 700 Td (5 m) Tj /F1 6 Tf 4 Ts (2) Tj ET";
  const auto sup = group(superscript);
  ASSERT_EQ(sup.paragraphs.size(), 1u);
  EXPECT_EQ(sup.paragraphs[0].rows.size(), 1u);
  // Two text objects that touch without white space.
  // (The line reader merges them; lines from two content streams meet here.)
  std::vector<TextLine> touching = group("BT /F1 10 Tf 72 700 Td (ab) Tj ET").lines;
  std::vector<TextLine> second = group("q Q BT /F1 10 Tf 83.12 700 Td (cd) Tj ET").lines;
  ASSERT_EQ(touching.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  touching.push_back(second[0]);
  // Two rows on one baseline: two paragraphs.
  const auto touch = group_text_runs(touching, true);
  ASSERT_EQ(touch.size(), 2u);
  EXPECT_EQ(touch[0].text, "ab");
  EXPECT_EQ(touch[1].text, "cd");
  // With a space between them they share a row.
  touching[1].text = " cd";
  const auto spaced = group_text_runs(touching, true);
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].text, "ab cd");
  EXPECT_EQ(group("").paragraphs.size(), 0u);
}

// A Hebrew word drawn (last letter first) with the space after it in its
// own font, then a Latin word in another font: the space still parts the
// two words, whichever side of the Hebrew one it is read on.
TEST(Paragraphs, SpaceAfterARightToLeftRunInAnotherFont) {
  std::vector<std::string> objects = edit_testing::mapped_font_objects(
      6, {{0x20, "0020"}, {0x41, "05D0"}, {0x42, "05D1"}, {0x43, "05D2"}, {0x44, "05D3"}});
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  const struct {
    const char* content;
    const char* text;
  } cases[] = {
      {"BT /F3 10 Tf 72 700 Td (DCBA ) Tj /F4 10 Tf (word) Tj ET",
       " \u05D0\u05D1\u05D2\u05D3 word"},
      {"BT /F3 10 Tf 72 700 Td (DCBA) Tj /F4 10 Tf ( word) Tj ET", "\u05D0\u05D1\u05D2\u05D3 word"},
      {"BT /F3 10 Tf 72 700 Td (DCBA) Tj /F4 10 Tf 30 0 Td (word) Tj ET",
       "\u05D0\u05D1\u05D2\u05D3 word"},
      // Touching words stay one.
      {"BT /F3 10 Tf 72 700 Td (DCBA) Tj /F4 10 Tf (word) Tj ET", "\u05D0\u05D1\u05D2\u05D3word"},
      // Two Hebrew words, the space inside the run.
      {"BT /F3 10 Tf 72 700 Td (BA DC) Tj /F4 10 Tf ( word) Tj ET",
       "\u05D2\u05D3 \u05D0\u05D1 word"},
  };
  for (const auto& c : cases) {
    const pdf::CosDocument document = edit_testing::page_document(
        c.content, "/Font << /F1 5 0 R /F3 6 0 R /F4 8 0 R >>", objects);
    auto lines = page_text_blocks(document, 0);
    ASSERT_TRUE(lines) << lines.error().text();
    const auto paragraphs = group_text_runs(*lines, true);
    ASSERT_EQ(paragraphs.size(), 1u) << c.content;
    EXPECT_EQ(paragraphs[0].text, c.text) << c.content;
  }
}

TEST(Paragraphs, ListsBlankLinesAndHyphens) {
  const auto list = group(rows({"\x95 first item", "continued", "\x95 second item"}));
  // WinAnsi 0x95 is the bullet.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"\u2022 first item\ncontinued", "\u2022 second item"}));
  const auto blocks = group("BT /F1 10 Tf 72 700 Td (one) Tj 0 -12 Td (two) Tj 0 -24 Td (three) Tj ET");
  EXPECT_EQ(texts(blocks), (std::vector<std::string>{"one\ntwo", "three"}));
  const auto hyphen = group(rows({"a hyphen-", "ated word"}));
  ASSERT_EQ(hyphen.paragraphs.size(), 1u);
  EXPECT_EQ(hyphen.paragraphs[0].flowing_text, "a hyphenated word");
  EXPECT_EQ(hyphen.paragraphs[0].text, "a hyphen-\nated word");
  EXPECT_EQ(hyphen.paragraphs[0].line_spans.size(), 2u);
}

TEST(Paragraphs, HeadingsAndIndents) {
  // A 20 pt bold heading 30 pt above two rows of 10 pt text, all on one
  // left edge: the heading is a paragraph, the rows another.
  const auto headed = group(
      "BT /F2 20 Tf 72 730 Td (1 Your Chapter) Tj ET "
      "BT /F1 10 Tf 72 700 Td (Lorem ipsum dolor) Tj 0 -12 Td (sit amet) Tj ET");
  EXPECT_EQ(texts(headed), (std::vector<std::string>{"1 Your Chapter", "Lorem ipsum dolor\nsit amet"}));
  // A first row indented from ragged rows below it opens their paragraph.
  const auto indented = group(
      "BT /F1 10 Tf 82 700 Td (an indented first row) Tj -10 -12 Td (a row) Tj 0 -12 Td (the longest row of all) Tj ET");
  EXPECT_EQ(indented.paragraphs.size(), 1u);
  // A short indented row over a longer one is a paragraph of its own.
  const auto verse = group("BT /F1 10 Tf 82 700 Td (a short row) Tj -10 -12 Td (the longest row of them all) Tj ET");
  EXPECT_EQ(verse.paragraphs.size(), 2u);
  // A row that opens with a small footnote mark keeps its text's size.
  const auto marked = group(
      "BT /F1 10 Tf 72 700 Td (first row of text) Tj ET "
      "BT /F1 6 Tf 72 688 Td (1) Tj /F1 10 Tf (second row of text) Tj ET");
  EXPECT_EQ(marked.paragraphs.size(), 1u);
}

// Rows as a writer sets them (Helvetica 10, "n" 5.56 points wide): the
// first row of a paragraph set in by 36 points (over three times the size)
// or out of the rows below (a hanging indent, its rows ragged), the rows
// below on one left edge at one spacing; a paragraph over and under a row
// of table cells; two columns side by side on the same baselines.
TEST(Paragraphs, WritersIndentsCellsAndColumns) {
  const auto n = [](int count) { return std::string(static_cast<std::size_t>(count), 'n'); };
  const auto at = [](double x, double y, const std::string& text) {
    return "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + text + ") Tj ";
  };
  const struct {
    const char* what;
    std::string content;
    std::vector<std::string> texts;
  } cases[] = {
      {"first row set in",
       at(108, 700, n(48)) + at(72, 687, n(55)) + at(72, 674, n(55)) + at(72, 661, n(20)),
       {n(48) + "\n" + n(55) + "\n" + n(55) + "\n" + n(20)}},
      {"two rows, the next paragraph set in alike",
       at(108, 700, n(48)) + at(72, 687, n(20)) + at(108, 674, n(48)) + at(72, 661, n(55)),
       {n(48) + "\n" + n(20), n(48) + "\n" + n(55)}},
      {"hanging indent",
       at(72, 700, n(52)) + at(108, 687, n(50)) + at(108, 674, n(45)) + at(108, 661, n(30)),
       {n(52) + "\n" + n(50) + "\n" + n(45) + "\n" + n(30)}},
      {"a short row over rows set out",
       at(72, 700, n(10)) + at(108, 687, n(50)) + at(108, 674, n(50)),
       {n(10), n(50) + "\n" + n(50)}},
      {"cells below a paragraph",
       at(72, 700, n(60)) + at(72, 686, "cell one") + at(200, 686, "cell two") +
           at(330, 686, "cell three"),
       {n(60), "cell one", "cell two", "cell three"}},
      // Drawn from the right, the row's last cell stands over the text.
      {"a paragraph below cells",
       at(330, 700, "cell three") + at(200, 700, "cell two") + at(72, 700, "cell one") +
           at(72, 686, n(60)),
       {"cell three", "cell two", "cell one", n(60)}},
      {"two columns",
       at(72, 700, n(30)) + at(72, 687, n(30)) + at(72, 674, n(20)) + at(300, 700, n(30)) +
           at(300, 687, n(30)) + at(300, 674, n(25)),
       {n(30) + "\n" + n(30) + "\n" + n(20), n(30) + "\n" + n(30) + "\n" + n(25)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(group("BT /F1 10 Tf " + c.content + "ET")), c.texts) << c.what;
  }
}

TEST(Paragraphs, SoftBreaks) {
  const auto soft = group(
      "BT /F1 10 Tf 72 700 Td (first row of a paragraph) Tj ET "
      "/VNSoft <</N 2>> BDC BT /F1 10 Tf 72 688 Td (second) Tj ET EMC");
  ASSERT_EQ(soft.paragraphs.size(), 1u);
  EXPECT_EQ(soft.paragraphs[0].reflowed_text, "first row of a paragraph  second");
  const auto hard = group(
      "BT /F1 10 Tf 72 700 Td (first row of a paragraph) Tj ET "
      "/VNHard BMC BT /F1 10 Tf 72 688 Td (second) Tj ET EMC");
  ASSERT_EQ(hard.paragraphs.size(), 1u);
  EXPECT_EQ(hard.paragraphs[0].reflowed_text, "first row of a paragraph\nsecond");
}

TEST(Paragraphs, InvisibleLayerSize) {
  const auto g = group(
      "BT 3 Tr /F1 10 Tf 72 700 Td (one two three) Tj /F1 20 Tf ( four) Tj ET");
  ASSERT_EQ(g.paragraphs.size(), 1u) << g.paragraphs.size();
  EXPECT_TRUE(g.paragraphs[0].all_invisible);
  EXPECT_DOUBLE_EQ(g.paragraphs[0].font_size, 10);
}

TEST(Paragraphs, ListMarkers) {
  const struct {
    const char* text;
    bool marker;
  } cases[] = {{"", false},
               {"* a", true},
               {"\u2022x", true},
               {"12. Item", true},
               {"a) b", true},
               {"1.", true},
               {"ab) c", false},
               {"12x", false},
               {"1.5", false},
               {"\u2013 dash", true},
               // Symbol's and Wingdings' bullets as Word and LibreOffice map them.
               {"\uf0b7 item", true},
               {"\uf0a7 item", true},
               {"\uf0e0 item", false}};
  for (const auto& c : cases) EXPECT_EQ(starts_with_list_marker(c.text), c.marker) << c.text;
}

// Rows as a writer sets them (Helvetica 10, "n" 5.56 points wide), read
// with the page's drawings: a rule, a thin bar or a shaded cell's edge
// between a row and the one-column cell below it parts them; a white box
// (nothing on paper), a highlight behind the row, an underline of the row above, a short stroke at
// one end and a frame's edge under part of both rows do not. A heading set a fifth larger in
// another font, and a short row followed by a drop a quarter larger than the paragraph's spacing,
// end a paragraph; the same rows in one font, or with a full row above
// the drop, stay one.
TEST(Paragraphs, DrawingsAndWritersSpacing) {
  const auto n = [](int count) { return std::string(static_cast<std::size_t>(count), 'n'); };
  const auto at = [](const char* font, double x, double y, const std::string& text) {
    return fmt::format("BT /{} 10 Tf 1 0 0 1 {} {} Tm ({}) Tj ET ", font, x, y, text);
  };
  const std::string above_cell = at("F1", 72, 700, n(60)) + at("F1", 76, 686, n(20));
  const struct {
    const char* what;
    std::string content;
    std::size_t paragraphs;
  } cases[] = {
      {"no drawing", above_cell, 1},
      {"a rule", above_cell + "72 693 m 400 693 l S", 2},
      {"a thin bar", above_cell + "72 692.8 328 0.5 re f", 2},
      {"a shaded cell", "0.9 g 70 679 340 14 re f 0 g " + above_cell, 2},
      {"a highlight", "1 1 0 rg 76 683.5 111.2 10 re f 0 g " + above_cell, 1},
      {"a white box", "1 g 70 679 340 14 re f 0 g " + above_cell, 1},
      // The highlight of the first row as it stood before a rewrite laid
      // the row out again, now past both rows' right ends.
      {"a highlight left by an earlier layout", "1 1 0 rg 72 697 360 11 re f 0 g " + above_cell, 1},
      // And one left behind a centred row, wider than the row now and past
      // both rows' ends, centred where the row is.
      {"a highlight left behind a centred row",
       "1 1 0 rg 60 683.5 357.6 10 re f 0 g " + at("F1", 72, 700, n(60)) + at("F1", 183.2, 686, n(20)), 1},
      // Fills in the page's own colour spaces: an ICC-based one read as
      // the device space of its N, a pattern taken for shading.
      {"a cell shaded in an ICC space", "/Icc cs 0.9 0.9 0.9 sc 70 679 340 14 re f 0 g " + above_cell, 2},
      {"a white box in an ICC space", "/Icc cs 1 1 1 sc 70 679 340 14 re f 0 g " + above_cell, 1},
      {"a cell shaded by a pattern", "/Pat cs /P0 scn 70 679 340 14 re f 0 g " + above_cell, 2},
      {"an underline", above_cell + "72 699 m 405 699 l S", 1},
      {"a short stroke", above_cell + "380 693 m 405 693 l S", 1},
      {"a frame's edge under part of both rows",
       at("F1", 72, 700, n(60)) + at("F1", 72, 686, n(60)) + "70 693 m 300 693 l S", 1},
      {"a heading in another font",
       "BT /F2 12 Tf 72 716 Td (Heading) Tj ET " + at("F1", 72, 700, n(60)) +
           at("F1", 72, 688, n(60)),
       2},
      {"a larger row in one font",
       "BT /F1 12 Tf 72 716 Td (Heading) Tj ET " + at("F1", 72, 700, n(60)) +
           at("F1", 72, 688, n(60)),
       1},
      {"space after a short row",
       at("F1", 72, 700, n(60)) + at("F1", 72, 687, n(60)) + at("F1", 72, 674, n(20)) +
           at("F1", 72, 657, n(60)) + at("F1", 72, 644, n(30)),
       2},
      {"a drop after a full row",
       at("F1", 72, 700, n(60)) + at("F1", 72, 687, n(60)) + at("F1", 72, 674, n(60)) +
           at("F1", 72, 657, n(60)) + at("F1", 72, 644, n(30)),
       1},
  };
  for (const auto& c : cases) {
    const pdf::CosDocument document = edit_testing::page_document(
        c.content,
        "/Font << /F1 5 0 R /F2 6 0 R >> /ColorSpace << /Icc [/ICCBased 7 0 R] /Pat /Pattern >> "
        "/Pattern << /P0 8 0 R >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
         edit_testing::stream_object("/N 3", "profile"),
         "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [70 0 410 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.8] /C1 [0.95] /N 1 >> >> >>"});
    const auto paragraphs = regroup_page_text(document, 0);
    ASSERT_TRUE(paragraphs) << c.what;
    EXPECT_EQ(paragraphs->size(), c.paragraphs) << c.what;
  }
}

TEST(Paragraphs, TextBlocks) {
  const pdf::CosDocument document = edit_testing::page_document(rows({"one", "two"}));
  const auto paragraphs = regroup_page_text(document, 0);
  ASSERT_TRUE(paragraphs);
  ASSERT_EQ(paragraphs->size(), 1u);
  const TextBlock block = text_block_of(paragraphs->front());
  EXPECT_EQ(block.text, "one\ntwo");
  EXPECT_TRUE(block.box_known);
  const auto missing = regroup_page_text(document, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "page 2 does not exist");
}

}  // namespace
}  // namespace varnosta::edit
