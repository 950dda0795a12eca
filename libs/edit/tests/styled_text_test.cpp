// The checks of a styled edit, its pieces and restyled lines, its page
// fonts and its geometry, on one-page documents read back with the page
// text reader.
#include "edit/styled_text.hpp"

#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/styled_fonts.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/flate.hpp"
#include "page_fixture.hpp"
#include "script_faces_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

constexpr const char* range_message =
    "text style ranges must be disjoint UTF-8 boundaries with finite formatting (at most 1024 ranges)";
constexpr const char* source_message = "the text's style sources must cover it in order with the paragraph's own runs";
// The text Page::run gives for an edit that succeeds without reporting a font name, so a case
// expecting it is one whose request was accepted.
constexpr const char* not_built = "(success)";

// Two lines of Helvetica in one paragraph: "Hello brave" and "new world".
struct Page {
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (Hello brave) Tj 0 -14 Td (new world) Tj ET");
  std::vector<TextLine> lines;
  TextParagraph paragraph;
  // A failed read is not reported here: lines and the paragraph just stay empty. A test that
  // indexes paragraph.lines relies on both rows having been found, which RequestChecks asserts
  // first.
  Page() {
    auto read = page_text_blocks(document, 0);
    if (read) lines = std::move(*read);
    const auto grouped = group_text_runs(lines, true);
    if (!grouped.empty()) paragraph = grouped.front();
  }
  // Edits the page's one document in place, while lines and paragraph stay as the constructor read
  // them. Calls in one test therefore build on the same document, and a test that needs an
  // unedited page makes a new Page.
  std::string run(std::string_view text, const StyledTextRequest& request) {
    const auto r = apply_styled_text(document, 0, paragraph, lines, text, request, 240);
    // Folds three outcomes into one string: the error's text, "(success)", or "(success) " with
    // the font name the edit reports, as in "(success) Noto Sans Thai".
    return r ? (*r ? "(success) " + **r : "(success)") : r.error().text();
  }
};

// Byte offsets with the end left out, so (0, 5) and (5, 8) touch without overlapping. All
// formatting stays unset until the caller fills it in.
StyleRange range(std::size_t start, std::size_t end) {
  StyleRange r;
  r.start = start;
  r.end = end;
  return r;
}

TEST(StyledText, RequestChecks) {
  Page page;
  ASSERT_EQ(page.paragraph.lines.size(), 2u);
  // The space after \xa9 also ends the hex escape; a letter from a to f there would be read as
  // part of it. The whole text is 14 bytes long.
  const std::string text = "caf\xc3\xa9 and more";  // é at bytes 3 and 4
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<StyleRange> ranges;
    std::vector<StyleSource> sources;
    const char* expected;
  };
  const auto sized = [](std::size_t s, std::size_t e, double size) {
    StyleRange r = range(s, e);
    r.font_size = size;
    return r;
  };
  const auto coloured = [](std::size_t s, std::size_t e, Rgb c) {
    StyleRange r = range(s, e);
    r.fill_color = c;
    return r;
  };
  StyleRange spaced = range(0, 2);
  spaced.char_spacing = std::numeric_limits<double>::infinity();
  // These are indexes into page.lines. Since second is the paragraph's last line, second + 1
  // serves below as a line the paragraph does not own.
  const std::uint64_t first = page.paragraph.lines[0], second = page.paragraph.lines[1];
  // Offsets 3 and 5 are character boundaries and 4 is not. Ranges may come in any order but may
  // not share a byte: {0, 6} and {5, 8} both hold byte 5. Sources are held to more: they must run
  // in order from 0 to 14 with no gap, overlap or empty entry. Size 14400 is the last one
  // accepted, and 0 is already too small.
  const std::vector<Case> cases = {
      {"out of order, touching", {range(5, 8), range(0, 5)}, {}, not_built},
      {"overlapping", {range(0, 6), range(5, 8)}, {}, range_message},
      {"empty range", {range(2, 2)}, {}, range_message},
      {"end inside a character", {range(0, 4)}, {}, range_message},
      {"start inside a character", {range(4, 6)}, {}, range_message},
      {"end past the text", {range(0, text.size() + 1)}, {}, range_message},
      {"size 14400", {sized(0, 2, 14400)}, {}, not_built},
      {"size 0", {sized(0, 2, 0)}, {}, range_message},
      {"size 14400.5", {sized(0, 2, 14400.5)}, {}, range_message},
      {"colour 1.2", {coloured(0, 2, {0, 1.2, 0})}, {}, range_message},
      {"colour NaN", {coloured(0, 2, {nan, 0, 0})}, {}, range_message},
      {"infinite spacing", {spaced}, {}, range_message},
      {"sources in order", {}, {{0, 5, first}, {5, text.size(), second}}, not_built},
      {"sources with a gap", {}, {{0, 4, first}, {5, text.size(), second}}, source_message},
      {"sources overlapping", {}, {{0, 6, first}, {5, text.size(), second}}, source_message},
      {"source inside a character", {}, {{0, 4, first}, {4, text.size(), second}}, source_message},
      {"source of another line", {}, {{0, text.size(), second + 1}}, source_message},
      {"sources stopping short", {}, {{0, 5, first}}, source_message},
      {"empty source", {}, {{0, 0, first}, {0, text.size(), first}}, source_message},
  };
  for (const Case& c : cases) {
    StyledTextRequest request;
    request.ranges = c.ranges;
    request.sources = c.sources;
    EXPECT_EQ(page.run(text, request), c.expected) << c.name;
  }
}

TEST(StyledText, LimitsAndUnchangedEdits) {
  Page page;
  StyledTextRequest request;
  // The padding to 1,025 bytes gives the last one-byte range a byte to cover, so that it stays
  // inside the text and only the number of ranges can be refused.
  std::string text = "Hello brave new world";
  // Ranges of one byte each: 1,024 pass, 1,025 do not.
  text.resize(1025, 'x');
  for (std::size_t i = 0; i < 1024; ++i) request.ranges.push_back(range(i, i + 1));
  EXPECT_EQ(page.run(text, request), not_built);
  request.ranges.push_back(range(1024, 1025));
  EXPECT_EQ(page.run(text, request), range_message);

  // 4,000,000 bytes pass the size check and reach the range check.
  StyledTextRequest empty_range;
  // The empty range gives the accepted size a quick end: its error can only appear once the size
  // has passed, and four million characters are never laid out.
  empty_range.ranges.push_back(range(2, 2));
  EXPECT_EQ(page.run(std::string(4'000'000, 'a'), empty_range), range_message);
  EXPECT_EQ(page.run(std::string(4'000'001, 'a'), {}), "the replacement text is too large");

  // The paragraph's own text (or its flowing text) with the default request
  // writes nothing; any formatting goes on.
  EXPECT_EQ(page.run(page.paragraph.text, {}), "(success)");
  EXPECT_EQ(page.run(page.paragraph.flowing_text, {}), "(success)");
  StyledTextRequest bold;
  bold.bold = true;
  EXPECT_EQ(page.run(page.paragraph.text, bold), not_built);

  // A copy, so that page.paragraph keeps its lines.
  TextParagraph none = page.paragraph;
  none.lines.clear();
  EXPECT_EQ(apply_styled_text(page.document, 0, none, page.lines, "x", {}, 240).error().text(),
            "the paragraph has no source runs");
  // The index equal to the number of lines is the first one out of bounds, and is refused like an
  // empty list.
  none.lines = {static_cast<std::uint64_t>(page.lines.size())};
  // The text is one byte over the limit too, yet the answer is about the source runs: that check
  // comes before the size check.
  EXPECT_EQ(apply_styled_text(page.document, 0, none, page.lines, std::string(4'000'001, 'a'), {}, 240).error().text(),
            "the paragraph has no source runs");
}

TEST(StyledText, PiecesAndRestyledLines) {
  Page page;
  const std::uint64_t first = page.paragraph.lines[0];
  const std::uint64_t count = page.lines.size();
  // Pieces are worked out from offsets alone. The text itself is not passed, so 12 need not match
  // any string here.
  const std::vector<StyleSource> sources = {{0, 12, first}};
  StyleRange middle = range(4, 8);
  // These three values come out as Times-BoldItalic below, the 1 choosing Times.
  middle.font_choice = FontChoice{true, 1, true};
  middle.font_size = 20;
  middle.fill_color = Rgb{1, 0, 0};
  middle.char_spacing = 2;
  // A percentage: 5 would be a factor of 0.05, below the lowest one kept, so 0.1 is expected
  // further down.
  middle.horizontal_scale = 5;
  middle.underline = true;
  // Holds a reference to middle, not a copy. The later change of its horizontal scale is seen
  // through this same list, and middle has to outlive it.
  const std::vector<std::reference_wrapper<const StyleRange>> ranges = {middle};

  // A range in the middle of one source: three pieces, the middle restyled.
  StyledPieces plain = styled_text_pieces(page.lines, page.paragraph, sources, ranges, {});
  // The restyled piece names line number count, one past the page's own lines, where the new line
  // is appended. The outer pieces still name the line they came from, so the page's own indexes
  // stay valid.
  ASSERT_EQ(plain.pieces, (std::vector<StyleSource>{{0, 4, first}, {4, 8, count}, {8, 12, first}}));
  ASSERT_EQ(plain.lines.size(), count + 1);
  const TextLine& styled = plain.lines[count];
  // The resource key is VNRange followed by the base font name without its hyphen, so two ranges
  // asking for the same face arrive at the same key.
  EXPECT_EQ(styled.font_resource, "VNRangeTimesBoldItalic");
  EXPECT_EQ(styled.font_base_name, "Times-BoldItalic");
  EXPECT_TRUE(styled.flags.bold && styled.flags.italic);
  EXPECT_EQ(styled.font_size, 20);
  EXPECT_EQ(styled.fill_colour, (std::array<double, 3>{1, 0, 0}));
  // Asserted, not just expected, because the next check reads the first operation.
  ASSERT_TRUE(styled.style.fill_ops && styled.style.fill_ops->size() == 1);
  EXPECT_EQ(styled.style.fill_ops->front().op, "rg");
  // Spacing is asked for in page units and stored before the line's scale, so a scale of 2 would
  // turn 2 into 1. The floor of 0.000001 keeps a scale of zero from dividing by zero.
  EXPECT_DOUBLE_EQ(styled.style.char_spacing, 2 / std::max(page.lines[first].scale, 0.000001));
  EXPECT_DOUBLE_EQ(styled.style.horizontal_scale, 0.1);
  // Styles and underlines are looked up by the number of the appended line, not by the piece or
  // the source line.
  EXPECT_EQ(plain.styles.count(count), 1u);
  EXPECT_EQ(plain.underlines.at(count), true);

  // A font choice of the request restyles every piece.
  StyledTextRequest bold;
  bold.bold = true;
  // Now the outer pieces need restyled lines as well, so three are appended, numbered count to
  // count + 2. They take the request's bold in their own Helvetica, while the middle keeps the
  // font its range chose.
  StyledPieces all = styled_text_pieces(page.lines, page.paragraph, sources, ranges, bold);
  ASSERT_EQ(all.pieces, (std::vector<StyleSource>{{0, 4, count}, {4, 8, count + 1}, {8, 12, count + 2}}));
  EXPECT_EQ(all.lines[count].font_resource, "VNRangeHelveticaBold");
  EXPECT_EQ(all.lines[count + 1].font_resource, "VNRangeTimesBoldItalic");
  // Only the piece under a range has an entry here, though three lines were restyled.
  EXPECT_EQ(all.styles.size(), 1u);

  // Scales past the ends are clamped.
  middle.horizontal_scale = 2000;
  // 2000 percent is a factor of 20, brought down to 10. The ranges list is the one built above,
  // which sees the new value of middle.
  EXPECT_DOUBLE_EQ(styled_text_pieces(page.lines, page.paragraph, sources, ranges, {}).lines[count].style.horizontal_scale,
                   10);

  // The range's font goes into the page's fonts as a WinAnsi standard-14
  // font, loaded beside the page's own.
  const auto entry = page_for_edit(page.document, 0);
  ASSERT_TRUE(entry);
  // Resources may be written in place or as a reference, and resolving it covers both.
  const pdf::SharedObject resources = pdf::resolve_object(page.document, *entry->dictionary.get("Resources"));
  // The original line numbers go in with the extended list of lines, so the result has to hold F1
  // and the appended line's font together.
  const StyledTextFonts fonts =
      collect_styled_text_fonts(page.document, *resources->as_dictionary(), page.paragraph.lines, plain.lines);
  const pdf::CosObject* added = fonts.font_entries.get("VNRangeTimesBoldItalic");
  ASSERT_TRUE(added && added->as_dictionary());
  std::vector<std::string> keys, values;
  for (const pdf::DictEntry& e : added->as_dictionary()->entries()) {
    keys.push_back(e.key);
    values.push_back(e.value.as_name()->bytes);
  }
  // Comparing whole lists also fixes the order of the keys and shows that nothing else, such as
  // widths or a descriptor, is written.
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_EQ(values, (std::vector<std::string>{"Font", "Type1", "Times-BoldItalic", "WinAnsiEncoding"}));
  ASSERT_EQ(fonts.fonts.size(), 2u);
  EXPECT_EQ(fonts.fonts.at("VNRangeTimesBoldItalic")->name, "Times-BoldItalic");
  EXPECT_EQ(fonts.fonts.at("F1")->name, "Helvetica");
}

TEST(StyledText, Geometry) {
  Page page;
  const auto entry = page_for_edit(page.document, 0);
  ASSERT_TRUE(entry);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An error becomes -1, which no accepted width can be since the smallest is 1. A failure then
  // shows up as a wrong number.
  const auto width = [&](const TextParagraph& p, std::optional<double> asked,
                         std::optional<std::pair<double, double>> offset = std::nullopt) {
    StyledTextRequest request;
    request.width = asked;
    request.offset = offset;
    auto g = resolve_styled_text_geometry(page.document, entry->dictionary, p, request);
    return g ? g->width : -1;
  };
  TextParagraph two_rows = page.paragraph;
  // The number of rows decides which rule applies below, so the fixture has to give two here.
  ASSERT_EQ(two_rows.rows.size(), 2u);
  const Box& box = two_rows.page_box;
  // With no width asked for, a paragraph of several rows keeps the width of its box.
  EXPECT_DOUBLE_EQ(width(two_rows, std::nullopt), box[2] - box[0]);
  // A width asked for is limited to 1 through 14400, and one in between, such as 300, is used as
  // it is.
  EXPECT_EQ(width(two_rows, 0), 1);
  EXPECT_EQ(width(two_rows, 20000), 14400);
  EXPECT_EQ(width(two_rows, 300), 300);
  // One row (or an invisible layer) may grow to 36 pt short of the page's
  // right edge, less the offset.
  TextParagraph one_row = two_rows;
  // Dropping a row leaves the box alone, so only the row count can explain the new width. With a
  // left edge at 72 it is 612 - 36 - 72 = 504, and an offset of 10 to the right leaves 494.
  one_row.rows.resize(1);
  EXPECT_DOUBLE_EQ(width(one_row, std::nullopt), 612 - 36 - box[0]);
  EXPECT_DOUBLE_EQ(width(one_row, std::nullopt, std::pair{10.0, 0.0}), 612 - 36 - 10 - box[0]);
  TextParagraph invisible = two_rows;
  // Both rows are still there: being invisible is enough to let the paragraph grow.
  invisible.all_invisible = true;
  EXPECT_DOUBLE_EQ(width(invisible, std::nullopt), 612 - 36 - box[0]);

  StyledTextRequest bad;
  bad.line_spacing = nan;
  EXPECT_EQ(resolve_styled_text_geometry(page.document, entry->dictionary, two_rows, bad).error().text(),
            "the paragraph's formatting must use finite numbers");
  // Cleared before each case so that one bad value at a time is tried. Otherwise the NaN spacing
  // would still be there to explain the error.
  bad = {};
  bad.fill_color = Rgb{0, std::numeric_limits<double>::infinity(), 0};
  EXPECT_EQ(resolve_styled_text_geometry(page.document, entry->dictionary, two_rows, bad).error().text(),
            "the paragraph's formatting must use finite numbers");
  bad = {};
  // A bad offset has a message of its own, apart from that for formatting.
  bad.offset = std::pair{nan, 0.0};
  EXPECT_EQ(resolve_styled_text_geometry(page.document, entry->dictionary, two_rows, bad).error().text(),
            "the paragraph's position and width must be finite");
  // Through the edit, after the pieces are checked.
  EXPECT_EQ(page.run("Hello brave new world!", bad), "the paragraph's position and width must be finite");
}

// The page's content after an edit, as text.
std::string page_content_text(const pdf::CosDocument& document) {
  const auto entry = page_for_edit(document, 0);
  // A failure gives an empty string, which would satisfy any check that something is absent. The
  // tests therefore also look for text that must be present.
  if (!entry) return {};
  auto parts = read_page_content(document, entry->dictionary);
  if (!parts) return {};
  // A page's content may be split over several streams, so the parts are joined before searching.
  const content::JoinedContent joined = read_content_parts(*parts);
  return std::string(joined.bytes.begin(), joined.bytes.end());
}

TEST(StyledText, WritesOnlyTheChangedRows) {
  // The rows stand at 700, 686 and 672. Each Td counts from the start of the line before it, so
  // the third row, kept as it is, still depends on where the rewritten second one leaves the line
  // start.
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (aaa bbb) Tj 0 -14 Td (ccc ddd) Tj 0 -14 Td (eee fff) Tj ET");
  auto lines = page_text_blocks(document, 0);
  ASSERT_TRUE(lines);
  const auto grouped = group_text_runs(*lines, true);
  ASSERT_EQ(grouped.size(), 1u);
  ASSERT_EQ(grouped[0].text, "aaa bbb\nccc ddd\neee fff");
  const auto r = apply_styled_text(document, 0, grouped[0], *lines, "aaa bbb\nccc xxx\neee fff", {}, 240);
  // The streamed error text is evaluated only when the assertion fails, so error() is not called
  // on a success.
  ASSERT_TRUE(r) << r.error().text();
  // Success without a font name: Helvetica can show xxx, so no substitute was needed.
  EXPECT_FALSE(*r);
  const std::string after = page_content_text(document);
  // The first and last rows keep their bytes; the middle one is written anew.
  EXPECT_NE(after.find("72 700 Td (aaa bbb) Tj"), std::string::npos) << after;
  EXPECT_NE(after.find("(eee fff) Tj"), std::string::npos) << after;
  // The old word has to leave the content, not merely be covered by the new one.
  EXPECT_EQ(after.find("ddd"), std::string::npos) << after;
  EXPECT_NE(after.find("(ccc xxx) Tj"), std::string::npos) << after;
  auto read = page_text_blocks(document, 0);
  ASSERT_TRUE(read);
  const auto regrouped = group_text_runs(*read, true);
  // Still one paragraph, so the rewritten row stands where grouping expects it between the two
  // kept ones.
  ASSERT_EQ(regrouped.size(), 1u);
  EXPECT_EQ(regrouped[0].text, "aaa bbb\nccc xxx\neee fff");

  // A text-wide colour writes every row.
  pdf::CosDocument again = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (aaa bbb) Tj 0 -14 Td (ccc ddd) Tj 0 -14 Td (eee fff) Tj ET");
  StyledTextRequest red;
  red.fill_color = Rgb{1, 0, 0};
  // The lines and the paragraph were read from the first document before its edit. They fit this
  // one because its content is the same.
  ASSERT_TRUE(apply_styled_text(again, 0, grouped[0], *lines, "aaa bbb\nccc xxx\neee fff", red, 240));
  const std::string all = page_content_text(again);
  // This row's text did not change, so its old operators can be missing only because the colour
  // had it rewritten.
  EXPECT_EQ(all.find("72 700 Td (aaa bbb) Tj"), std::string::npos) << all;
  EXPECT_NE(all.find("1 0 0 rg"), std::string::npos) << all;
  // No offset still sets the matrix: 1 0 0 1 0 0 cm.
  EXPECT_NE(all.find("1 0 0 1 0 0 cm"), std::string::npos) << all;
}

TEST(StyledText, FontAssignment) {
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F2 12 Tf 72 700 Td (Price) Tj ET", "",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /StandardEncoding >>"});
  // F2 as the sixth object: the page's fonts name F1 only, so add it.
  auto lines_read = page_text_blocks(document, 0);
  ASSERT_TRUE(lines_read);
  // Made by hand with just the two font names, so the assignment depends on them and not on what
  // the page reader finds.
  TextLine line;
  line.font_resource = "F2";
  line.font_base_name = "Times-Roman";
  const std::vector<TextLine> lines = {line};
  PageFonts fonts;
  pdf::CosDictionary entries;
  // A separate dictionary stands in for the page's font resources, with F2 pointing at the extra
  // object.
  pdf::dict_set(entries, "F2", pdf::CosObject::reference(6, 0));
  pdf::SharedObject holder;
  fonts["F2"] = std::make_shared<const fonts::PdfFont>(
      fonts::load_pdf_font(document, *pdf::resolve_to_dictionary(document, entries.get("F2"), holder)));
  StyledTextRequest request;
  const auto assign = [&](std::string_view text, const StyledTextRequest& req) {
    const std::vector<StyleSource> pieces = {{0, text.size(), 0}};
    StyledFontsInput in;
    in.pieces = pieces;
    in.default_line = &lines[0];
    in.lines = lines;
    in.text = text;
    in.request = &req;
    return assign_styled_text_fonts(document, entries, fonts, in);
  };
  // Line breaks: a, 13, 10, b, the breaks in the line's font.
  auto crlf = assign("a\r\nb", request);
  ASSERT_TRUE(crlf) << crlf.error().text();
  // Both bytes of the line break stay as characters of their own, and neither asks for a
  // substitute.
  EXPECT_EQ(crlf->chars, (std::vector<StyledChar>{{0, U'a', "F2"}, {0, 13, "F2"}, {0, 10, "F2"}, {0, U'b', "F2"}}));
  EXPECT_FALSE(crlf->substitute);
  // The euro sign is not in StandardEncoding: both take one standard-14
  // font of the line's class.
  auto euro = assign("5\u20ac 6\u20ac", request);
  ASSERT_TRUE(euro) << euro.error().text();
  // Nine bytes but five characters, since each euro sign takes three; the signs are at 1 and 4.
  ASSERT_EQ(euro->chars.size(), 5u);
  EXPECT_EQ(euro->chars[1].font_resource, "VNEdTimesRoman");
  EXPECT_EQ(euro->chars[4].font_resource, "VNEdTimesRoman");
  // Substitution goes character by character: the digit stays in F2 while the sign next to it
  // moves to the added font.
  EXPECT_EQ(euro->chars[0].font_resource, "F2");
  EXPECT_EQ(euro->substitute, "Times-Roman");
  // The new font must also be in the entries, or the content would name a resource the page does
  // not have. Its key drops the hyphen, while the reported name keeps it.
  ASSERT_TRUE(entries.get("VNEdTimesRoman"));
  // A requested resource the page lacks fails at the first character.
  StyledTextRequest missing;
  // A font chosen by name is not replaced by a standard one when it is missing; the edit is
  // refused.
  missing.font_resource = "F9";
  EXPECT_EQ(assign("ab", missing).error().text(), "the selected font resource F9 cannot show U+0061");
  // The reserved key asks for a Thai face this build does not have.
  StyledTextRequest thai;
  thai.font_resource = "builtin:thai";
  {
    // The faces are hidden only while this object lives. Past the closing brace the same request
    // finds the Thai face and fails for another reason, so the block must end before that check.
    const edit_testing::WithoutFontCheckout no_faces;
    EXPECT_EQ(assign("ab", thai).error().text(),
              "the bundled Thai font (builtin:thai) is not in this build, which has no varno-fonts Thai face; load a "
              "complete Thai font or choose one the page lists");
  }
  // The build's Thai face draws Thai only.
  EXPECT_EQ(assign("ab", thai).error().text(),
            "Noto Sans Thai has no glyph for a (U+0061); choose a font that covers the text");
  // No pieces: nothing.
  StyledFontsInput none;
  none.default_line = &lines[0];
  none.lines = lines;
  none.request = &request;
  auto empty = assign_styled_text_fonts(document, entries, fonts, none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->chars.empty());
}

// The Thai source fonts of a THSarabunPSK line are read under one 64 MiB
// allowance per edit: three subsets sharing a program of 15 MiB (reading
// each takes it three times) run past it; without Thai the line is plain
// and reads nothing.
TEST(StyledText, ThaiSourceFontsStayWithinTheirAllowance) {
  // Zeros pack down to very little, so the document stays small while the decoded program has its
  // full 15 MiB. One subset takes 3 x 15 = 45 MiB and fits in 64; the second would bring it to 90.
  const std::vector<std::uint8_t> zeros(15 * 1048576, 0);
  const std::vector<std::uint8_t> packed = pdf::zlib_compress(zeros);
  // The order sets the object numbers: 6 is the descendant font, 7 its descriptor, 8 the program
  // and 9 to 11 the three subsets. The references in these strings break if an entry is moved or
  // added before them.
  std::vector<std::string> extra = {
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+THSarabunPSK /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+THSarabunPSK /Flags 4 /FontFile2 8 0 R >>",
      edit_testing::stream_object("/Filter /FlateDecode", std::string(packed.begin(), packed.end())),
  };
  for (int i = 0; i < 3; ++i) {
    extra.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+THSarabunPSK /Encoding /Identity-H "
                    "/DescendantFonts [6 0 R] >>");
  }
  pdf::CosDocument document = edit_testing::page_document("", "", extra);
  pdf::CosDictionary entries;
  PageFonts fonts;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "T" + std::to_string(i + 1);
    // T1, T2 and T3 point at objects 9, 10 and 11.
    pdf::dict_set(entries, name, pdf::CosObject::reference(static_cast<std::uint32_t>(9 + i), 0));
    pdf::SharedObject holder;
    fonts[name] = std::make_shared<const fonts::PdfFont>(
        fonts::load_pdf_font(document, *pdf::resolve_to_dictionary(document, entries.get(name), holder)));
  }
  TextLine line;
  // The line uses T1 alone, yet the other subsets count too: T1 by itself would stay under the
  // limit.
  line.font_resource = "T1";
  line.font_base_name = "ABCDEF+THSarabunPSK";
  const std::vector<TextLine> lines = {line};
  StyledTextRequest request;
  const auto assign = [&](std::string_view text) {
    const std::vector<StyleSource> pieces = {{0, text.size(), 0}};
    StyledFontsInput in;
    in.pieces = pieces;
    in.default_line = &lines[0];
    in.lines = lines;
    in.text = text;
    in.request = &request;
    return assign_styled_text_fonts(document, entries, fonts, in);
  };
  const auto thai = assign("\u0E01\u0E34");
  ASSERT_FALSE(thai);
  EXPECT_EQ(thai.error().text(),
            "the page's THSarabunPSK subsets need more than 64 MiB of font data for one edit; choose a replacement "
            "font for this text");
  const auto latin = assign("ab");
  // The plain text may still fail for some other reason, as the program is all zeros. What it may
  // not do is fail over the allowance, whose message is recognised by "MiB".
  ASSERT_TRUE(latin || latin.error().text().find("MiB") == std::string::npos) << latin.error().text();
  if (latin) EXPECT_TRUE(latin->shaping.sources.empty());
}

// The reserved key draws Thai with the build's Thai face (here Noto Sans
// Thai, installed for the test): VNThai Type 3 fonts of its outlines.
TEST(StyledText, ThaiWithTheBuildsFace) {
  // Has to stay alive for the whole test, as each edit below looks for the face.
  const edit_testing::ScriptFaces faces;
  if (!faces.present()) GTEST_SKIP() << "fonts-noto-core is not installed";
  Page page;
  StyledTextRequest request;
  request.font_resource = "builtin:thai";
  // Ten code points, three of them marks set above a consonant, so the text needs more than one
  // glyph after another.
  const std::string thai = "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a";  // สวัสดีครับ
  // The two refused edits come before the one that succeeds, because the stored lines describe the
  // page only until its text is replaced.
  ASSERT_EQ(page.run("abc", request),
            "Noto Sans Thai has no glyph for a (U+0061); choose a font that covers the text");
  // One character the face lacks refuses the whole edit, even after ten it can draw.
  EXPECT_EQ(page.run(thai + "\u4e2d", request),
            "Noto Sans Thai has no glyph for \u4e2d (U+4E2D); choose a font that covers the text");
  ASSERT_EQ(page.run(thai, request), "(success) Noto Sans Thai");
  const std::string after = page_content_text(page.document);
  EXPECT_NE(after.find("/VNThai"), std::string::npos) << after;
  EXPECT_NE(after.find("/ActualText"), std::string::npos) << after;
  EXPECT_EQ(after.find("Hello"), std::string::npos) << after;
  auto read = page_text_blocks(page.document, 0);
  ASSERT_TRUE(read);
  std::string text;
  // The reader may return the word in several lines; joined without separators, they must give
  // exactly the text put in.
  for (const TextLine& line : *read) text += line.text;
  EXPECT_EQ(text, thai);
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// A rewritten paragraph reads back as one paragraph on its rows' baselines:
// rows whose lines the page stretched by different word gaps (as TeX
// justifies), and a row that opens with a raised footnote number.
TEST(StyledText, RewrittenParagraphReadsBackWhole) {
  struct Case {
    const char* content;
    const char* text;
    std::size_t bold_end;
    double text_baseline;  // start y of the line that shows "estimate" or "ccc"
  };
  // At 12 pt the first case's gaps are 3.6 and 10.8 pt wide, and each must read as a single space.
  // In the second, the number stands at 704 and the text at 704 - 4 = 700. In the third, the page
  // number's Td counts from the second row, putting it at (272, 186), so a rewrite that shifts the
  // line start would move it.
  const Case cases[] = {
      {"BT /F1 12 Tf 72 700 Td [(aaa)-300(bbb)] TJ 0 -14 Td [(ccc)-900(ddd)] TJ ET", "aaa bbb\nccc xxx", 3, 686},
      {"BT /F1 6 Tf 72 704 Td (3) Tj /F1 10 Tf 4 -4 Td (2020 estimate) Tj ET", "3 2020 estimate", 1, 700},
      // The second row stays as it is, and a page number follows in the
      // paragraph's text object.
      {"BT /F1 12 Tf 72 700 Td (aaa bbb) Tj 0 -14 Td (ccc ddd) Tj 200 -500 Td (1) Tj ET", "aaa bbb\nccc ddd", 3, 686},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    pdf::CosDocument document = edit_testing::page_document(c.content);
    auto lines = page_text_blocks(document, 0);
    ASSERT_TRUE(lines);
    const auto grouped = group_text_runs(*lines, true);
    ASSERT_FALSE(grouped.empty());
    StyledTextRequest request;
    // Bold on the opening word or number keeps the request from being the default one, so the
    // third case is still written although its text is unchanged.
    StyleRange bold = range(0, c.bold_end);
    bold.font_choice = FontChoice{true, 0, false};
    request.ranges.push_back(bold);
    const auto r = apply_styled_text(document, 0, grouped[0], *lines, c.text, request, 240);
    ASSERT_TRUE(r) << r.error().text();
    auto read = page_text_blocks(document, 0);
    ASSERT_TRUE(read);
    const auto regrouped = group_text_runs(*read, true);
    // The same number of paragraphs as before: none has split, and the page number has not been
    // drawn in.
    ASSERT_EQ(regrouped.size(), grouped.size()) << page_content_text(document);
    EXPECT_EQ(regrouped[0].text, c.text);
    bool found = false;
    for (const TextLine& line : *read) {
      if (line.text.find("estimate") == std::string::npos && line.text.find("ccc") == std::string::npos) continue;
      // Without this flag the loop would pass without checking anything if no line held either
      // word.
      found = true;
      EXPECT_NEAR(line.start_y, c.text_baseline, 0.01) << line.text;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace varnosta::edit
