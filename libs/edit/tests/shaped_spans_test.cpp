/*
 * Checks the PDF operations written for shaped text against exact listings. A run is built glyph
 * by glyph, written into a vector of operations and turned into one readable line per operation,
 * so a wrong operand or order shows as a string difference. The text state passed along is both
 * input and output: its character spacing affects the glyph positions, and its font and size are
 * read back after writing. The last test needs no run and covers break markers, fallback words and
 * small text helpers.
 */
#include "edit/shaped_spans.hpp"

#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::edit {
namespace {

// "op operand operand" for each operation, names and strings as they read.
std::vector<std::string> listing(const std::vector<content::ContentOperation>& ops) {
  std::vector<std::string> out;
  // Integers are tried before reals, so 700 reads "700". Any other kind of object, such as an
  // array inside an array, reads "?".
  const auto text = [](const pdf::CosObject& o) -> std::string {
    if (const auto* n = o.as_name()) return "/" + n->bytes;
    if (const auto* s = o.as_string()) return "(" + s->bytes + ")";
    if (const auto* i = o.as_integer()) return std::to_string(*i);
    if (const auto* r = o.as_real()) {
      // std::to_string gives six decimals, so 0.5 goes from "0.500000" to "0.5", while a real 2.0
      // would end as "2." with its point. An expected "Ts 2" therefore also requires an integer
      // operand.
      std::string v = std::to_string(*r);
      while (v.back() == '0') v.pop_back();
      return v;
    }
    return "?";
  };
  for (const auto& op : ops) {
    std::string line = op.op;
    for (const auto& operand : op.operands) {
      if (const auto* a = operand.as_array()) {
        line += " [";
        // The space after the last item stays, which is why expected arrays end in " ]".
        for (const auto& item : *a) line += text(item) + " ";
        line += "]";
      } else if (operand.as_dictionary()) {
        line += " <<";
        for (const auto& e : operand.as_dictionary()->entries()) line += "/" + e.key + " " + text(e.value);
        line += ">>";
      } else {
        line += " " + text(operand);
      }
    }
    out.push_back(line);
  }
  return out;
}

// Keeps the lines whose operator is exactly op, in order. A line without operands, such as "ET",
// has no space, so find gives npos and the whole line is compared.
std::vector<std::string> only(const std::vector<std::string>& lines, std::string_view op) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.substr(0, l.find(' ')) == op) out.push_back(l);
  }
  return out;
}

// row.glyphs and glyphs describe the same glyphs index by index, so they must grow together, which
// glyph() sees to. Positions and the row's advance are fractions of the font size: 0.556 means
// 5.56 pt at size 10.
struct ShapedRun {
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  ShapedThaiRow row;
  std::vector<ShapedRunGlyph> glyphs;
  ShapedRun() {
    pdf::CosDictionary helvetica;
    pdf::dict_set(helvetica, "Type", pdf::CosObject::name("Font"));
    pdf::dict_set(helvetica, "Subtype", pdf::CosObject::name("Type1"));
    pdf::dict_set(helvetica, "BaseFont", pdf::CosObject::name("Helvetica"));
    pdf::dict_set(helvetica, "Encoding", pdf::CosObject::name("WinAnsiEncoding"));
    pdf::dict_set(fonts, "F1", pdf::CosObject::dictionary(helvetica));
    // Both names get the same Helvetica, so going from F1 to F2 changes the operations but no
    // glyph width.
    pdf::dict_set(fonts, "F2", pdf::CosObject::dictionary(helvetica));
  }
  void glyph(std::string text, double x, double y, std::string code, std::string resource = "F1") {
    row.glyphs.push_back({std::move(text), x, y, 0});
    glyphs.push_back({std::move(resource), std::move(code)});
  }
  std::expected<double, EditError> write(std::vector<content::ContentOperation>& ops, TextStateSummary& state,
                                         double size = 10, bool thai = false) const {
    ShapedSpan span{&document, &fonts, &row, glyphs, "text", {1, 0, 0, 1, 72, 700}, size, thai};
    return write_shaped_span(ops, span, state);
  }
};

TEST(ShapedSpans, GlyphsAtTheirOwnAdvances) {
  ShapedRun run;
  run.glyph("a", 0, 0, "a");
  run.glyph("b", 0.556, 0, "b");
  run.row.advance = 1.112;
  TextStateSummary state;
  std::vector<content::ContentOperation> ops;
  const auto width = run.write(ops, state);
  ASSERT_TRUE(width) << width.error().text();
  EXPECT_NEAR(*width, 11.12, 1e-9);
  const auto lines = listing(ops);
  EXPECT_EQ(lines.front(), "BDC /Span <</ActualText (text)>>");
  EXPECT_EQ(only(lines, "Tf"), (std::vector<std::string>{"Tf /F1 10"}));
  // Helvetica's "a" is 0.556 wide and "b" is placed at 0.556, so no number is needed between the
  // strings.
  EXPECT_EQ(only(lines, "TJ"), (std::vector<std::string>{"TJ [(a) (b) ]"}));
  EXPECT_EQ(only(lines, "Tm"), (std::vector<std::string>{"Tm 1 0 0 1 72 700"}));
  EXPECT_EQ(lines[lines.size() - 2], "ET");
  EXPECT_EQ(lines.back(), "EMC");
  EXPECT_EQ(state.font_resource, "F1");
  EXPECT_EQ(state.font_size, 10);
}

TEST(ShapedSpans, RiseFontsAndThaiClusterSpacing) {
  {
    // A mark above its base: Ts before it and back before the next glyph;
    // a last raised glyph is set back before ET. A second font: one Tf more.
    ShapedRun run;
    // The x positions follow the Helvetica widths (0.556, 0.556, 0.5, 0.556), which keeps numbers
    // out of the arrays. A y of 0.1 at size 10 becomes a rise of 1.
    run.glyph("a", 0, 0, "a");
    run.glyph("b", 0.556, 0.1, "b");
    run.glyph("c", 1.112, 0, "c", "F2");
    run.glyph("d", 1.612, 0.2, "d", "F2");
    run.row.advance = 2.168;
    TextStateSummary state;
    std::vector<content::ContentOperation> ops;
    ASSERT_TRUE(run.write(ops, state));
    const auto lines = listing(ops);
    // Leaves out the nine operations that come before the first glyph is shown.
    const std::vector<std::string> tail(lines.begin() + 9, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"TJ [(a) ]", "Ts 1", "TJ [(b) ]", "Tf /F2 10", "Ts 0", "TJ [(c) ]",
                                              "Ts 2", "TJ [(d) ]", "Ts 0", "ET", "EMC"}));
  }
  {
    // A Thai cluster of a base and two marks at character spacing 1: the
    // marks sit at their shaped place and the next cluster starts three
    // units of spacing further (900 thousandths at 10 pt, 6 + 3 units).
    ShapedRun run;
    run.glyph("\u0E01\u0E35\u0E48", 0, 0, "a");
    run.glyph("", 0.3, 0, "a");
    run.glyph("", 0.3, 0, "a");
    run.glyph("\u0E01", 0.6, 0, "a");
    run.row.advance = 0.9;
    TextStateSummary state;
    state.char_spacing = 1;
    std::vector<content::ContentOperation> ops;
    const auto width = run.write(ops, state, 10, true);
    ASSERT_TRUE(width);
    EXPECT_NEAR(*width, 9 + 4, 1e-9);
    // After the first "a" the pen is at 5.56 + 1 = 6.56 pt and the mark belongs at 3, hence 356
    // back. From the third glyph the pen is at 9.56 and the next cluster starts at 6 + 3 = 9,
    // hence 56. The run ends at 13 while the pen is at 15.56, hence 256.
    EXPECT_EQ(only(listing(ops), "TJ"), (std::vector<std::string>{"TJ [(a) 356 (a) 656 (a) 56 (a) 256 ]"}));
    // Without the Thai flag each glyph's spacing comes after it.
    ops.clear();
    ASSERT_TRUE(run.write(ops, state, 10, false));
    // The first glyph carries three characters, so three units follow it at once: the second glyph
    // goes to 3 + 3 = 6, which is 56 back from 6.56. Glyphs with empty text add no spacing.
    EXPECT_EQ(only(listing(ops), "TJ"), (std::vector<std::string>{"TJ [(a) 56 (a) 656 (a) 356 (a) 256 ]"}));
  }
}

TEST(ShapedSpans, Refusals) {
  ShapedRun run;
  TextStateSummary state;
  std::vector<content::ContentOperation> ops;
  EXPECT_EQ(run.write(ops, state).error().text(), "shaped run has no glyphs");
  run.glyph("a", 0, 0, "a");
  EXPECT_EQ(run.write(ops, state, 0).error().text(), "the shaped text has no size");
  // The first glyph's font exists and the second's does not, so the check below also shows that a
  // refusal leaves no half-written run behind.
  run.glyph("b", 0.5, 0, "b", "F9");
  EXPECT_EQ(run.write(ops, state).error().text(), "shaped font is missing");
  EXPECT_TRUE(ops.empty());
}

TEST(ShapedSpans, BreakSpansFallbackWordsAndPieceRuns) {
  std::vector<content::ContentOperation> ops;
  const std::vector<std::uint8_t> soft = {1, 0, 1, 1};
  const std::vector<std::uint64_t> counts = {3, 0, ~0ULL};
  // Positions 0 to 4 run past both arrays on purpose. The count at 2 is capped at the largest
  // signed 64-bit value, position 3 has no count and gets 1, and position 4 has no soft flag and
  // counts as hard.
  for (std::size_t p = 0; p < 5; ++p) write_break_span(ops, soft, counts, p);
  EXPECT_EQ(listing(ops), (std::vector<std::string>{"BDC /VNSoft <</N 3>>", "EMC", "BMC /VNHard", "EMC",
                                                     "BDC /VNSoft <</N 9223372036854775807>>", "EMC",
                                                     "BDC /VNSoft <</N 1>>", "EMC", "BMC /VNHard", "EMC"}));

  const fonts::PdfFont helvetica = fonts::default_helvetica_font();
  const auto none = write_fallback_words(helvetica, "ab cd", 10, 0.278, 0, 0, 0);
  ASSERT_TRUE(none);
  // A last argument of 0 writes no TJ, while -250 gives one TJ for the single space, holding just
  // that number.
  EXPECT_TRUE(only(listing(*none), "TJ").empty());
  const auto adjusted = write_fallback_words(helvetica, "ab cd", 10, 0.278, 0, 0, -250);
  ASSERT_TRUE(adjusted);
  EXPECT_EQ(only(listing(*adjusted), "TJ"), (std::vector<std::string>{"TJ [-250 ]"}));

  const std::vector<double> advances = {1, 1, 2};
  const std::vector<std::optional<std::string>> keys = {std::nullopt, "B", "B"};
  // The advances add up to 4 and are stretched to 8, so they become 2, 2 and 4, laid out from 10.
  // The piece without a key takes "A", and the two neighbours with "B" merge into 12 to 18.
  EXPECT_EQ(scaled_piece_runs(advances, "A", keys, 8, 10), (std::vector<PieceRun>{{"A", 10, 12}, {"B", 12, 18}}));
  // Advances that add up to zero cannot be stretched, so the run stays empty at its start.
  EXPECT_EQ(scaled_piece_runs(std::vector<double>{0, 0}, "A", {}, 8, 10), (std::vector<PieceRun>{{"A", 10, 10}}));

  EXPECT_TRUE(text_has_thai("a\u0E01"));
  EXPECT_FALSE(text_has_thai("abc"));
  // Space, tab, no-break space and ideographic space count once per character, however many bytes
  // they take.
  EXPECT_EQ(count_white_space("a b\tc\u00A0d\u3000"), 4u);
}

}  // namespace
}  // namespace varnosta::edit
