// The line writer of rewritten paragraphs, the duplicate-line search, the
// cover of invisible text and the content splices.
#include "edit/duplicate_lines.hpp"
#include "edit/invisible_cover.hpp"
#include "edit/line_writer.hpp"
#include "edit/styled_splice.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "fonts/pdf_font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace varnosta::edit {
namespace {

// Turns operations back into content bytes, so the tests below compare exact operator text, with
// its order and line breaks, instead of operand objects.
std::string text_of(std::span<const content::ContentOperation> ops) {
  const pdf::ByteBuffer bytes = content::write_content(ops);
  return std::string(bytes.begin(), bytes.end());
}

// Every character as the one-byte code of its ASCII value, in F9.
class AsciiEncoder final : public TextPieceEncoder {
 public:
  // Refuses the whole text at the first byte of 0x80 or above, so a single accented letter makes
  // the line fail. Otherwise the text becomes one piece, even when it is empty.
  std::optional<std::vector<EncodedPiece>> encode_pieces(std::string_view text) const override {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return std::vector<EncodedPiece>{EncodedPiece{false, 0, "F9", std::string(text)}};
  }
};

// The layout keeps a pointer to the encoder, so the encoder must outlive it. Widths are measured
// at size 10 while font_size is 12, which is why the expected offsets below follow from 10.
ParagraphLayout layout_for(const TextPieceEncoder& encoder) {
  ParagraphLayout layout;
  layout.encoder = &encoder;
  layout.line_width = 200;
  layout.font_size = 12;
  layout.leading = 14;
  layout.measurer.size = 10;
  layout.tw_applies = true;
  return layout;
}

// Runs the writer from a fresh state, with the hard-paragraph counter at 0, so calls don't affect
// each other. A failure returns an empty string and puts its message in error if one was given.
std::string write(std::vector<WrappedLine> lines, ParagraphLayout layout, std::string* error = nullptr) {
  LineWriterState state{"F9", 0, 0};
  std::uint64_t hard = 0;
  std::vector<content::ContentOperation> ops;
  auto boxes = write_marked_text_spans(lines, layout, state, lines.size(), hard, ops);
  if (!boxes) {
    if (error) *error = boxes.error().text();
    return "";
  }
  return text_of(ops);
}

TEST(LineWriter, MarksPlacementAndNumbers) {
  const AsciiEncoder encoder;
  const ParagraphLayout left = layout_for(encoder);
  EXPECT_EQ(write({{"One line", false, 0}}, left), "(One line) Tj\n");
  // The mark between two lines is chosen by the line that follows. A line flagged true gives
  // VNSoft with that line's own number as N, so "line" gives N 1 and "inside" N 0. A line flagged
  // false, such as "hard", gives VNHard. Each move down is the leading of 14.
  EXPECT_EQ(write({{"wrapped", false, 0}, {"line", true, 1}, {"inside", true, 0}, {"hard", false, 0}}, left),
            "(wrapped) Tj\n/VNSoft <</N 1>> BDC\nEMC\n0 -14 Td\n(line) Tj\n/VNSoft <</N 0>> BDC\nEMC\n0 -14 Td\n"
            "(inside) Tj\n/VNHard BMC\nEMC\n0 -14 Td\n(hard) Tj\n");
  // An empty line after the first: its mark and move, and Tw only to reset.
  EXPECT_EQ(write({{"a", false, 0}, {"", false, 0}}, left), "(a) Tj\n/VNHard BMC\nEMC\n0 -14 Td\n");

  // Justified: every line with inner spaces but the text's last, stretched.
  ParagraphLayout justified = layout_for(encoder);
  justified.default_align = align_justify;
  const std::string j = write({{"a b", false, 0}, {"c d", true, 1}}, justified);
  const double extra = (200 - 10 * (0.556 * 2 + 0.278 + 0.5)) / 1;  // unused: widths come from Helvetica
  (void)extra;
  // Only the end of the Tw operation is matched, since its number depends on the font's widths.
  EXPECT_NE(j.find(" Tw\n(a b) Tj\n"), std::string::npos) << j;
  // Tw stays in force until it is set again, so the last line, which isn't stretched, needs an
  // explicit 0 or it would inherit the stretch of the line above.
  EXPECT_NE(j.find("0 Tw\n(c d) Tj"), std::string::npos) << j;
  // Without Tw, the stretch is a TJ adjustment after each space.
  justified.tw_applies = false;
  // The text is cut right after its space, and the TJ array that opens next carries the stretch.
  const std::string manual = write({{"a b", false, 0}, {"c", true, 1}}, justified);
  EXPECT_NE(manual.find("(a ) Tj\n["), std::string::npos) << manual;

  // Alignment lookup: the first hard paragraph its own, the others the default.
  ParagraphLayout aligned = layout_for(encoder);
  // One entry for three paragraphs: x takes the value 2, which puts it at the right edge, while y
  // and z fall back to the left default.
  aligned.aligns = {2};
  aligned.default_align = align_left;
  const std::string r = write({{"x", false, 0}, {"y", false, 0}, {"z", false, 0}}, aligned);
  EXPECT_EQ(r.substr(0, r.find(" Td")), std::to_string(200 - 5) + " 0") << r;  // x is 5 points wide at 10
  // Td moves are relative to the start of the previous line, so y has to take back the 195 points
  // that x was moved right.
  EXPECT_NE(r.find("-195 -14 Td\n(y) Tj"), std::string::npos) << r;

  // Numbers: a whole size as an Integer, others rounded to four decimals.
  ParagraphLayout centred = layout_for(encoder);
  centred.default_align = align_centre;
  // The line is centred by half of the free width: (25.246912 - 5) / 2 = 10.123456, written as
  // 10.1235.
  centred.line_width = 25.246912;
  centred.font_size = 1e16;
  const std::string c = write({{"x", false, 0}, {"y", false, 0}}, centred);
  EXPECT_EQ(c.substr(0, c.find('\n')), "10.1235 0 Td") << c;

  std::string error;
  // The two bytes of the accented letter are above 0x7F, so the encoder gives nothing and the
  // writer reports the line by its text.
  write({{"caf\xC3\xA9", false, 0}}, left, &error);
  EXPECT_EQ(error, "\"caf\xC3\xA9\" can't be shown");
}

TEST(LineWriter, BidiDisplayOrder) {
  const AsciiEncoder encoder;
  ParagraphLayout layout = layout_for(encoder);
  // A stray right-to-left mark is dropped, the Latin text otherwise kept.
  EXPECT_EQ(write({{"abc\xE2\x80\x8F", false, 0}}, layout), "(abc) Tj\n");
  std::string error;
  // The Arabic letters can't be encoded either. The message quotes the text in the order it was
  // given, not in display order.
  write({{"abc \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", false, 0}}, layout, &error);
  EXPECT_EQ(error, "\"abc \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\" can't be shown");
}

TEST(LineWriter, CollectsMarkedTextOperations) {
  std::vector<content::ContentOperation> ops;
  for (const char* op : {"BT", "Tf", "Tj", "BMC", "EMC", "TJ", "ET"}) ops.push_back(content::new_content_operation(op, {}));
  std::unordered_set<std::uint64_t> got;
  // The range starts at the first Tj, so BT and Tf lie before it. Its end may lie past the last
  // operation. ET at index 6 is inside the range but isn't collected, while the marks at 3 and 4
  // are.
  collect_marked_text_ops(ops, 2, 100, got);
  EXPECT_EQ(got, (std::unordered_set<std::uint64_t>{2, 3, 4, 5}));
  got.clear();
  // A range whose start lies after its end collects nothing.
  collect_marked_text_ops(ops, 5, 2, got);
  EXPECT_TRUE(got.empty());
  bool failed = false;
  const std::vector<std::string> fonts = {"A", "B"};
  // The second member is an index into fonts: 1 gives "B", while 2 is past the end of the two
  // names. That group sets failed and yields no piece, but the piece before it is kept.
  const EncodedGroup groups[] = {{"x", 1, false, 0}, {"y", 2, false, 0}};
  EXPECT_EQ(encoded_pieces(groups, fonts, failed), (std::vector<EncodedPiece>{{false, 0, "B", "x"}}));
  EXPECT_TRUE(failed);
}

// Builds a horizontal line whose box is as high as the font size, from 0.2 of it below the
// baseline to 0.8 above, and half the size wide for each byte of text. "Bold" at 12 is thus 24
// wide. The operation index is what the searches report.
TextLine line_at(std::string text, double x, double y, double size, int mode = 0, std::uint64_t op = 0) {
  TextLine l;
  l.text = std::move(text);
  l.start_x = x;
  l.start_y = y;
  l.font_size = size;
  l.page_box = {x, y - 0.2 * size, x + 0.5 * size * static_cast<double>(l.text.size()), y + 0.8 * size};
  l.style.render_mode = mode;
  l.operations = {op};
  return l;
}

// The search as first described, every page line against every
// rewritten line; the lines here are horizontal and their texts have no
// white space to trim.
std::set<std::uint64_t> brute_force(std::span<const TextLine> lines, std::span<const std::uint64_t> rewritten) {
  std::set<std::uint64_t> out;
  const auto area = [](const Box& b) { return std::max(0.0, (b[2] - b[0]) * (b[3] - b[1])); };
  for (const TextLine& c : lines) {
    for (std::uint64_t hi : rewritten) {
      const TextLine& h = lines[hi];
      // Render mode 3 draws nothing, as in the text layer over a scan. When just one of the two
      // lines is invisible their texts may differ, since recognised text can contain misread
      // letters. Otherwise the texts must be equal.
      const bool one_invisible = (c.style.render_mode == 3) != (h.style.render_mode == 3);
      if (!one_invisible && c.text != h.text) continue;
      // The overlap is measured against the smaller box, so a short line lying inside a long one
      // counts as fully covered. If either box has no area this test is skipped, and size and
      // baseline alone decide.
      const double smaller = std::min(area(c.page_box), area(h.page_box));
      if (smaller > 0) {
        const double w = std::min(c.page_box[2], h.page_box[2]) - std::max(c.page_box[0], h.page_box[0]);
        const double t = std::min(c.page_box[3], h.page_box[3]) - std::max(c.page_box[1], h.page_box[1]);
        if (!((w > 0 && t > 0 ? w * t : 0) / smaller > 0.5)) continue;
      }
      const double lo = std::min(c.font_size, h.font_size), hi_size = std::max(c.font_size, h.font_size);
      // The smaller size must be at least 0.8 of the larger: 10 beside 12 passes, as 10 is over
      // 9.6, but 9 beside 12 does not.
      if (lo < 0.8 * hi_size) continue;
      // Baselines may differ by less than 0.3 of the smaller size, 3 points at size 10. The floor
      // of 1 keeps the tolerance at 0.3 or more for very small text.
      if (!(std::abs(c.start_y - h.start_y) < 0.3 * std::max(lo, 1.0))) continue;
      // A rewritten line also matches itself, so its own operations are part of the result. One
      // match is enough, hence the break.
      out.insert(c.operations.begin(), c.operations.end());
      break;
    }
  }
  return out;
}

TEST(DuplicateLines, TwiceDrawnOcrCopiesAndIndexedSearch) {
  // The first two lines overlap in 23.9 of their 24 points of width, a text drawn twice. The third
  // has the same text elsewhere on the page and must be left alone.
  std::vector<TextLine> lines = {line_at("Bold", 72, 700, 12, 0, 1), line_at("Bold", 72.1, 700, 12, 0, 2),
                                 line_at("Bold", 300, 500, 12, 0, 3), line_at("Scanned", 72, 600, 12, 0, 4),
                                 line_at("Sxanned", 72, 600, 12, 3, 5)};
  const std::uint64_t bold[] = {0};
  const auto got = duplicate_line_operations(lines, bold);
  EXPECT_EQ(std::set<std::uint64_t>(got.begin(), got.end()), (std::set<std::uint64_t>{1, 2}));
  // "Sxanned" is invisible and lies exactly over the visible "Scanned", so it is found although
  // the spelling differs.
  const std::uint64_t scanned[] = {3};
  const auto ocr = duplicate_line_operations(lines, scanned);
  EXPECT_EQ(std::set<std::uint64_t>(ocr.begin(), ocr.end()), (std::set<std::uint64_t>{4, 5}));

  // The indexed search finds what testing every pair finds.
  std::mt19937 random(58);
  // Boxes of 5 to 15 points crowded into a small area give many overlaps, as well as many pairs
  // close to the limits of size and baseline.
  std::uniform_real_distribution<double> coordinate(0, 40), size(5, 15);
  std::vector<TextLine> page;
  // The index doubles as the operation number, so each result names its line. The steps 3, 5 and 7
  // share no factor, which mixes text, visibility and rewriting in all combinations.
  for (std::uint64_t i = 0; i < 400; ++i) {
    page.push_back(line_at(i % 3 == 0 ? "a" : "b", coordinate(random), coordinate(random), size(random),
                           i % 5 == 0 ? 3 : 0, i));
  }
  std::vector<std::uint64_t> rewritten;
  for (std::uint64_t i = 0; i < page.size(); i += 7) rewritten.push_back(i);
  const auto indexed = duplicate_line_operations(page, rewritten);
  EXPECT_EQ(std::set<std::uint64_t>(indexed.begin(), indexed.end()), brute_force(page, rewritten));
}

TEST(DuplicateLines, QuoteOperatorsKeepTheirStateChanges) {
  const auto quote = content::new_content_operation(
      "\"", {pdf::CosObject::real(1.5), pdf::CosObject::real(0.25), pdf::CosObject::string("x")});
  // The double-quote operator sets word spacing from its first operand and character spacing from
  // its second, then moves to the next line. Text after it relies on all three, so they must
  // survive when the operator is removed.
  EXPECT_EQ(text_of(quote_operator_state_ops(quote)), "1.5 Tw\n0.25 Tc\nT*\n");
  // The single quote only moves to the next line before showing its text, so only T* remains.
  EXPECT_EQ(text_of(quote_operator_state_ops(content::new_content_operation("'", {pdf::CosObject::string("x")}))),
            "T*\n");
  EXPECT_TRUE(quote_operator_state_ops(content::new_content_operation("Tj", {pdf::CosObject::string("x")})).empty());
}

TEST(InvisibleCover, Operations) {
  std::vector<TextLine> lines(3);
  lines[0].page_box = {10, 10, 50, 13};
  lines[1].page_box = {10, 20, 50, 30};
  lines[2].page_box = {10, 40, 50, 80};
  TextParagraph p;
  p.lines = {0, 1, 2};
  StyledTextRequest r;
  // A paragraph with visible text needs no cover: the result is an empty list, not an error.
  EXPECT_TRUE(cover_operations(p, lines, r, {})->empty());
  p.all_invisible = true;
  // Without a cover colour the only operation makes the new text visible, as the old mode would
  // hide it.
  EXPECT_EQ(text_of(*cover_operations(p, lines, r, {})), "0 Tr\n");
  r.cover_color = Rgb{1, 1, 1};
  // The boxes are 3, 10 and 40 high and grow by 0.5, 1 and 2 on each side, which fits a tenth of
  // the height held between 0.5 and 2. The q and Q keep the fill colour from reaching the text,
  // and 0 Tr comes after Q because Q would undo it.
  EXPECT_EQ(text_of(*cover_operations(p, lines, r, {})),
            "q\n1 1 1 rg\n9.5 9.5 m\n50.5 9.5 l\n50.5 13.5 l\n9.5 13.5 l\nh\n9 19 m\n51 19 l\n51 31 l\n9 31 l\nh\n"
            "8 38 m\n52 38 l\n52 82 l\n8 82 l\nh\nf\nQ\n0 Tr\n");
  // Values just outside both ends, and NaN, for which every ordered comparison is false, so a
  // check for "below 0 or above 1" would let it through.
  for (double bad : {1.0000001, -0.0001, std::nan("")}) {
    r.cover_color = Rgb{0, bad, 0};
    EXPECT_EQ(cover_operations(p, lines, r, {}).error().text(), "the cover colour must be RGB values from 0 to 1");
  }
  r.cover_color = Rgb{0, 0, 0};
  r.cover_span = std::pair{20.0, 200.0};
  const std::string spanned = text_of(*cover_operations(p, lines, r, {}));
  // Reads the first corner after the colour. With a span its x is 10 instead of the padded 9.5,
  // while the bottom edge keeps its margin.
  EXPECT_EQ(spanned.substr(spanned.find("rg\n") + 3, 7), "10 9.5 ") << spanned;
  // An all-zero matrix has no inverse, so the cover can't be placed in that space.
  EXPECT_EQ(cover_operations(p, lines, r, {0, 0, 0, 0, 0, 0}).error().text(),
            "the paragraph is drawn in a space it can't be covered in");
  // Line indexes past the end of the three lines are skipped, which leaves a fill with no path
  // instead of a failure.
  p.lines = {7, 8};
  r.cover_span.reset();
  EXPECT_EQ(text_of(*cover_operations(p, lines, r, {})), "q\n0 0 0 rg\nf\nQ\n0 Tr\n");
  EXPECT_EQ(paragraph_space_or_refuse(std::nullopt).error().text(),
            "the paragraph is drawn in a space it cannot be edited in");
}

TEST(StyledSplice, MarkPlacementAndSplices) {
  // Operations: 0 BT, 1 Tj (paragraph), 2 ET, 3 BT, 4 Tj (other), 5 ET.
  const std::string content = "BT (a) Tj ET BT (b) Tj ET";
  const content::JoinedContent joined = content::join_content_parts({pdf::ByteBuffer(content.begin(), content.end())});
  const auto ops = content::parse_content(joined.bytes, joined.part_ends).operations;
  // The indexes set below depend on this count, so the test stops here if the content is read
  // differently.
  ASSERT_EQ(ops.size(), 6u);
  std::vector<TextLine> lines(2);
  lines[0].text_object_operation = 0;
  lines[0].operations = {1};
  lines[1].text_object_operation = 3;
  lines[1].operations = {4};
  const std::uint64_t paragraph[] = {0};
  // The span runs from the line's BT up to, but not including, operation 3, the next BT.
  EXPECT_EQ(paragraph_mark_span(paragraph, lines, ops), (ParagraphMarkPlacement{0, 3, false}));
  // A line that already has a structure parent gets no paragraph mark.
  lines[0].structure_parent = 9;
  EXPECT_EQ(paragraph_mark_span(paragraph, lines, ops), std::nullopt);

  const auto mark = paragraph_mark_span(paragraph, lines, ops);
  (void)mark;
  std::map<std::uint64_t, content::ContentOperation> none;
  // The new text at operation 0 (after no white space at the content's
  // start), the old Tj cut.
  std::vector<content::ContentOperation> added = {content::new_content_operation("BT", {}),
                                                  content::new_content_operation("ET", {})};
  // Mark and new text share operation 0, and the mark is written first, so the new text falls
  // inside it. The new BT precedes the old one because text objects can't nest. Cutting the old Tj
  // leaves the spaces on both sides of it, hence the two spaces in the result.
  auto parts = splice_styled_text(joined, ops, ParagraphMarkPlacement{0, 3, false}, 0, added, {1}, std::nullopt, none);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(std::string(parts[0].begin(), parts[0].end()), "/P BMC\nBT\nET\nBT  ET EMC\nBT (b) Tj ET");
  // A removed " keeps its spacing and line move; an insertion after a
  // letter gets a line feed.
  const std::string quoted = "BT 1 2 (q) \" ET";
  const content::JoinedContent qj = content::join_content_parts({pdf::ByteBuffer(quoted.begin(), quoted.end())});
  const auto qops = content::parse_content(qj.bytes, qj.part_ends).operations;
  // Nothing is inserted here. The removed operation is replaced in place by its three state
  // operations, and the white space that followed it stays.
  auto qparts = splice_styled_text(qj, qops, std::nullopt, 99, {}, {1}, std::nullopt, none);
  EXPECT_EQ(std::string(qparts[0].begin(), qparts[0].end()), "BT 1 Tw\n2 Tc\nT*\n ET");
  // Position 99 is past the last operation, so the new text goes at the end. Without the line
  // feed, ET and BT would run together into one unknown operator.
  auto tail = splice_styled_text(qj, qops, std::nullopt, 99, added, {}, std::nullopt, none);
  EXPECT_EQ(std::string(tail[0].begin(), tail[0].end()), quoted + "\nBT\nET\n");
}

TEST(StyledSplice, StrokeStateChanges) {
  TextStateSummary a, b;
  // The first state is the one wanted, the second the one in force. Equal states need no
  // operations.
  EXPECT_TRUE(write_stroke_state_change(a, b, {}).empty());
  a.render_mode = 3;
  EXPECT_TRUE(write_stroke_state_change(a, b, {}).empty());  // mode 3 never written
  a.render_mode = 1;
  a.line_width = 2;
  a.applied_states = {AppliedGraphicsState{false, {}, "GS1"}};
  // The gs comes first because a graphics state dictionary can set the line width too, and the
  // explicit value has to win.
  EXPECT_EQ(text_of(write_stroke_state_change(a, b, {})), "/GS1 gs\n2 w\n1 Tr\n");
  // A stroke colour in force that the target lacks: back to black.
  auto red = std::make_shared<Operations>();
  red->push_back(content::new_content_operation("RG", {pdf::CosObject::integer(1), pdf::CosObject::integer(0),
                                                       pdf::CosObject::integer(0)}));
  b.stroke_ops = red;
  EXPECT_EQ(text_of(write_stroke_state_change(a, b, {})), "/GS1 gs\n0 G\n2 w\n1 Tr\n");
  b.stroke_ops = nullptr;
  // Once both states agree nothing is written again, not even the named graphics state.
  b = a;
  EXPECT_TRUE(write_stroke_state_change(a, b, {}).empty());
}

TEST(StyledSplice, Helpers) {
  std::vector<TextLine> lines(3);
  lines[0].start_y = 700;
  lines[1].start_y = 686;
  lines[2].start_y = 686;
  const std::vector<std::vector<std::uint64_t>> rows = {{0}, {1}, {2}};
  // The first two rows are 700 - 686 = 14 apart, and the third row, level with the second, doesn't
  // change the answer.
  EXPECT_EQ(rows_start_at_different_y(rows, lines), std::optional<double>(14));
  EXPECT_EQ(styled_chars_text(std::vector<StyledChar>{{0, U'h', "F"}, {0, U'\u00E9', "F"}}), "h\xC3\xA9");
  const std::vector<StyledChar> chars = {{0, U'a', "F"}, {0, U' ', "F"}, {0, U'b', "F"}, {1, U'c', "G"},
                                         {1, U' ', "G"}};
  // Two points, in line with the spaces at indexes 1 and 4, the last of which ends the text.
  EXPECT_EQ(count_stretch_points(chars, {}), 2u);
  // The callback is true only for index 3, where the second group begins, and the count stays at
  // 2.
  EXPECT_EQ(count_stretch_points(chars, [](std::size_t first) { return first == 3; }), 2u);
  RowPlacement placed{10, false, 100};
  const bool later[] = {false, true};
  const bool wrapped[] = {false, false};
  // Row 1 is flagged in later, so the indent of 20 moves its start from 10 to 30 and takes the
  // same 20 off its width. The right edge stays at 110.
  indent_line_box(1, later, wrapped, {20, false, false}, placed);
  EXPECT_EQ(placed.start_x, 30);
  EXPECT_EQ(placed.width, 80);
  EXPECT_EQ(paragraph_font_or_refuse(nullptr).error().text(), "the paragraph font is missing");
  EXPECT_EQ(paragraph_matrix_or_refuse(std::nullopt).error().text(), "the paragraph has a singular transform");
  TextLine sized;
  sized.font_size = 12;
  sized.scale = 2;
  StyledTextRequest request;
  // The size is divided by the line's scale, 12 / 2 = 6. A requested size replaces the line's own,
  // 20 / 2 = 10, and an explicit second argument goes before both.
  EXPECT_EQ(line_font_size(sized, std::nullopt, request, TextParagraph{}), 6);
  request.font_size = 20;
  EXPECT_EQ(line_font_size(sized, std::nullopt, request, TextParagraph{}), 10);
  // 0.01 / 2 would be 0.005, but very small sizes are held at a minimum.
  EXPECT_EQ(line_font_size(sized, 0.01, request, TextParagraph{}), 0.05);
}

}  // namespace
}  // namespace varnosta::edit
