#include "edit/page_text.hpp"

#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

namespace varnosta::edit {
namespace {

using edit_testing::stream_object;

std::vector<TextLine> lines_of(const std::string& content, const std::string& resources = "",
                               bool split_invisible = false) {
  const pdf::CosDocument document = edit_testing::page_document(
      content, "/Font << /F1 5 0 R /F2 6 0 R >> " + resources,
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"});
  auto page = page_for_edit(document, 0);
  EXPECT_TRUE(page);
  auto lines = build_page_text_blocks(document, page->dictionary, true, split_invisible);
  EXPECT_TRUE(lines) << lines.error().text();
  return lines ? *lines : std::vector<TextLine>{};
}

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(PageTextLines, Merging) {
  const struct {
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      // 2.5 font sizes apart in one text object: one line.
      {"BT /F1 10 Tf 100 100 Td (one) Tj 25 0 Td (two) Tj ET", {"one two"}},
      // The same gap between two text objects: two lines.
      {"BT /F1 10 Tf 100 100 Td (one) Tj ET BT /F1 10 Tf 141.68 100 Td (two) Tj ET", {"one", "two"}},
      // A run of spaces in another font joins.
      {"BT /F1 10 Tf 100 100 Td (one) Tj /F2 10 Tf ( ) Tj /F1 10 Tf (two) Tj ET", {"one two"}},
      // A colour given by k continues one given by g.
      {"BT /F1 10 Tf 0 g 100 100 Td (one ) Tj 0 0 0 1 k (two) Tj ET", {"one two"}},
      {"BT /F1 10 Tf 0 g 100 100 Td (one ) Tj 1 0 0 rg (two) Tj ET", {"one ", "two"}},
      // Another baseline.
      {"BT /F1 10 Tf 100 100 Td (one) Tj 0 -12 Td (two) Tj ET", {"one", "two"}},
      // Lines of spaces only go.
      {"BT /F1 10 Tf 100 100 Td (   ) Tj ET", {}},
      // A chart's cells, one glyph an em, stand apart; digits set one by
      // one a little apart stay one number.
      {"BT /F1 10 Tf 100 100 Td (0) Tj 10 0 Td (1) Tj 10 0 Td (2) Tj 10 0 Td (3) Tj ET", {"0 1 2 3"}},
      {"BT /F1 10 Tf 100 100 Td (0) Tj 6.8 0 Td (1) Tj 6.8 0 Td (2) Tj 6.8 0 Td (3) Tj ET", {"0123"}},
      // Set back one glyph at a time: a space drawn in front of the line
      // keeps another from being put before it.
      {"BT /F1 10 Tf 300 100 Td (c) Tj -2.78 0 Td ( ) Tj -20 0 Td (b) Tj ET", {"b c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(lines_of(c.content)), c.lines) << c.content;
}

TEST(PageTextLines, InvisibleRuns) {
  const char* content = "BT /F1 10 Tf 3 Tr 100 100 Td (one ) Tj (two) Tj ET";
  EXPECT_EQ(texts(lines_of(content)), (std::vector<std::string>{"one two"}));
  EXPECT_EQ(texts(lines_of(content, "", true)), (std::vector<std::string>{"one ", "two"}));
}

TEST(PageTextLines, RecordsOfALine) {
  const auto lines = lines_of("BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hello ) Tj (world) Tj ET");
  ASSERT_EQ(lines.size(), 1u);
  const TextLine& l = lines[0];
  EXPECT_EQ(l.operations, (std::vector<std::uint64_t>{3, 4}));
  ASSERT_EQ(l.pieces.size(), 2u);
  EXPECT_EQ(l.pieces[1].text, "world");
  EXPECT_EQ(l.word_boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(l.start_x, 72);
  EXPECT_DOUBLE_EQ(l.start_y, 700);
  EXPECT_EQ(l.font_base_name, "Helvetica");
  EXPECT_EQ(l.fill_colour, (std::array<double, 3>{0, 0, 0}));
}

// Codes of a font whose ToUnicode map gives some glyphs several letters:
// A meem, B lam-alef, C seen, D kaf, E teh, F beh, G lam-alef with a fatha
// on the lam, H Hebrew alef-lamed, I final mem, J a fatha without advance.
const std::vector<std::pair<int, std::string>> ligature_codes = {
    {0x20, "0020"}, {0x41, "0645"}, {0x42, "06440627"}, {0x43, "0633"}, {0x44, "0643"}, {0x45, "062A"},
    {0x46, "0628"}, {0x47, "0644064E0627"}, {0x48, "05D005DC"}, {0x49, "05DD"}, {0x4A, "064E"}};
const char* ligature_widths = "/FirstChar 65 /LastChar 74 /Widths [556 556 556 556 556 556 556 556 556 0]";

// Right-to-left words drawn left to right as they show, a glyph of two
// letters among them: the glyph's letters read in the order it gives them.
TEST(PageTextLines, GlyphsOfSeveralLettersKeepTheirOrder) {
  const struct {
    const char* content;
    std::string line;
  } cases[] = {
      {"(FED ABC) Tj", "\u0633\u0644\u0627\u0645 \u0643\u062A\u0628"},
      // The words in runs of their own, the ligature's place in the second.
      {"(FED) Tj [-600] TJ (ABC) Tj", "\u0633\u0644\u0627\u0645 \u0643\u062A\u0628"},
      {"(AGC) Tj", "\u0633\u0644\u064E\u0627\u0645"},
      {"(IH) Tj", "\u05D0\u05DC\u05DD"},
      // A fatha set back over the meem, then over the lam-alef glyph: each
      // follows what it sits on, and the numbers that bring the pen back
      // open no gap.
      {"[(A) 278 (J) -278 (BC)] TJ", "\u0633\u0644\u0627\u0645\u064E"},
      {"[(AB) 278 (J) -278 (C)] TJ", "\u0633\u0644\u0627\u064E\u0645"},
      // The lam-alef's letters given by an ActualText of its one glyph.
      {"(A) Tj /Span <</ActualText <FEFF06440627>>> BDC (D) Tj EMC [278 (J) -278] TJ (C) Tj",
       "\u0633\u0644\u0627\u064E\u0645"},
  };
  for (const auto& c : cases) {
    const std::string content = std::string("BT /F3 20 Tf 100 700 Td ") + c.content + " ET";
    const pdf::CosDocument document = edit_testing::page_document(
        content, "/Font << /F3 6 0 R >>", edit_testing::mapped_font_objects(6, ligature_codes, ligature_widths));
    auto page = page_for_edit(document, 0);
    ASSERT_TRUE(page);
    auto lines = build_page_text_blocks(document, page->dictionary, true, false);
    ASSERT_TRUE(lines) << lines.error().text();
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{c.line})) << c.content;
  }
}

// Hebrew words drawn from their first letter with the pen moved back after
// each glyph, in one TJ or one glyph at a time: the line reads in the order
// of its letters, and its box and words are where the glyphs stand. Codes:
// A alef, B bet, C gimel, D dalet, E he, F a narrow vav, M a hiriq without
// advance; a, b, c, 1 and 2 themselves.
TEST(PageTextLines, GlyphsDrawnBackwardsReadInTheirOrder) {
  const std::vector<std::pair<int, std::string>> codes = {
      {0x41, "05D0"}, {0x42, "05D1"}, {0x43, "05D2"}, {0x44, "05D3"}, {0x45, "05D4"}, {0x46, "05D5"},
      {0x4D, "05B4"}, {0x61, "0061"}, {0x62, "0062"}, {0x63, "0063"}, {0x31, "0031"}, {0x32, "0032"}};
  std::string widths = "/FirstChar 49 /LastChar 99 /Widths [";
  for (int code = 49; code <= 99; ++code) widths += code == 0x46 ? "250 " : code == 0x4D ? "0 " : "556 ";
  widths += "]";
  const struct {
    const char* content;
    std::string line;
    Box box;  // x0 and x1 matter
    std::size_t words;
  } cases[] = {
      {"[(A) 1112 (B) 1112 (C)] TJ", "\u05D0\u05D1\u05D2", {277.76, 0, 311.12, 0}, 1},
      {"[(A) 1112 (B) 1112 (C) 1612 (D) 1112 (E)] TJ", "\u05D0\u05D1\u05D2 \u05D3\u05D4", {245.52, 0, 311.12, 0}, 2},
      // A number among the words drawn forwards, as it shows.
      {"[(A) 1112 (B) 1668 (12) 1668 (C)] TJ", "\u05D0\u05D112\u05D2", {255.52, 0, 311.12, 0}, 1},
      // A hiriq set back over the bet sits on it.
      {"[(A) 1112 (B) 278 (M) 834 (C)] TJ", "\u05D0\u05D1\u05B4\u05D2", {277.76, 0, 311.12, 0}, 1},
      {"(A) Tj -11.12 0 Td (B) Tj -11.12 0 Td (C) Tj", "\u05D0\u05D1\u05D2", {277.76, 0, 311.12, 0}, 3},
      {"(A) Tj 1 0 0 1 288.88 700 Tm (B) Tj 1 0 0 1 277.76 700 Tm (C) Tj", "\u05D0\u05D1\u05D2",
       {277.76, 0, 311.12, 0}, 3},
      // A glyph narrow enough that the one before it seems to run on into it.
      {"(A) Tj -5 0 Td (F) Tj -11.12 0 Td (B) Tj", "\u05D0\u05D5\u05D1", {283.88, 0, 311.12, 0}, 3},
      // Latin letters drawn the same way read as they stand too.
      {"[(c) 1112 (b) 1112 (a)] TJ", "abc", {277.76, 0, 311.12, 0}, 1},
      // Glyphs set back a word space apart, and a run drawn forwards between
      // the ones set back: each goes where it stands.
      {"(c) Tj -31.12 0 Td (b) Tj -31.12 0 Td (a) Tj", "a b c", {237.76, 0, 311.12, 0}, 3},
      {"(c) Tj -11.12 0 Td (b) Tj 22.24 0 Td (1) Tj", "bc 1", {288.88, 0, 322.24, 0}, 3},
      {"(c) Tj -11.12 0 Td (b) Tj 22.24 0 Td (1) Tj -44.48 0 Td (a) Tj", "a bc 1", {266.64, 0, 322.24, 0}, 4},
  };
  for (const auto& c : cases) {
    const std::string content = std::string("BT /F3 20 Tf 300 700 Td ") + c.content + " ET";
    const pdf::CosDocument document = edit_testing::page_document(
        content, "/Font << /F3 6 0 R >>", edit_testing::mapped_font_objects(6, codes, widths));
    auto page = page_for_edit(document, 0);
    ASSERT_TRUE(page);
    auto lines = build_page_text_blocks(document, page->dictionary, true, false);
    ASSERT_TRUE(lines) << lines.error().text();
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{c.line})) << c.content;
    if (lines->size() != 1) continue;
    const TextLine& line = lines->front();
    EXPECT_NEAR(line.page_box[0], c.box[0], 0.01) << c.content;
    EXPECT_NEAR(line.page_box[2], c.box[2], 0.01) << c.content;
    EXPECT_NEAR(line.start_x, c.box[0], 0.01) << c.content;
    EXPECT_EQ(line.word_boxes.size(), c.words) << c.content;
    // A run drawn last counts every word before it.
    if (!line.pieces.empty()) EXPECT_EQ(line.pieces.back().word_box_count, c.words) << c.content;
  }
}

TEST(PageTextLines, FillColours) {
  auto op = [](const char* name, std::vector<double> v) {
    std::vector<pdf::CosObject> operands;
    for (double x : v) operands.push_back(pdf::CosObject::real(x));
    return content::new_content_operation(name, std::move(operands));
  };
  EXPECT_EQ(fill_colour_rgb({op("g", {2})}), (std::array<double, 3>{1, 1, 1}));
  EXPECT_EQ(fill_colour_rgb({op("k", {0, 0, 0, 1})}), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(fill_colour_rgb({op("k", {0.5, 0, 0, 0})}), (std::array<double, 3>{0.5, 1, 1}));
  EXPECT_EQ(fill_colour_rgb({op("cs", {}), op("scn", {0.2, 0.4, 0.6})}), (std::array<double, 3>{0.2, 0.4, 0.6}));
  EXPECT_EQ(fill_colour_rgb({op("scn", {0.2, 0.4})}), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(strip_subset_tag("ABCDEF+Times"), "Times");
  EXPECT_EQ(strip_subset_tag("ABCDEf+Times"), "ABCDEf+Times");
  EXPECT_TRUE(same_base_font("ABCDEF+Times", "Times"));
  EXPECT_FALSE(same_base_font("", ""));
}

TEST(PageContent, Parts) {
  const std::vector<std::string> extra = {stream_object("", "q"), stream_object("", "Q"),
                                          stream_object("/Filter /NoSuchFilter", "x")};
  auto read = [&](const std::string& contents) {
    const pdf::CosDocument document =
        edit_testing::page_document("", "", extra, "/Contents " + (contents == "none" ? std::string("null") : contents));
    auto page = page_for_edit(document, 0);
    EXPECT_TRUE(page);
    pdf::CosDictionary dict = page->dictionary;
    if (contents == "none") pdf::dict_remove(dict, "Contents");
    return read_page_content(document, dict);
  };
  auto parts = read("[6 0 R 7 0 R]");
  ASSERT_TRUE(parts);
  auto joined = read_content_parts(*parts);
  EXPECT_EQ(std::string(joined.bytes.begin(), joined.bytes.end()), "q Q ");
  EXPECT_EQ(joined.part_ends, (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ((*parts)[0].source, pdf::CosObject::reference(6, 0));

  parts = read("[6 0 R null 8 0 R 7 0 R]");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_EQ((*parts)[1].state, ContentPartState::Intact);
  EXPECT_EQ((*parts)[2].state, ContentPartState::Unreadable);
  EXPECT_EQ(read_content_parts(*parts).part_ends, (std::vector<std::uint64_t>{2, 3, 4, 6}));

  parts = read("none");
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->empty());
  EXPECT_TRUE(read_content_parts(*parts).bytes.empty());

  const pdf::CosDocument document = edit_testing::page_document("");
  pdf::SharedObject holder;
  EXPECT_EQ(resolve_dict_ref(document, pdf::CosObject::stream(pdf::CosStream{}), holder), nullptr);
  const pdf::CosDictionary* d = resolve_dict_ref(document, pdf::CosObject::reference(4, 0), holder);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->get("Length"));

  const auto missing = page_text_blocks(document, 3);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "page 4 does not exist");
}

TEST(PageContent, BudgetRunsOut) {
  const pdf::CosDocument document = edit_testing::page_document("BT /F1 10 Tf (some text) Tj ET");
  auto page = page_for_edit(document, 0);
  pdf::DecodeBudget budget = pdf::new_decode_budget(4, 10);
  const auto parts = read_content_limited(document, page->dictionary, budget);
  ASSERT_FALSE(parts);
  EXPECT_TRUE(parts.error().text().starts_with("the page content is too large to read: ")) << parts.error().text();
}

}  // namespace
}  // namespace varnosta::edit
