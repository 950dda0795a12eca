/*
 * Checks the content stream text that covers redacted areas: how numbers are written, where the
 * fill and overlay text go, and when building is refused. Most tests alter one black mark, group
 * it by page and compare the output as exact strings, so a change in spacing or rounding shows up.
 * The last tests cover the refusals, which come with a message telling the user that nothing was
 * redacted.
 */
#include "redact/overlay.hpp"
#include "redact/redaction_error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

redact::RedactionMark black_mark(std::array<double, 4> area, std::string text) {
  redact::RedactionMark mark;
  mark.areas = {area};
  mark.interior_color = std::array<double, 3>{0, 0, 0};
  mark.overlay_text = std::move(text);
  return mark;
}

// Only the first page's content is returned, so it suits marks on one page. An empty string stands
// for a failed build, which is also reported as a test failure, or for marks that draw nothing.
std::string overlay_of(const std::vector<redact::RedactionMark>& marks) {
  std::uint64_t budget = redact::appearance_budget_bytes;
  const auto groups = redact::group_marks_by_page(marks);
  auto built = redact::build_redaction_overlays(groups, budget);
  EXPECT_TRUE(built);
  if (!built || built->empty()) return {};
  return built->front().content;
}

TEST(RedactionOverlay, NumbersAreWrittenWithThreeDecimalsAtMost) {
  // Numbers are never written with an exponent, which PDF syntax doesn't allow, so 1e20 comes out
  // in full. A small negative value rounds to zero but keeps its sign, and trailing zeros are cut.
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"}, {10, "10"}, {1.0 / 3, "0.333"}, {-0.0004, "-0"}, {1e20, "100000000000000000000"},
      {175.664, "175.664"}, {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(redact::format_overlay_number(value), text) << value;
}

TEST(RedactionOverlay, ExampleMarkGivesItsContentLineByLine) {
  // The fill turns corners into origin and size: 300 - 100 gives 200 and 120 - 100 gives 20. At
  // size 12 SECRET is 48.672 wide, so centring puts it at 100 + (200 - 48.672) / 2 = 175.664. The
  // baseline lies 0.35 of the size below the middle: 110 - 4.2 = 105.8. The automatic size stops
  // at 12, though 0.7 of the height would be 14.
  EXPECT_EQ(overlay_of({black_mark({100, 100, 300, 120}, "SECRET")}),
            "q 0 0 0 rg\n"
            "100 100 200 20 re f\n"
            "Q\n"
            "q 100 100 200 20 re W n BT 1 0 0 rg /VNHelv 12 Tf 1 0 0 1 175.664 105.8 Tm (SECRET) Tj ET Q\n");
}

TEST(RedactionOverlay, SizesFontsColoursAndRepeat) {
  struct Case {
    const char* name;
    redact::RedactionMark mark;
    std::string expected_text_block;  // the part after the fill, empty for none
  };
  // Each row starts from a new copy of the same mark and states only what differs from it.
  auto with = [](auto change) {
    redact::RedactionMark m = black_mark({100, 100, 300, 120}, "SECRET");
    change(m);
    return m;
  };
  // A dash expects no content at all, an empty string the fill without text. A given size of 18
  // isn't shrunk to a height of 10: the baseline falls to 5 - 6.3 = -1.3 and the clip cuts what
  // sticks out. For repeat, three copies with two spaces take 152.688 of the 200, and a fourth
  // would need 204.696. Left-aligned text starts 1 unit inside the edge.
  const std::vector<Case> cases = {
      {"no fill colour: nothing at all", with([](auto& m) { m.interior_color.reset(); }), "-"},
      {"no text: the fill alone", with([](auto& m) { m.overlay_text.clear(); }), ""},
      {"a given size is kept and clipped",
       with([](auto& m) {
         m.areas = {{0, 0, 100, 10}};
         m.font_size = 18;
       }),
       "q 0 0 100 10 re W n BT 1 0 0 rg /VNHelv 18 Tf 1 0 0 1 13.496 -1.3 Tm (SECRET) Tj ET Q\n"},
      {"automatic size 0.7 of the height",
       with([](auto& m) { m.areas = {{0, 0, 100, 10}}; }),
       "q 0 0 100 10 re W n BT 1 0 0 rg /VNHelv 7 Tf 1 0 0 1 35.804 2.55 Tm (SECRET) Tj ET Q\n"},
      {"a size from DA below 2 draws no text", with([](auto& m) { m.font_size = 1.5; }), ""},
      {"repeat: three copies on one line",
       with([](auto& m) { m.repeat = true; }),
       "q 100 100 200 20 re W n BT 1 0 0 rg /VNHelv 12 Tf 1 0 0 1 123.656 105.8 Tm (SECRET SECRET SECRET) Tj "
       "ET Q\n"},
      {"text colour clamped, interior written as read, Times, left",
       with([](auto& m) {
         m.text_color = {2, 0, 0};
         m.interior_color = std::array<double, 3>{2, 0, 0};
         m.font = redact::OverlayFont::Times;
         m.quadding = 0;
         m.overlay_text = "a(b";
       }),
       "q 100 100 200 20 re W n BT 1 0 0 rg /VNTimes 12 Tf 1 0 0 1 101 105.8 Tm (a\\(b) Tj ET Q\n"},
      {"a tab draws a space, a line feed a question mark",
       with([](auto& m) {
         m.overlay_text = "a\tb\nc";
         m.quadding = 0;
         m.font = redact::OverlayFont::Courier;
       }),
       "q 100 100 200 20 re W n BT 1 0 0 rg /VNCour 12 Tf 1 0 0 1 101 105.8 Tm (a b?c) Tj ET Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = overlay_of({c.mark});
    if (c.expected_text_block == "-") {
      EXPECT_EQ(content, "");
      continue;
    }
    // The first Q and line feed close the fill, so what follows these two characters is the text
    // block.
    const std::string::size_type fill_end = content.find("Q\n");
    ASSERT_NE(fill_end, std::string::npos) << content;
    EXPECT_EQ(content.substr(fill_end + 2), c.expected_text_block);
  }
}

TEST(RedactionOverlay, BudgetAndGeometryRefuse) {
  const std::string refusal =
      "redaction appearance has invalid geometry or exceeds the 8 MiB budget; reduce the marked area, turn "
      "off repeated text or apply fewer pages at once (nothing was redacted)";
  // Pages that fit alone but not together.
  std::vector<redact::RedactionMark> pages;
  // Separate page indexes put the marks in three groups, so the refusal below shows that the
  // budget covers all pages of a call together.
  for (std::uint64_t i = 0; i < 3; ++i) {
    redact::RedactionMark m = black_mark({0, 0, 3000, 3000}, "X");
    m.repeat = true;
    m.font_size = 2;
    m.page_index = i;
    pages.push_back(m);
  }
  std::uint64_t budget = redact::appearance_budget_bytes;
  auto one = redact::build_redaction_overlays(redact::group_marks_by_page({pages.data(), 1}), budget);
  ASSERT_TRUE(one);
  // The budget is set afresh before each call, so that nothing an earlier build used can decide
  // the next result.
  budget = redact::appearance_budget_bytes;
  auto all = redact::build_redaction_overlays(redact::group_marks_by_page(pages), budget);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().text(), refusal);
  // With no text to write, only the infinite edge can cause the refusal. It comes back as the same
  // error kind as an exceeded budget.
  redact::RedactionMark infinite = black_mark({0, 0, std::numeric_limits<double>::infinity(), 10}, "");
  budget = redact::appearance_budget_bytes;
  std::vector<redact::RedactionMark> marks = {infinite};
  auto bad = redact::build_redaction_overlays(redact::group_marks_by_page(marks), budget);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, redact::RedactionErrorKind::AppearanceBudget);
}

// The marks have no area or fill, as only their text is looked at. A tab and a line feed pass,
// since drawing has substitutes for them. The message quotes just the character that can't be
// drawn and counts pages from 1, so index 1 reads as page 2.
TEST(RedactionOverlay, TextsTheStandardFontsCannotWriteRefuse) {
  redact::RedactionMark snowman;
  snowman.page_index = 1;
  snowman.overlay_text = "it's \u2603";
  redact::RedactionMark fine = snowman;
  fine.overlay_text = "caf\u00e9\t\n";
  EXPECT_TRUE(redact::check_overlay_texts(std::vector{fine}));
  auto refused = redact::check_overlay_texts(std::vector{fine, snowman});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "the standard fonts can't draw \"\u2603\" (U+2603) in the overlay text of a redaction mark on page 2; "
            "only Western European characters can be written there for now; change or clear that mark's overlay "
            "text, then apply again (nothing was redacted)");
}

}  // namespace
