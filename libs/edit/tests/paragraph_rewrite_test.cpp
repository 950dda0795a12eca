// The paragraph rewrite's plain road and its helpers, on one-page
// documents written in the test and read back with the page text reader.
#include "edit/paragraph_rewrite.hpp"

#include "content/content_operation.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/content_core.hpp"
#include "edit/paragraphs.hpp"
#include "page_fixture.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <limits>

namespace varnosta::edit {
namespace {

// The baselines lie 200 points apart and each paragraph has a text object of its own, so the
// reader finds two paragraphs, and a test can look for the second one's bytes verbatim after the
// first was rewritten.
constexpr const char* two_paragraphs =
    "BT /F1 12 Tf 72 700 Td (First paragraph here) Tj ET\nBT /F1 12 Tf 72 500 Td (Second one) Tj ET";

// The paragraphs hold indices into the vector of lines they were grouped from, so a caller that
// needs positions or fonts must take lines from the same call. The lines are moved out after the
// grouping, which still reads them. If the page can't be read, the result is empty and *lines
// keeps its former value.
std::vector<TextParagraph> paragraphs_of(const pdf::CosDocument& document, std::vector<TextLine>* lines = nullptr) {
  auto read = page_text_blocks(document, 0);
  EXPECT_TRUE(read) << read.error().text();
  if (!read) return {};
  auto out = group_text_runs(*read, true);
  if (lines) *lines = std::move(*read);
  return out;
}

// Joins the data of the content parts with a line feed after each, so the last token of one part
// can't run into the first of the next. Needs a document whose first page and content can be read.
std::string page_content_text(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  const auto parts = read_page_content(document, page->dictionary);
  std::string out;
  for (const auto& p : *parts) out.append(p.data.begin(), p.data.end()), out += "\n";
  return out;
}

// Flattens the result to one string, so a case that should fail but succeeds shows up as a plain
// mismatch with its message. The substitute font name inside a success is dropped here; tests that
// care about it look at the result itself.
std::string error_of(const std::expected<std::optional<std::string>, EditError>& r) {
  return r ? std::string("(success)") : r.error().text();
}

// A refusal must come before anything is written. That is why each case compares the document with
// a snapshot taken just before the call, besides checking the message.
TEST(ParagraphRewrite, Refusals) {
  StyledTextRequest rows_14;
  rows_14.row_alignments = {4, 1};
  StyledTextRequest rows_44;
  // The pair to rows_14: a list of nothing but 4 is accepted at the end of this test, while one
  // with a 1 in it is refused.
  rows_44.row_alignments = {4, 4};
  StyledTextRequest far;
  // 1e309 lies beyond the largest double, about 1.8e308, so such a number can only arrive as
  // infinity.
  far.offset = std::pair{std::numeric_limits<double>::infinity(), 0.0};  // 1e309
  StyledTextRequest nan_width;
  nan_width.width = std::numeric_limits<double>::quiet_NaN();
  // The paragraph index counts from 0 and the messages from 1: index 2 on a page of two paragraphs
  // is reported as paragraph 3. The page with just a filled rectangle has no text, so even index 0
  // is missing. Render mode 7 adds the glyphs to the clipping path, and "[ /oops" is an array that
  // is not closed before the content ends.
  const struct {
    const char* content;
    std::uint64_t paragraph;
    StyledTextRequest request;
    const char* message;
  } cases[] = {
      {two_paragraphs, 2, {}, "page 1 has no paragraph 3"},
      {"0 0 100 100 re f", 0, {}, "page 1 has no paragraph 1"},
      {two_paragraphs, 0, rows_14,
       "selected-row alignment of existing paragraphs is not supported until it can be preserved across editing "
       "sessions"},
      {two_paragraphs, 0, far, "the paragraph can't be moved that far"},
      {two_paragraphs, 0, nan_width, "the paragraph's width must be a number"},
      {"BT /F1 12 Tf 7 Tr 72 700 Td (Clip) Tj ET 0 0 100 100 re f",
       0, {}, "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"},
      {"BT /F1 12 Tf 72 700 Td (Text) Tj ET [ /oops", 0, {}, "the page has unreadable content; its text was left unchanged"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = edit_testing::page_document(c.content);
    const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
    EXPECT_EQ(error_of(rewrite_paragraph(document, 0, c.paragraph, "New", c.request)), c.message) << c.content;
    EXPECT_TRUE(pdf::snapshot_matches(before, document)) << c.message;
  }
  // A new document for the request that goes through, since this call changes it.
  pdf::CosDocument document = edit_testing::page_document(two_paragraphs);
  EXPECT_EQ(error_of(rewrite_paragraph(document, 0, 0, "New", rows_44)), "(success)");
}

// The new text is the old words in reverse order, so it needs no letter the font wasn't already
// showing and is as wide as before. What may differ afterwards is the text alone, which lets the
// start, size and font be compared directly.
TEST(ParagraphRewrite, PlainRoadReplacesTheTextInPlace) {
  pdf::CosDocument document = edit_testing::page_document(two_paragraphs);
  std::vector<TextLine> before_lines;
  const auto before = paragraphs_of(document, &before_lines);
  ASSERT_EQ(before.size(), 2u);
  auto written = rewrite_paragraph(document, 0, 0, "here paragraph First", {});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_FALSE(*written);  // Helvetica has every glyph: no substitute
  std::vector<TextLine> after_lines;
  const auto after = paragraphs_of(document, &after_lines);
  // Still two paragraphs: the rewrite must neither split the first one nor leave some of its old
  // text behind as a paragraph of its own.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].text, "here paragraph First");
  EXPECT_EQ(after[1].text, "Second one");
  // Same start, same size, same font.
  const TextLine& line = after_lines[after[0].lines[0]];
  EXPECT_NEAR(line.start_x, 72, 1e-6);
  EXPECT_NEAR(line.start_y, 700, 1e-6);
  EXPECT_EQ(line.font_resource, "F1");
  EXPECT_DOUBLE_EQ(line.font_size, 12);
  // The other paragraph's bytes are untouched.
  EXPECT_NE(page_content_text(document).find("BT /F1 12 Tf 72 500 Td (Second one) Tj ET"), std::string::npos);
}

// The map's three ranges cover the space, A to Z and a to z. The accented letter U+00E9 is in none
// of them, so the font has no code for it and the rewrite must bring in another face for it.
TEST(ParagraphRewrite, SubstituteFontForACharacterTheFontLacks) {
  // A font whose only codes are those of its ToUnicode map, without é.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
      "endcodespacerange 3 beginbfrange <20> <20> <0020> <41> <5A> <0041> <61> <7A> <0061> endbfrange endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  // The added objects are numbered from 6 in the order given: the font is 6 and its ToUnicode
  // stream 7. The references in the strings depend on that order.
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F2 12 Tf 72 700 Td (Cafe au lait) Tj ET", "/Font << /F1 5 0 R /F2 6 0 R >>",
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSerif /FirstChar 32 /LastChar 122 "
       "/Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 722 667 667 722 611 556 722 "
       "722 333 389 722 611 889 722 722 556 722 667 556 611 722 722 944 722 722 611 0 0 0 0 0 0 444 500 444 500 "
       "444 333 500 500 278 278 500 278 778 500 500 500 500 333 389 278 500 500 722 500 500 444] "
       "/ToUnicode 7 0 R /FontDescriptor << /Flags 4 >> >>",
       edit_testing::stream_object("", cmap)});
  auto written = rewrite_paragraph(document, 0, 0, "Caf\xC3\xA9 au lait", {});
  ASSERT_TRUE(written) << written.error().text();
  // The substitute follows the look of the font it stands in for: LiberationSerif falls in the
  // serif class, whose regular face is Times-Roman.
  EXPECT_EQ(*written, std::optional<std::string>("Times-Roman"));
  const auto after = paragraphs_of(document);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "Caf\xC3\xA9 au lait");
  // The new font resource is called VNEd plus the face's name without its hyphen, and it is set at
  // the size of the old text, 12.
  EXPECT_NE(page_content_text(document).find("/VNEdTimesRoman 12 Tf"), std::string::npos);
  // A character WinAnsiEncoding lacks, which no fallback face draws here.
  auto refused = rewrite_paragraph(document, 0, 0, "\xE2\x82\xAC 5", {});
  EXPECT_TRUE(refused) << refused.error().text();
}

TEST(ParagraphRewrite, FontWithoutASpaceCodeKeepsTheParagraph) {
  // A subset-like font with codes for a and b only: the new words are set
  // in it with the spaces as pen moves, not in a standard-14 substitute.
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F2 12 Tf 72 700 Td (ab) Tj ET", "/Font << /F1 5 0 R /F2 6 0 R >>",
      {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/FirstChar 97 /LastChar 98 /Widths [500 500] /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
       "/CharProcs << /a 7 0 R /b 7 0 R >> /Resources << >> >>",
       edit_testing::stream_object("", "500 0 d0")});
  auto written = rewrite_paragraph(document, 0, 0, "ba ab", {});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_FALSE(*written);
  std::vector<TextLine> lines;
  const auto after = paragraphs_of(document, &lines);
  ASSERT_EQ(after.size(), 1u);
  // The space comes back although no space glyph was drawn: the reader takes it from the gap
  // between the words, so the pen move must be wide enough to count as one.
  EXPECT_EQ(after[0].text, "ba ab");
  for (std::uint64_t i : after[0].lines) EXPECT_EQ(lines[i].font_resource, "F2");
  // Checked in the raw content as well, because a substitute used for the space alone would not
  // show in the font of the lines.
  EXPECT_EQ(page_content_text(document).find("VNEd"), std::string::npos);
}

// "Right" has no position of its own: it starts where the pen stands after "Left", at 72 + 1.668 x
// 12, about 92.02. A longer text before it would push it along, so the rewrite has to bring the
// pen back to the old place.
TEST(ParagraphRewrite, FollowingWordKeepsItsPlaceAndEmptyTextLeavesNoShow) {
  // "Right" follows "Left" in the same text object, raised far below it:
  // another paragraph that starts where "Left" ends.
  const char* content = "BT /F1 12 Tf 72 700 Td (Left) Tj -100 Ts (Right) Tj ET";
  pdf::CosDocument document = edit_testing::page_document(content);
  std::vector<TextLine> lines;
  const auto before = paragraphs_of(document, &lines);
  ASSERT_EQ(before.size(), 2u);
  // Copied out now, because the same vector is filled anew after the rewrite.
  const double right_x = lines[before[1].lines[0]].start_x;
  ASSERT_TRUE(rewrite_paragraph(document, 0, 0, "A much longer left text", {}));
  const auto after = paragraphs_of(document, &lines);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].text, "Right");
  EXPECT_NEAR(lines[after[1].lines[0]].start_x, right_x, 1e-3);

  // Replacing with empty text takes the show operation away altogether. A show of an empty string
  // would also read back as no paragraph, so the content is searched for the operator too. The
  // text object itself stays.
  pdf::CosDocument one = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Gone) Tj ET");
  ASSERT_TRUE(rewrite_paragraph(one, 0, 0, "", {}));
  EXPECT_TRUE(paragraphs_of(one).empty());
  const std::string text = page_content_text(one);
  EXPECT_EQ(text.find("(Gone)"), std::string::npos);
  EXPECT_NE(text.find("BT"), std::string::npos);
  EXPECT_EQ(text.find("Tj"), std::string::npos) << text;
}

// A left-to-right line with a Hebrew word (codes A to D, drawn as they
// show, last letter first) before a Latin one. Replacing the Latin word
// keeps the line's direction whichever script then has more letters: the
// Hebrew word stays at the left, the new word after it.
TEST(ParagraphRewrite, MixedLineKeepsItsDirection) {
  // Codes A to D are alef to dalet, so "DCBA" puts alef at the right, where Hebrew starts. The
  // code e is there for the longer Latin word; with it every new text can be drawn in this font
  // and no substitute is due.
  const std::vector<std::pair<int, std::string>> codes = {
      {0x20, "0020"}, {0x41, "05D0"}, {0x42, "05D1"}, {0x43, "05D2"}, {0x44, "05D3"},
      {0x61, "0061"}, {0x62, "0062"}, {0x63, "0063"}, {0x64, "0064"}, {0x65, "0065"}};
  // The letter counts are set to mislead. The first case leaves 4 Hebrew letters to 2 Latin ones
  // in a left-to-right line, and the last gives 5 Latin to 4 Hebrew in a right-to-left one. A
  // direction taken from the majority of the new letters would turn both lines round.
  const struct {
    const char* drawn;
    const char* old_text;
    const char* new_text;
    const char* shown;
  } cases[] = {
      {"(DCBA abcd)", "\u05D0\u05D1\u05D2\u05D3 abcd", "\u05D0\u05D1\u05D2\u05D3 ab", "DCBA ab"},
      {"(DCBA abcd)", "\u05D0\u05D1\u05D2\u05D3 abcd", "\u05D0\u05D1\u05D2\u05D3 abcde",
       "DCBA abcde"},
      // A right-to-left line (the Hebrew word first, at the right) keeps its
      // direction when the Latin word grows past it.
      {"(ab DCBA)", "\u05D0\u05D1\u05D2\u05D3 ab", "\u05D0\u05D1\u05D2\u05D3 abcde", "abcde DCBA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_text);
    pdf::CosDocument document = edit_testing::page_document(
        std::string("BT /F2 12 Tf 72 700 Td ") + c.drawn + " Tj ET",
        "/Font << /F1 5 0 R /F2 6 0 R >>", edit_testing::mapped_font_objects(6, codes));
    const auto before = paragraphs_of(document);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].text, c.old_text);
    auto written = rewrite_paragraph(document, 0, 0, c.new_text, {});
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_FALSE(*written);
    const std::string text = page_content_text(document);
    // Strings the strings between parentheses together in the order they are drawn, whichever show
    // they belong to, so the check doesn't depend on how the rewrite splits its runs. This works
    // because the drawn texts hold no parentheses or escapes.
    std::string shown;
    for (std::size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
      const std::size_t end = text.find(')', at);
      if (end == std::string::npos) break;
      shown += text.substr(at + 1, end - at - 1);
    }
    // The order on the page is checked first, the reading order below. Either could be right while
    // the other is wrong.
    EXPECT_EQ(shown, c.shown) << text;
    // Read back, the line gives the text written.
    const auto after = paragraphs_of(document);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, c.new_text);
  }
}

// The text stays the same and only the alignment is asked for. The row "Short" is far narrower
// than the paragraph above, so centring it within its own box would move nothing; its column has
// to come from the text around it.
TEST(ParagraphRewrite, AlignmentOnlyEditCentresARowInItsColumn) {
  const char* content =
      "BT /F1 12 Tf 72 700 Td (A wide paragraph that sets the column) Tj 0 -14 Td (and goes on for a second row) Tj "
      "ET BT /F1 12 Tf 72 650 Td (Short) Tj ET";
  pdf::CosDocument document = edit_testing::page_document(content);
  std::vector<TextLine> lines;
  const auto before = paragraphs_of(document, &lines);
  ASSERT_EQ(before.size(), 2u);
  const Box column = before[0].page_box;
  StyledTextRequest centre;
  centre.alignment = 1;
  ASSERT_TRUE(rewrite_paragraph(document, 0, 1, "Short", centre));
  const auto after = paragraphs_of(document, &lines);
  ASSERT_EQ(after.size(), 2u);
  // Compares the middles of the two boxes, to within a point, as the row's edges depend on its
  // width.
  const Box& b = after[1].page_box;
  EXPECT_NEAR((b[0] + b[2]) / 2, (column[0] + column[2]) / 2, 1.0);
}

TEST(ParagraphRewrite, HangingIndentIsKept) {
  // Rows after the first start 12 points right of it (a hanging indent);
  // the next paragraph starts flush below. The rewritten rows keep the
  // indent and the right edge.
  constexpr const char* hanging =
      "BT /F1 10 Tf 72 700 Td (The ones who see things differently. They are not fond of rules. And) Tj "
      "12 -12 Td (they have no respect for the status quo. You can quote them,) Tj "
      "0 -12 Td (disagree with them, glorify or vilify them.) Tj ET\n"
      "BT /F1 10 Tf 72 650 Td (About the only thing you can not do is ignore them.) Tj ET";
  // Td moves from the start of the current line, not from the end of the text shown. The second
  // row therefore starts at 72 + 12 = 84, and the third, moved by 0, at 84 too.
  pdf::CosDocument document = edit_testing::page_document(hanging);
  std::vector<TextLine> lines;
  const auto before = paragraphs_of(document, &lines);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NEAR(hanging_indent(before[0], lines), 12, 1e-6);
  EXPECT_EQ(hanging_indent(before[1], lines), 0);
  // A hanging indent and a first-line indent are opposites, and one paragraph must not be taken
  // for both.
  EXPECT_FALSE(has_first_line_indent(before[0], lines));
  // Splitting at white space also removes the line feeds between the rows. The reversed words make
  // up the same amount of text but break at other places, so the old row ends can't simply be
  // reused.
  std::istringstream in(before[0].text);
  std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
  std::string reversed;
  for (auto w = words.rbegin(); w != words.rend(); ++w) reversed += (reversed.empty() ? "" : " ") + *w;
  auto written = rewrite_paragraph(document, 0, 0, reversed, {});
  ASSERT_TRUE(written) << written.error().text();
  std::vector<TextLine> after_lines;
  const auto after = paragraphs_of(document, &after_lines);
  ASSERT_EQ(after.size(), 2u);
  // The text read back has a line feed at each row end. Turned into spaces, they let the words be
  // compared wherever the rows break.
  std::string flowed;
  for (char c : after[0].text) flowed += c == '\n' ? ' ' : c;
  EXPECT_EQ(flowed, reversed);
  EXPECT_EQ(after[1].text, "About the only thing you can not do is ignore them.");
  // With a single row the loop below would have no later row on which to test the indent.
  ASSERT_GE(after[0].rows.size(), 2u);
  for (std::size_t r = 0; r < after[0].rows.size(); ++r) {
    const TextLine& first = after_lines[after[0].rows[r].front()];
    // Row 0 stays at the old start, 72, and the rows after it at 72 + 12 = 84.
    EXPECT_NEAR(first.start_x, r == 0 ? 72 : 84, 1e-3) << r;
    EXPECT_LE(first.page_box[2], before[0].page_box[2] + 0.5) << r;
  }
}

// The box is 300 wide, so the limit of a third is 100. Left edges of 112 and 112.5 still count as
// one distance, but 112 and 120 don't. At 250 the rows are 150 in, too far, and at 100.3 not far
// enough. With 110 first, it is the first row that is indented, and a lone row has nothing that
// could hang.
TEST(ReplacementLayout, HangingIndentShapes) {
  // Row left edges, paragraph box 100 to 400: only a flush first row with
  // every later row one distance (over half a point, at most a third of
  // the width) right of it hangs.
  const struct {
    std::vector<double> edges;
    double indent;
  } cases[] = {
      {{100, 112, 112.5}, 12}, {{100, 112}, 12},    {{110, 100, 100}, 0}, {{100, 112, 120}, 0},
      {{100, 250, 250}, 0},    {{100, 100.3}, 0},   {{100}, 0},
  };
  for (const auto& c : cases) {
    std::vector<TextLine> lines(c.edges.size());
    TextParagraph p;
    p.page_box = {100, 600, 400, 700};
    // One line to a row, 12 points apart, with nothing but the box filled in: the shape is judged
    // from boxes alone. In every case some row starts at 100, which keeps the paragraph's box true
    // to its rows.
    for (std::size_t i = 0; i < c.edges.size(); ++i) {
      lines[i].page_box = {c.edges[i], 690 - 12.0 * static_cast<double>(i), 400, 700 - 12.0 * static_cast<double>(i)};
      p.lines.push_back(i);
      p.rows.push_back({i});
    }
    EXPECT_NEAR(hanging_indent(p, lines), c.indent, 1e-9) << c.edges.size() << " " << c.edges.back();
  }
}

// Both orders of painting are tried, because they call for different places to write: where the
// scan comes first, new text in the old place already shows above it.
TEST(ParagraphRewrite, InvisibleTextUnderAScanIsCoveredAndDrawnOnTop) {
  // Recognised text drawn invisibly, then the scan painted over it.
  for (const bool image_after : {false, true}) {
    const std::string text = "BT /F1 12 Tf 3 Tr 72 700 Td (Scanned words) Tj ET";
    // The matrix stretches the unit square of the image over 60 to 260 across and 690 to 730 up,
    // which takes in the baseline at 700.
    const std::string image = "q 200 0 0 40 60 690 cm /Im Do Q";
    pdf::CosDocument document = edit_testing::page_document(
        image_after ? text + "\n" + image : image + "\n" + text, "/XObject << /Im 6 0 R >>",
        {edit_testing::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8",
                                     "\x80")});
    StyledTextRequest request;
    request.cover_color = Rgb{1, 1, 1};
    auto written = rewrite_paragraph(document, 0, 0, "New words", request);
    ASSERT_TRUE(written) << written.error().text();
    std::vector<TextLine> lines;
    const auto after = paragraphs_of(document, &lines);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, "New words");
    // The old text had render mode 3, which draws nothing. Had the new words kept it, they would
    // read back correctly and still not be seen.
    EXPECT_EQ(lines[after[0].lines[0]].style.render_mode, 0);
    const std::string content = page_content_text(document);
    EXPECT_EQ(content.find("Scanned"), std::string::npos);
    // The white of the requested cover, set as a fill colour: the words in the scan's picture
    // can't be removed, only painted over.
    EXPECT_NE(content.find("1 1 1 rg"), std::string::npos) << content;
    // On top of the scan only when the scan comes later.
    auto page = page_for_edit(document, 0);
    // Two signs of content added after the old stream: the name /Edited, or a /Contents that is
    // now an array. Contents may be a reference, so it is resolved before its kind is looked at.
    const bool edited_stream = content.find("/Edited") != std::string::npos ||
                               pdf::resolve_object(document, *page->dictionary.get("Contents"))->as_array() != nullptr;
    EXPECT_EQ(edited_stream, image_after) << content;
  }
}

TEST(ParagraphRewrite, NormalisedText) {
  // A carriage return with its line feed gives one break, U+2029 gives a break and a tab gives a
  // space. The literal is cut before the c because a hex escape takes in every hex digit that
  // follows, and c is one.
  EXPECT_EQ(normalize_replacement_text("a\r\nb\xE2\x80\xA9" "c\td"), "a\nb\nc d");
  // The ideographic space U+3000 is a character with a width of its own and is not turned into a
  // plain space.
  EXPECT_EQ(normalize_replacement_text("x\xE3\x80\x80y"), "x\xE3\x80\x80y");
}

TEST(ReplacementLayout, WrapWidthLeadingAndFontClasses) {
  // A paragraph from 100 to 200 on a page 612 wide. A requested width is held between the em, 12,
  // and 14400. Without one, two rows keep their own width of 100. A single row tells little about
  // its column, so it may run to 576, 36 short of the page edge, or to the column's right edge
  // where one is known: 290 - 100 = 190. A centred single row keeps its 100.
  WrapWidthInput in;
  in.em = 12;
  in.paragraph = {100, 700, 200, 712};
  in.old_text = in.paragraph;
  in.paragraph_lines = 2;
  in.page = {0, 0, 612, 792};
  const struct {
    std::optional<double> width;
    std::size_t lines;
    bool centred;
    double expected;
    std::optional<double> column_right = std::nullopt;
  } widths[] = {{5, 2, false, 12},           {20000, 2, false, 14400},
                {std::nullopt, 2, false, 100}, {std::nullopt, 1, false, 476},
                {std::nullopt, 1, true, 100},  {std::nullopt, 1, false, 190, 290.0}};
  for (const auto& w : widths) {
    in.width = w.width;
    in.paragraph_lines = w.lines;
    in.centred = w.centred;
    in.column_right = w.column_right;
    auto got = resolve_wrap_width(in);
    ASSERT_TRUE(got);
    EXPECT_DOUBLE_EQ(*got, w.expected);
  }
  // NaN fails every comparison, so holding the width between two limits would not catch it; it
  // needs a test of its own.
  in.width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(resolve_wrap_width(in).error().text(), "the paragraph's width must be a number");

  TextParagraph p;
  // The spacing multiplies the size of 12 within limits: 10 gives 60, which is 5 x 12, and 0.1
  // gives 6, half of 12. Only 1.5 is used as it stands.
  for (const auto& [spacing, expected] : {std::pair{10.0, 60.0}, std::pair{0.1, 6.0}, std::pair{1.5, 18.0}}) {
    EXPECT_DOUBLE_EQ(paragraph_leading({spacing, 12, 1, 12, 0}, p, {}), expected);
  }
  // With no spacing asked for, a last value of 15 is used as the leading; when it is 0, the
  // leading is 1.2 x 12 = 14.4.
  EXPECT_DOUBLE_EQ(paragraph_leading({std::nullopt, 12, 1, 12, 15}, p, {}), 15);
  EXPECT_DOUBLE_EQ(paragraph_leading({std::nullopt, 12, 1, 12, 0}, p, {}), 14.4);

  // Class 0 is sans serif, 1 serif and 2 fixed pitch. The subset tag before the plus sign doesn't
  // affect the class.
  const std::pair<const char*, int> classes[] = {{"Helvetica", 0},       {"TimesNewRomanPSMT", 1},
                                                 {"CourierNewPSMT", 2},  {"DejaVuSansMono", 2},
                                                 {"Arial", 0},           {"ABCDEF+LiberationSerif", 1}};
  for (const auto& [name, cls] : classes) EXPECT_EQ(standard14_class(name), cls) << name;
  // The regular Times face carries the suffix Roman, while the others have none. Class 7 is none
  // of the three and comes out as Courier.
  EXPECT_EQ(standard14_name(0, true, false), "Helvetica-Bold");
  EXPECT_EQ(standard14_name(1, false, false), "Times-Roman");
  EXPECT_EQ(standard14_name(7, true, true), "Courier-BoldOblique");
  EXPECT_EQ(remove_char("Helvetica-Bold", '-'), "HelveticaBold");
}

// A page of two columns and, under the left one, a paragraph of one row
// lengthened past its row: it wraps at its own column's right edge, not at
// the page's, which would run it over the right column.
TEST(ReplacementLayout, OneRowGrownWrapsAtItsColumn) {
  // Each row is placed by a matrix of its own, so left and right rows share a baseline without
  // either depending on where the other ended. The note at 600 lies 58 points below the last body
  // row, far enough to be a paragraph by itself.
  std::string content = "BT /F1 12 Tf\n";
  for (int row = 0; row < 4; ++row) {
    const int y = 700 - 14 * row;
    content += fmt::format("1 0 0 1 72 {} Tm (Body text of the left column here) Tj\n", y);
    content += fmt::format("1 0 0 1 320 {} Tm (Body text of the right column here) Tj\n", y);
  }
  content += "1 0 0 1 72 600 Tm (A short note.) Tj\n1 0 0 1 320 600 Tm (The right column goes on.) Tj ET";
  pdf::CosDocument document = edit_testing::page_document(content);
  std::vector<TextLine> lines;
  const auto before = paragraphs_of(document, &lines);
  // The right edge of the left column is measured as the farthest one among the paragraphs that
  // start left of 100; the right column starts at 320.
  double column_right = 0;
  std::optional<std::uint64_t> note;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].text == "A short note.") note = i;
    if (before[i].page_box[0] < 100) column_right = std::max(column_right, before[i].page_box[2]);
  }
  ASSERT_TRUE(note);
  // The limit has to lie clear of the right column, or rows that keep to it would prove nothing
  // about running over.
  ASSERT_LT(column_right, 310);
  const std::string text = "A short note that grows well past its own row, into the next one.";
  auto written = rewrite_paragraph(document, 0, *note, text, StyledTextRequest{});
  ASSERT_TRUE(written) << written.error().text();
  const auto after = paragraphs_of(document, &lines);
  // Looked up by its text, since the grouping may number the paragraphs differently once the note
  // has more rows.
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const TextParagraph& p) {
    std::string flat = p.text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    return flat == text;
  }));
  std::size_t rows = 0;
  for (const TextLine& line : lines) {
    // Keeps the rows of the rewritten note: the body rows of the left column lie above 610, and
    // those of the right column start past 100.
    if (line.page_box[0] > 100 || !(line.page_box[1] < 610)) continue;
    ++rows;
    for (const Box& word : line.word_boxes) EXPECT_LE(word[2], column_right + 1) << line.text;
    EXPECT_LE(line.page_box[2], column_right + 1) << line.text;
  }
  // Proves that the text did wrap, and that the loop above had rows to check.
  EXPECT_GE(rows, 2u);
}

TEST(ReplacementLayout, CentredRows) {
  // Rows whose left edges are 100 and 130 (or 104), both centred near the
  // paragraph's centre.
  const auto make = [](double second_left) {
    std::vector<TextLine> lines(2);
    lines[0].page_box = {100, 700, 300, 712};
    lines[1].page_box = {second_left, 686, 400 - second_left, 698};
    TextParagraph p;
    p.lines = {0, 1};
    p.rows = {{0}, {1}};
    p.page_box = {100, 686, 300, 712};
    return std::pair{p, lines};
  };
  const auto [centred, lines_a] = make(130);
  EXPECT_TRUE(paragraph_is_centred(centred, lines_a, 306, 12));
  const auto [left, lines_b] = make(104);
  EXPECT_FALSE(paragraph_is_centred(left, lines_b, 306, 12));
}

// A title of one row centred over the left column of a page of two: it
// is judged against its column, the text near it that runs under it, not
// the page. A row at the column's left edge or off its centre is not
// centred; a title across both columns is centred on the two.
TEST(ReplacementLayout, OneRowCentredInItsColumn) {
  // The left column runs from 72 to 290 and the right one from 322 to 540. Every second row on the
  // left ends 4 points short and the last one at 180, so the column's width has to be found from
  // several rows.
  const auto make = [](double left, double right) {
    std::vector<TextLine> lines;
    const auto add = [&](double x0, double y0, double x1) {
      TextLine& l = lines.emplace_back();
      l.text = "text";
      l.page_box = {x0, y0, x1, y0 + 12};
    };
    // Added first, because the paragraph below refers to its line by index 0.
    add(left, 720, right);  // the title
    for (int r = 0; r < 6; ++r) {
      add(72, 690 - 14.0 * r, r == 5 ? 180 : 290 - 4.0 * (r % 2));  // the left column, ragged
      add(322, 690 - 14.0 * r, 540);                                // the right column
    }
    add(72, 60, 540);  // a footer across the page
    TextParagraph p;
    p.lines = {0};
    p.rows = {{0}};
    p.page_box = lines[0].page_box;
    return std::pair{p, lines};
  };
  // The middle of the left column is 181, where 121 to 241 is centred. The two columns together
  // have their middle at 306, where 246 to 366 is centred. The others have their middles at 132
  // and 150, which match neither.
  const struct {
    double left, right;
    bool centred;
  } cases[] = {{121, 241, true}, {72, 192, false}, {246, 366, true}, {100, 200, false}};
  for (const auto& c : cases) {
    const auto [p, lines] = make(c.left, c.right);
    EXPECT_EQ(paragraph_is_centred(p, lines, 306, 12), c.centred) << c.left;
  }
}

TEST(ReplacementLayout, BreakLines) {
  TextMeasure m;
  m.size = 10;  // Helvetica: "word" is 20.56 points
  // In a wrapped line the flag tells that it was begun by a wrap and not by a line feed, and the
  // number how many spaces were dropped there: 3 in "word   word". Spaces at the start or end of
  // the text stay. A word wider than the maximum is left whole, an empty hard line is kept, and
  // empty text gives one empty line.
  const struct {
    const char* text;
    double maximum;
    std::vector<WrappedLine> lines;
  } cases[] = {
      {"extraordinarily", 20, {{"extraordinarily", false, 0}}},
      {"a\n\nb", 100, {{"a", false, 0}, {"", false, 0}, {"b", false, 0}}},
      {"  word", 100, {{"  word", false, 0}}},
      {"word   word", 30, {{"word", false, 0}, {"word", true, 3}}},
      {"word word ", 100, {{"word word ", false, 0}}},
      {"", 100, {{"", false, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(break_lines(c.text, c.maximum, m), c.lines) << c.text;
  // Lines after a wrap have their own maximum (a hanging indent); the
  // first line of every hard line keeps the first.
  const std::vector<WrappedLine> hanging{{"word word", false, 0}, {"word", true, 1}, {"word", true, 1},
                                         {"word word", false, 0}};
  // Two words fit in 50 but three don't, and only one fits in 30. So the first hard line breaks
  // into two words, then one, then one, and the second hard line has room for two again.
  EXPECT_EQ(break_lines("word word word word\nword word", 50, m, 30), hanging);
}

// The writer's own cuts of its words at row ends, and a rewrite that cuts
// there again when the word reaches past a row and its head and hyphen fit.
TEST(ReplacementLayout, WritersHyphenationKeptAtRowEnds) {
  // The key is the word with its halves joined, punctuation included, and the value the places it
  // was cut: "exam-" and "ple," give "example," cut after 4 letters. A hyphen standing alone and
  // one between digits are not cuts, and the second "example," adds no second entry.
  const WriterHyphenation cuts = writer_hyphenation(
      "one exam-\nple, then well-\nknown and con-\nsider -\nthis 12-\n34 and\nexam-\nple, again");
  EXPECT_EQ(cuts, (WriterHyphenation{{"example,", {4}}, {"wellknown", {4}}, {"consider", {3}}}));

  TextMeasure m;
  m.size = 10;  // Helvetica: "word exam-" is 51.1 points, "word example" 61.1
  const WriterHyphenation word_cut{{"example", {4}}};
  // In 55 points "word example" is too wide but "word exam-" fits, so the word is cut after its
  // fourth letter. The next line starts with "ple" and counts 0 dropped spaces, because none stood
  // at the cut. The hyphen is added to the line and is not in the text passed in.
  const struct {
    const char* text;
    double maximum;
    const WriterHyphenation* cuts;
    std::vector<WrappedLine> lines;
  } cases[] = {
      {"word example word", 55, &word_cut, {{"word exam-", false, 0}, {"ple word", true, 0}}},
      {"word example word", 55, nullptr, {{"word", false, 0}, {"example", true, 1}, {"word", true, 1}}},
      // The head and its hyphen do not fit: the word moves whole.
      {"word example word", 45, &word_cut, {{"word", false, 0}, {"example", true, 1}, {"word", true, 1}}},
      // A word that fits is not cut.
      {"word example", 100, &word_cut, {{"word example", false, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(break_lines(c.text, c.maximum, m, std::nullopt, c.cuts), c.lines) << c.maximum;
}

TEST(RouteChecks, RoadsAndRefusals) {
  pdf::CosDocument document = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Plain) Tj ET");
  std::vector<TextLine> lines;
  const auto paragraphs = paragraphs_of(document, &lines);
  ASSERT_EQ(paragraphs.size(), 1u);
  TextLine upright = lines[0];
  TextLine turned = lines[0];
  // A quarter turn: the text runs up the page.
  turned.text_matrix = {0, 1, -1, 0, 72, 700};
  TextLine tilted = lines[0];
  // 0.05 degrees in radians. A tilt that small still counts as horizontal, so the line takes the
  // plain road.
  const double a = 0.05 / 57.29577951308232;
  tilted.text_matrix = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 72, 700};
  StyledTextRequest ranged;
  ranged.ranges.push_back(StyleRange{0, 1});
  StyledTextRequest resource;
  resource.font_resource = "F1";
  StyledTextRequest bold;
  bold.bold = true;
  const pdf::CosDictionary fonts;
  const std::string hebrew = "\xD7\x90";
  // Right-to-left or turned text by itself is accepted; it is refused together with a style range
  // or a chosen font resource, as these cases pair them. A line break in the new text leads to the
  // styled road when nothing else is asked for, but not when the whole paragraph is made bold.
  const struct {
    const TextLine* line;
    std::string text;
    const StyledTextRequest* request;
    std::string outcome;  // "styled", "plain", "turned" or the message
  } cases[] = {
      {&upright, "New", nullptr, "plain"},
      {&upright, hebrew, nullptr, "plain"},
      {&upright, hebrew, &ranged,
       "formatting part of right-to-left (Hebrew) text, or choosing a document font for it, isn't supported yet"},
      {&turned, "New", &resource,
       "formatting part of turned text, or choosing a document font for it, isn't supported yet"},
      {&turned, "New", nullptr, "turned"},
      {&tilted, "New", nullptr, "plain"},
      {&upright, "Two\nlines", nullptr, "styled"},
      {&upright, "Two\nlines", &bold, "plain"},
  };
  const StyledTextRequest none;
  for (const auto& c : cases) {
    const TextLine* source[] = {c.line};
    auto route = plan_paragraph_rewrite(document, fonts, paragraphs[0], source, *c.line, c.text,
                                        c.request ? *c.request : none);
    std::string got;
    if (!route) {
      got = route.error().text();
    } else {
      // Styled is asked about first, so "plain" and "turned" only tell apart the routes that are
      // not styled.
      got = route->styled ? "styled" : route->all_horizontal ? "plain" : "turned";
    }
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

TEST(FallbackPruning, UnusedEngineFontsGoOthersStay) {
  const std::string vnlatin = "<< /Type /Font /Subtype /Type3 /Name /VNLatin /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                              "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 1 /LastChar 1 /Widths [0] >>";
  // The flag speaks of /VL2, while /Unused has to stay in every case. In the last case the page's
  // own content names no font: /VL2 is used inside the form, which has no resources of its own, so
  // the search for uses must go into forms as well.
  const struct {
    const char* content;
    const char* xobjects;
    bool unused_removed;
  } cases[] = {
      {"BT /F1 12 Tf (a) Tj ET", "", true},
      {"BT /VL2 12 Tf (a) Tj ET", "", false},
      {"/Fm Do", "/XObject << /Fm 8 0 R >>", false},
  };
  for (const auto& c : cases) {
    pdf::CosDocument document = edit_testing::page_document(
        c.content, std::string("/Font << /F1 5 0 R /VL2 6 0 R /Unused 7 0 R >> ") + c.xobjects,
        {vnlatin,
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
         edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "BT /VL2 12 Tf (a) Tj ET")});
    prune_fallback_fonts(document, 0);
    // Fetched after the pruning, so that the dictionary looked at is the one it left behind.
    auto page = page_for_edit(document, 0);
    pdf::SharedObject holder, fonts_holder;
    const auto* resources = pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), holder);
    const auto* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
    EXPECT_EQ(fonts->get("VL2") == nullptr, c.unused_removed) << c.content;
    EXPECT_NE(fonts->get("Unused"), nullptr);  // not an engine font
    EXPECT_NE(fonts->get("F1"), nullptr);
  }
  // No engine font at all: the page is not written.
  pdf::CosDocument plain = edit_testing::page_document("BT /F1 12 Tf (a) Tj ET");
  const pdf::DocumentSnapshot before = pdf::take_snapshot(plain);
  prune_fallback_fonts(plain, 0);
  EXPECT_TRUE(pdf::snapshot_matches(before, plain));
}

}  // namespace
}  // namespace varnosta::edit
