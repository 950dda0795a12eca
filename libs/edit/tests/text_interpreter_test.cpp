#include "edit/text_interpreter.hpp"

#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace varnosta::edit {
namespace {

struct Interpreted {
  std::expected<std::vector<TextRun>, EditError> runs;
  TextInterpreterState state;
};

Interpreted interpret(const std::string& content, const std::string& resources = "",
                      const std::vector<std::string>& extra = {}) {
  const pdf::CosDocument document = edit_testing::page_document(content, resources, extra);
  auto page = page_for_edit(document, 0);
  EXPECT_TRUE(page);
  auto parts = read_page_content(document, page->dictionary);
  const auto joined = read_content_parts(*parts);
  const auto parsed = content::parse_content(joined.bytes, joined.part_ends);
  pdf::SharedObject holder, props_holder;
  const pdf::CosDictionary* res = pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), holder);
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* props = pdf::resolve_to_dictionary(document, res->get("Properties"), props_holder);
  FontCache fonts;
  Interpreted out{{}, default_graphics_state()};
  out.runs = interpret_page_text(document, parsed.operations, *res, fonts, out.state, nullptr,
                                 props != nullptr ? props : &empty);
  return out;
}

std::vector<std::string> texts(const Interpreted& i) {
  std::vector<std::string> out;
  if (!i.runs) return {"error: " + i.runs.error().text()};
  for (const auto& r : *i.runs) out.push_back(r.text);
  return out;
}

TEST(TextInterpreter, Spacing) {
  const struct {
    const char* content;
    std::vector<std::string> runs;
  } cases[] = {
      {"BT /F1 10 Tf [(A) -250 (B)] TJ ET", {"A B"}},
      {"BT /F1 10 Tf [(A) -250] TJ ( B) Tj ET", {"A ", "B"}},
      {"BT /F1 10 Tf [(A) -100 (B)] TJ ET", {"AB"}},
      {"BT /F1 10 Tf () Tj ET", {}},
      {"BT (no font) Tj ET", {}},
      {"BT /F1 10 Tf (A) Tj (B) ' ET", {"A", "B"}},
      // Kerning that is typical of the run inserts nothing, while it stays
      // below a word space; letters tracked a word space apart stand apart,
      // as every other reader puts them.
      {"BT /F1 10 Tf [(a) -150 (b) -150 (c) -150 (d) -300 (e)] TJ ET", {"abcde"}},
      {"BT /F1 10 Tf [(a) -300 (b) -300 (c) -300 (d) -300 (e)] TJ ET", {"a b c d e"}},
      // An accent set back over its letter: the number after it only
      // brings the pen back to the letter's end.
      {"BT /F1 10 Tf [(e) 556 (\\264) -223 (t)] TJ ET", {"e\u00B4t"}},
      {"BT /F1 10 Tf [(e) 556 (\\264) -523 (t)] TJ ET", {"e\u00B4 t"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(interpret(c.content)), c.runs) << c.content;
}

TEST(TextInterpreter, RunGeometry) {
  const auto i = interpret("BT /F1 10 Tf 1 0 0 1 100 200 Tm (AB CD) Tj ET");
  ASSERT_TRUE(i.runs);
  ASSERT_EQ(i.runs->size(), 1u);
  const TextRun& r = i.runs->front();
  EXPECT_EQ(r.code_count, 5u);
  // Helvetica: A 667, B 667, space 278, C 722, D 722.
  EXPECT_NEAR(r.advance, 30.56, 1e-9);
  EXPECT_NEAR(r.baseline[1], 100, 1e-9);
  EXPECT_NEAR(r.baseline[0], 200, 1e-9);
  EXPECT_NEAR(r.baseline[2], 130.56, 1e-9);
  ASSERT_EQ(r.word_boxes.size(), 2u);
  EXPECT_NEAR(r.word_boxes[0][2], 113.34, 1e-9);
  EXPECT_NEAR(r.word_boxes[1][0], 116.12, 1e-9);
  EXPECT_DOUBLE_EQ(r.font_size, 10);
  EXPECT_EQ(r.text_object_ordinal, 1u);
}

TEST(TextInterpreter, ActualTextMergesRuns) {
  const auto i = interpret("/Span <</ActualText (fi)>> BDC BT /F1 10 Tf (f) Tj (i) Tj (x) Tj ET EMC");
  ASSERT_TRUE(i.runs);
  ASSERT_EQ(i.runs->size(), 1u);
  const TextRun& r = i.runs->front();
  EXPECT_EQ(r.text, "fi");
  EXPECT_EQ(r.further_operations, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(r.code_count, 3u);
  EXPECT_TRUE(r.flags.has_actual_text);
  // Named in the properties, with a right-to-left text.
  const auto named = interpret("/Span /P0 BDC BT /F1 10 Tf (a) Tj ET EMC",
                               "/Properties << /P0 << /ActualText <FEFF05D0> >> >>");
  ASSERT_TRUE(named.runs);
  ASSERT_EQ(named.runs->size(), 1u);
  EXPECT_EQ(named.runs->front().text, "\u05D0");
  EXPECT_TRUE(named.runs->front().flags.rtl_actual_text);
}

TEST(TextInterpreter, StateOperators) {
  auto i = interpret("BT /F1 10 Tf 2.5 Tr (a) Tj 2.0 Tr (b) Tj ET");
  ASSERT_TRUE(i.runs);
  EXPECT_EQ((*i.runs)[0].state->render_mode, -1);
  EXPECT_EQ((*i.runs)[1].state->render_mode, 2);
  // Seventeen rectangles collapse into their bounds.
  std::string content;
  for (int k = 0; k < 17; ++k) content += std::to_string(k * 10) + " 0 5 5 re ";
  content += "W n BT /F1 10 Tf (a) Tj ET";
  i = interpret(content);
  ASSERT_TRUE(i.runs);
  ASSERT_TRUE((*i.runs)[0].state->clip);
  ASSERT_EQ((*i.runs)[0].state->clip->size(), 1u);
  EXPECT_EQ((*i.runs)[0].state->clip->front(), (Polygon{{0, 0}, {165, 0}, {165, 5}, {0, 5}}));
  // Saved states outlive the call.
  i = interpret("q q BT /F1 10 Tf (a) Tj ET");
  EXPECT_EQ(i.state.saved.size(), 2u);
  // Colour operations: a space and its latest colour.
  i = interpret("/CS0 cs 0.5 sc 1 scn BT /F1 10 Tf (a) Tj ET");
  ASSERT_TRUE(i.runs);
  const Operations& fill = (*i.runs)[0].state->fill_operations();
  ASSERT_EQ(fill.size(), 2u);
  EXPECT_EQ(fill[0].op, "cs");
  EXPECT_EQ(fill[1].op, "scn");
  i = interpret("/G0 gs BT /F1 10 Tf (a) Tj ET",
                "/ExtGState << /G0 << /ca 0.5 /BM /Compatible /LW 3 /D [[2 1] 0] /LC 1 >> >>");
  ASSERT_TRUE(i.runs);
  const TextRun& g = (*i.runs)[0];
  EXPECT_EQ(g.fill_alpha, 0.5);
  EXPECT_EQ(g.blend_mode, "Normal");
  EXPECT_EQ(g.state->line_width, 3.0);
  EXPECT_EQ(g.state->dash_array(), (std::vector<double>{2, 1}));
  EXPECT_EQ(g.state->line_cap, 1u);
  ASSERT_EQ(g.state->applied().size(), 1u);
  EXPECT_EQ(g.state->applied()[0].name, "G0");
}

// Runs drawn in one state share it; a change makes a new one and leaves
// the runs before it as they were drawn; Q brings back the saved state.
TEST(TextInterpreter, RunsShareTheirState) {
  auto i = interpret("BT /F1 10 Tf (a) Tj (b) Tj 2 Tc (c) Tj ET q 3 Tc BT (d) Tj ET Q BT (e) Tj ET");
  ASSERT_TRUE(i.runs);
  const std::vector<TextRun>& r = *i.runs;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].state, r[1].state);
  EXPECT_NE(r[1].state, r[2].state);
  EXPECT_EQ(r[1].state->char_spacing, 0);
  EXPECT_EQ(r[2].state->char_spacing, 2);
  EXPECT_EQ(r[3].state->char_spacing, 3);
  EXPECT_EQ(r[4].state->char_spacing, 2);
  EXPECT_EQ(r[4].state, r[2].state);
  // The text object's state is the one at its BT.
  EXPECT_EQ(r[2].text_object_state, r[0].text_object_state);
  EXPECT_FALSE(r[0].text_object_state->font);
  EXPECT_EQ(r[3].text_object_state, r[3].state);
  EXPECT_EQ(r[0].state->font->name, "F1");
}

TEST(TextInterpreter, Budget) {
  auto i = interpret("/VNSoft <</N 16777217>> BDC BT /F1 10 Tf (a) Tj ET EMC");
  ASSERT_FALSE(i.runs);
  EXPECT_EQ(i.runs.error().text(), "the page's text is too large to read");
  i = interpret("/VNSoft <</N 3>> BDC BT /F1 10 Tf (a) Tj ET EMC");
  ASSERT_TRUE(i.runs);
  EXPECT_EQ((*i.runs)[0].soft_break_count, 3u);
  EXPECT_TRUE((*i.runs)[0].flags.in_soft);
  std::string deep;
  for (int k = 0; k <= 65536; ++k) deep += "q\n";
  i = interpret(deep);
  ASSERT_FALSE(i.runs);
  EXPECT_EQ(i.runs.error().text(), "the page's text is too large to read");
}

TEST(TextInterpreter, GlyphByGlyphGaps) {
  const auto i = interpret(
      "BT /F1 10 Tf 100 100 Td (a) Tj 1 0 Td (b) Tj 1 0 Td (c) Tj 1 0 Td (d) Tj ET");
  ASSERT_TRUE(i.runs);
  ASSERT_EQ(i.runs->size(), 4u);
  // Each glyph starts one point after the last one's start; a and b are
  // 5.56 wide, so the gaps are negative and none is typical.
  for (const auto& r : *i.runs) EXPECT_EQ(r.typical_glyph_gap, 0);
  const auto spaced = interpret(
      "BT /F1 10 Tf 100 100 Td (a) Tj 7 0 Td (a) Tj 7 0 Td (a) Tj 7 0 Td (a) Tj ET");
  ASSERT_TRUE(spaced.runs);
  for (const auto& r : *spaced.runs) EXPECT_NEAR(r.typical_glyph_gap, 1.44, 1e-9);
  // A chart's cells, one glyph an em: the usual gap is a word space
  // itself, so none is allowed for.
  const auto cells = interpret(
      "BT /F1 10 Tf 100 100 Td (a) Tj 10 0 Td (a) Tj 10 0 Td (a) Tj 10 0 Td (a) Tj ET");
  ASSERT_TRUE(cells.runs);
  for (const auto& r : *cells.runs) EXPECT_EQ(r.typical_glyph_gap, 0);
}

}  // namespace
}  // namespace varnosta::edit
