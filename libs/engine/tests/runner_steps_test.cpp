/*
 * Checks small helpers with plain values: fitting a rectangle, recording redaction marks, wording
 * a notice, taking a file's stem and flagging form clears. They share no state, so each test
 * stands alone and the expected values can be worked out by hand from its input.
 */
#include "engine/edit_action.hpp"
#include "engine/runner_steps.hpp"

#include "engine/nested_batch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace varnosta::engine;

TEST(RunnerSteps, FitRectToAspect) {
  // The box is 200 by 100 and the aspect square, so the width shrinks to 100 and the rest is split
  // between the sides: (200 - 100) / 2 = 50.
  EXPECT_EQ(fit_rect_to_aspect({0, 0, 200, 100}, 100, 100), (RectCorners{50, 0, 150, 100}));
  // Matching proportions come back as given, ordered.
  EXPECT_EQ(fit_rect_to_aspect({300, 150, 100, 50}, 2, 1), (RectCorners{100, 50, 300, 150}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A corner that is no number is passed on, and the other side keeps its 10.
  const RectCorners with_nan = fit_rect_to_aspect({nan, 0, 10, 10}, 1, 1);
  EXPECT_TRUE(std::isnan(with_nan[0]));
  EXPECT_EQ(with_nan[2], 10);
  // A zero width gives no proportion to fit, so the corners are only put in order.
  EXPECT_EQ(fit_rect_to_aspect({10, 10, 0, 0}, 0, 5), (RectCorners{0, 0, 10, 10}));
  EXPECT_EQ(fit_rect_to_aspect({0, 0, 100, 300}, 1, 1), (RectCorners{0, 100, 100, 200}));
}

TEST(RunnerSteps, RecordAppliedMarks) {
  const std::vector<varnosta::redact::RedactionMark> marks = {
      {.page_index = 0, .areas = {{0, 0, 1, 1}}},
      {.page_index = 1, .areas = {{2, 2, 3, 3}}},
      {.page_index = 5, .areas = {{4, 4, 5, 5}}},
      {.page_index = 1}};
  const std::vector<varnosta::pdf::CosObjectId> pages = {{10, 0}, {11, 0}, {12, 0}};
  std::vector<AppliedRedactionMark> all;
  record_applied_marks(all, marks, std::nullopt, pages);
  // Marks on pages 0, 1 and 1 remain; index 5 has no entry among the three pages. The last mark
  // has no areas and is still recorded.
  ASSERT_EQ(all.size(), 3u);  // the mark beyond the pages is never recorded
  EXPECT_EQ(all[1].page, (varnosta::pdf::CosObjectId{11, 0}));
  std::vector<AppliedRedactionMark> second_page;
  // The filter holds page indexes counted from zero, not positions in the list of marks, so {1}
  // picks both marks of the second page.
  record_applied_marks(second_page, marks, std::vector<std::uint64_t>{1}, pages);
  ASSERT_EQ(second_page.size(), 2u);
  EXPECT_EQ(second_page[0].mark.page_index, 1u);
}

TEST(RunnerSteps, RenamedFieldsNotice) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"a", "a_2"}};
  EXPECT_EQ(renamed_fields_notice(pairs),
            "inserted pages renamed 1 form field to keep their names separate (a \u2192 a_2); "
            "scripts that refer to the old names were not rewritten");
  for (int i = 0; i < 6; ++i) pairs.push_back({"f" + std::to_string(i), "g" + std::to_string(i)});
  // Of the seven pairs the first five are written out and the other two only counted.
  EXPECT_EQ(renamed_fields_notice(pairs),
            "inserted pages renamed 7 form fields to keep their names separate (a \u2192 a_2, f0 "
            "\u2192 g0, f1 \u2192 g1, f2 \u2192 g2, f3 \u2192 g3, and 2 more); scripts that refer "
            "to the old names were not rewritten");
}

TEST(NestedBatch, FileStemOrName) {
  EXPECT_EQ(file_stem_or_name("report.final.pdf"), "report.final");
  EXPECT_EQ(file_stem_or_name("/home/ana/docs/contract.pdf"), "contract");
  EXPECT_EQ(file_stem_or_name("README"), "README");
  EXPECT_EQ(file_stem_or_name(".hidden"), ".hidden");
  EXPECT_EQ(file_stem_or_name(".."), "..");
  EXPECT_EQ(file_stem_or_name(""), "");
  // The byte 0xFF can't occur in UTF-8, so it is replaced by U+FFFD while the rest of the name is
  // kept.
  EXPECT_EQ(file_stem_or_name("bad\xFFname.pdf"), "bad\uFFFDname");
}

TEST(NestedBatch, ClearFormFlags) {
  RunJavaScript sets;
  varnosta::forms::JavaScriptStep patch;
  patch.field_name = "A";
  patch.value = varnosta::forms::TextValue{"1"};
  sets.steps.push_back(patch);
  RunJavaScript no_value;
  no_value.steps.push_back(varnosta::forms::JavaScriptStep{});
  // The result has one flag for each action. The clear is flagged because a script after it sets a
  // value; the script's own entry stays false.
  const std::vector<EditAction> cleared_then_set = {ClearForm{}, sets};
  EXPECT_EQ(clear_form_flags(cleared_then_set), (std::vector<bool>{true, false}));
  // The same clear and script with a FillField between them: the clear is no longer flagged.
  const std::vector<EditAction> with_fill = {ClearForm{}, FillField{}, sets};
  EXPECT_EQ(clear_form_flags(with_fill), (std::vector<bool>{false, false, false}));
  const std::vector<EditAction> two_clears = {ClearForm{}, ClearForm{}, sets};
  EXPECT_EQ(clear_form_flags(two_clears), (std::vector<bool>{true, true, false}));
  // A script step that carries no value doesn't count as setting one, so the clear stays
  // unflagged.
  const std::vector<EditAction> no_values = {ClearForm{}, no_value};
  EXPECT_EQ(clear_form_flags(no_values), (std::vector<bool>{false, false}));
}

}  // namespace
