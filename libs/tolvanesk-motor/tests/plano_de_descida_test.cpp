// The plan of a push below a grown paragraph, case by case: what moves, what
// stretches, and what stops it.
#include "funcoes/descer/plano.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

// Feeds hand-made boxes to plan_push and compares the returned plan with the expected one; no PDF
// is opened. Boxes read left, bottom, right, top with y growing upwards, so growing text lowers
// the second number. The helpers here only attach a category to a box. The plan names candidates
// by their index in the vector passed in, so reordering a case's candidates changes its expected
// numbers.
PushCandidate paragraph(PushBox b) { return {b, PushCategory::Paragraph, 0, 1}; }
PushCandidate artwork(PushBox b) { return {b, PushCategory::Artwork, 0, 2}; }
PushCandidate drawing(PushBox b) { return {b, PushCategory::Drawing, 0, 3}; }
PushCandidate clip(PushBox b) { return {b, PushCategory::Clip, 0, 3}; }

TEST(PushPlan, CasesOfTheChain) {
  // A block at 600..700 whose new text reaches 570: it grew by 30 points;
  // the page is 792 high, its footer line 55.44, its floor 4.
  const PushGeometry high{{72, 600, 300, 700}, {72, 570, 300, 700}, 10, 0, 792};
  // The same growth of 30 near the foot of the page: the bottom goes from 75 to 45.
  const PushGeometry low{{72, 75, 300, 150}, {72, 45, 300, 150}, 10, 0, 792};
  struct Case {
    const char* what;
    PushGeometry geometry;
    std::vector<PushCandidate> candidates;
    // Compared as a vector, so order counts: the wide image case expects {1, 0}, the image before
    // the paragraph it brings in.
    std::vector<std::size_t> moved;
    // True where something blocks the push; a candidate that is merely out of reach leaves it
    // false, with reason None.
    bool not_moved;
    PushReason reason;
  };
  // Worked numbers: the chain ends at the second paragraph because 560 - 520 = 40 is at least 30 +
  // 6, so the third, only 5 below that one, is never reached. The tight frame ends at 580, above
  // the new text bottom of 570. The image spans 50..400, which takes in the paragraph at 320..380
  // that the block's own 72..300 misses. The low group would end at 20 - 30 = -10, under the floor
  // of 4.
  const Case cases[] = {
      {"a paragraph just below is pushed", high, {paragraph({72, 560, 300, 598})}, {0}, false, PushReason::None},
      {"a paragraph within the tolerance above the bottom is pushed", high, {paragraph({72, 590, 300, 603})}, {0},
       false, PushReason::None},
      {"a paragraph further up stays", high, {paragraph({72, 590, 300, 605})}, {}, false, PushReason::None},
      {"room of g + 6 below the line ends the chain", high,
       {paragraph({72, 560, 300, 598}), paragraph({72, 500, 300, 520}), paragraph({72, 480, 300, 495})}, {0}, false,
       PushReason::None},
      {"an item in the lowest 7% blocks", low, {paragraph({72, 40, 300, 52})}, {}, true, PushReason::Page},
      {"a frame whose bottom has room lets the push go on", high,
       {drawing({60, 400, 320, 720}), paragraph({72, 560, 300, 598})}, {1}, false, PushReason::None},
      {"a tight frame blocks", high, {drawing({60, 580, 320, 720}), paragraph({72, 560, 300, 598})}, {}, true,
       PushReason::Drawing},
      {"a page-size background is ignored", high, {drawing({0, 2, 612, 792}), paragraph({72, 560, 300, 598})}, {1},
       false, PushReason::None},
      {"a drawing across the block's bottom stops everything", high,
       {drawing({100, 550, 200, 650}), paragraph({72, 560, 300, 598})}, {}, true, PushReason::Drawing},
      {"a wide image widens the band for a second pass", high,
       {paragraph({320, 500, 380, 530}), artwork({50, 540, 400, 590})}, {1, 0}, false, PushReason::None},
      {"a wide paragraph does not widen it", high,
       {paragraph({72, 560, 500, 598}), paragraph({400, 540, 450, 555})}, {0}, false, PushReason::None},
      {"a group that would end near the page's bottom stays", low, {paragraph({72, 20, 300, 70})}, {}, true,
       PushReason::Page},
      {"a clip inside the group moves with it", high, {paragraph({72, 560, 300, 598}), clip({72, 561, 300, 597})},
       {0, 1}, false, PushReason::None},
      {"a clip over an item that stays does not", high,
       {paragraph({72, 560, 300, 598}), clip({72, 561, 450, 597}), artwork({400, 565, 500, 590})}, {0}, false,
       PushReason::None},
  };
  for (const Case& c : cases) {
    // The EXPECT checks let the loop run on after a failure, so the trace tells which case failed.
    SCOPED_TRACE(c.what);
    const PushPlan plan = plan_push(c.candidates, c.geometry);
    EXPECT_EQ(plan.moved, c.moved);
    EXPECT_EQ(plan.not_moved, c.not_moved);
    EXPECT_EQ(plan.reason, c.reason);
  }
}

TEST(PushPlan, ClipAroundTheBlockStretchesToOnePointBelowTheText) {
  const PushGeometry g{{72, 600, 300, 700}, {72, 570, 300, 700}, 10, 0, 792};
  const std::vector<PushCandidate> candidates = {clip({60, 590, 320, 720}), clip({60, 560, 320, 720}),
                                                 clip({100, 590, 200, 720})};
  const PushPlan plan = plan_push(candidates, g);
  // Only the first: the second already reaches below the text, the third
  // does not enclose the block.
  ASSERT_EQ(plan.clip_stretches.size(), 1u);
  // An index into candidates, paired with the distance its bottom goes down: from 590 to 569, one
  // point under the text's 570, is 21.
  EXPECT_EQ(plan.clip_stretches[0].first, 0u);
  EXPECT_DOUBLE_EQ(plan.clip_stretches[0].second, 21.0);
  // A stretched clip is not listed among the moved.
  EXPECT_TRUE(plan.moved.empty());
}

TEST(PushPlan, SameBoxWithinOnePoint) {
  EXPECT_TRUE(same_push_box({0, 0, 10, 10}, {0.9, -0.9, 10.5, 9.1}));
  // The limit is strict: a side off by 0.9 still matches, one off by exactly 1 does not.
  EXPECT_FALSE(same_push_box({0, 0, 10, 10}, {1, 0, 10, 10}));
  // NaN fails every ordered comparison, so a box holding one does not match even its own copy.
  EXPECT_FALSE(same_push_box({0, 0, 10, NAN}, {0, 0, 10, NAN}));
}

}  // namespace
