/*
 * Pins down how annotation data is read from small in-memory PDF documents and how numbers are
 * written back as text. Each body handed to doc() becomes the object with the next number,
 * starting at 1, so "4 0 R" means the fourth string of that list. The readers differ in what one
 * bad entry costs: that entry, its group of eight, or the whole result. The last test covers the
 * ties between comments that decide which of them belong together.
 */
#include "annot/comment_access.hpp"
#include "annot/comment_ties.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

TEST(AppearanceNumber, WritesThreeDecimalsCorrectlyRounded) {
  // Ties are judged on the stored double, not the decimal spelling: 0.0625 is exact, so it goes to
  // the even digit and gives 0.062, while 0.0025 is stored slightly high and gives 0.003, and
  // 1.0005 slightly low and gives 1. Whatever rounds to zero is written without a minus sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},       {2, "2"},          {100, "100"},      {-3.25, "-3.25"},
      {0.0004, "0"},      {-0.0004, "0"},    {0.0625, "0.062"}, {1.0005, "1"},
      {0.0025, "0.003"},  {-0.0, "0"},       {0.0005, "0.001"}, {-0.00049, "0"},
      {-0.0006, "-0.001"}, {123456.78949, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_appearance_number(c.value), c.text) << c.value;
  EXPECT_EQ(curve_to_text(1, 2, 3.5, 4, 5, -6), "1 2 3.5 4 5 -6 c\n");
  const std::vector<Point> points{{0, 0}, {1.25, 2}, {3, 4}};
  EXPECT_EQ(polyline_point_texts(points), (std::vector<std::string>{"0 0 m", "1.25 2 l", "3 4 l"}));
}

TEST(PageAnnotations, FollowsAReferencedArrayOnly) {
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "<< /Type /Page >>",
      "<< /Type /Page /Annots << /A 1 >> >>",
      "<< /Type /Page /Annots 5 0 R >>",
      "[6 0 R << /Subtype /Text >> 99 0 R]",
      "<< /Type /Annot /Subtype /Square >>",
      "<< /Length 3 /Subtype /Square >>\nstream\nabc\nendstream",
  });
  // Page 2 has no Annots and page 3 holds a dictionary there; both read as an empty list, not as a
  // failure.
  EXPECT_TRUE(page_annotation_refs(d, {2, 0}).empty());
  EXPECT_TRUE(page_annotation_refs(d, {3, 0}).empty());
  const auto entries = page_annotation_refs(d, {4, 0});
  // Entries come back as written: the reference to the missing object 99 is kept, so positions in
  // the result match those in the array.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(text(entries[0]), "6 0 R");
  EXPECT_EQ(text(entries[1]), canonical("<< /Subtype /Text >>"));
  EXPECT_EQ(text(entries[2]), "99 0 R");

  // A missing object reads as an empty dictionary, and a stream, as object 7 is, gives the
  // dictionary in front of its data.
  EXPECT_TRUE(load_annotation_dict(d, 99, 0).empty());
  EXPECT_EQ(text(pdf::CosObject::dictionary(load_annotation_dict(d, 7, 0))),
            canonical("<< /Length 3 /Subtype /Square >>"));

  // The cursor belongs to the caller and moves past the entry returned, so repeated calls continue
  // through the list. Link 2 is skipped, while the bare 5, which is no annotation at all, still
  // counts as a non-link.
  std::size_t at = 0;
  const pdf::CosDocument links = doc({"<< /Type /Catalog >>", "<< /Subtype /Link >>", "<< /Subtype /Text >>"});
  const pdf::CosArray list = array("[2 0 R 3 0 R 5]");
  auto first = next_non_link_annotation(links, list, at);
  ASSERT_TRUE(first);
  EXPECT_EQ(text(*first), "3 0 R");
  auto second = next_non_link_annotation(links, list, at);
  ASSERT_TRUE(second);
  EXPECT_EQ(text(*second), "5");
  EXPECT_FALSE(next_non_link_annotation(links, list, at));
}

std::vector<std::uint32_t> walk(const pdf::CosDocument& d) {
  PageTreeWalk w(d);
  std::vector<std::uint32_t> out;
  while (auto id = next_page_ref(w)) out.push_back(id->number);
  return out;
}

TEST(PageTreeWalk, VisitsEachNodeOnceInDocumentOrder) {
  // 3 is listed twice, 4 leads back to the root, 5 is a Page with Kids, 6
  // an intermediate node without Kids, 7 a node whose Kids is a reference.
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Page >>",
      "<< /Type /Pages /Kids [2 0 R 9 0 R] >>",
      "<< /Type /Page /Kids [3 0 R] >>",
      "<< /Type /Pages >>",
      "<< /Type /Pages /Kids 8 0 R >>",
      "[10 0 R]",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
  });
  // 5 counts as a page because of its Type, and 6 because it has no Kids to descend into.
  EXPECT_EQ(walk(d), (std::vector<std::uint32_t>{3, 9, 5, 6, 10}));
  // Numbering pages as readers do, 3 is pages 1 and 2; the root, reached
  // again through 4, is still walked once.
  PageTreeWalk numbered(d);
  // Must be set before the first call to next_page_ref. The result also shows that the Kids of
  // page 5 are not followed, since 3 would otherwise appear a third time.
  numbered.repeat_pages = true;
  std::vector<std::uint32_t> pages;
  while (auto id = next_page_ref(numbered)) pages.push_back(id->number);
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{3, 3, 9, 5, 6, 10}));
}

TEST(HeavyPageTreeWalk, StopsAtItsEntryLimit) {
  // Four million entries that are not references are examined and skipped;
  // the page after them is never reached.
  pdf::CosArray kids(page_walk_entry_limit, pdf::CosObject::integer(0));
  // Sits one place past the limit, so a walk that examined a single entry more would return page 3
  // and fail the test.
  kids.push_back(pdf::CosObject::reference(3, 0));
  const pdf::CosDocument d = doc({"<< /Type /Catalog >>", "<< /Type /Pages >>", "<< /Type /Page >>"});
  PageTreeWalk w(d, pdf::CosObject::array(std::move(kids)));
  EXPECT_FALSE(next_page_ref(w));
  // An empty result alone could also mean a tree without pages; cut_off tells that the walk
  // stopped early.
  EXPECT_TRUE(w.walker.cut_off());
}

TEST(CommentArrays, ReadNumbersQuadsNamesAndEndings) {
  const pdf::CosDocument d = doc({"<< /Type /Catalog >>", "7.5"});
  // The string, the name and the unresolved reference are dropped, so later numbers change
  // position. The readers below either keep positions or refuse the array.
  EXPECT_EQ(collect_numbers(array("[1 (x) 2.5 2 0 R /N]")), (std::vector<double>{1, 2.5}));
  EXPECT_EQ(read_resolved_numbers(d, array("[1 2 0 R]")), (std::vector<double>{1, 7.5}));
  EXPECT_FALSE(read_resolved_numbers(d, array("[1 (x)]")));
  // The string becomes 0 to hold its place, whereas a reference makes the whole read fail.
  EXPECT_EQ(read_direct_numbers(array("[1 (x) 3]")), (std::vector<double>{1, 0, 3}));
  EXPECT_FALSE(read_direct_numbers(array("[1 2 0 R]")));
  EXPECT_EQ(resolve_number_f32(d, object("2 0 R")), 7.5f);
  EXPECT_FALSE(resolve_number_f32(d, object("(x)")));

  // 17 numbers: two quads and a leftover; a string or 1e39 drops its group.
  const auto quads = read_quads(d, array("[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17]"));
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[1][7], 16);
  // Groups are cut at fixed steps of eight before they are judged, so a bad entry cannot shift the
  // next group. The first has a string, the third has 1e39, beyond the range of a float, and the
  // second survives with its reference resolved to 7.5.
  const auto kept = read_quads(d, array("[1 2 3 4 5 6 7 (x) 0 0 0 0 0 0 0 2 0 R "
                                        "1e39 0 0 0 0 0 0 0]"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][7], 7.5);
  const auto rounded = read_quads(d, array("[0.1 0 0 0 0 0 0 0]"));
  ASSERT_EQ(rounded.size(), 1u);
  // Coordinates pass through single precision, so the result equals 0.1f widened, not the double
  // 0.1.
  EXPECT_EQ(rounded[0][0], static_cast<double>(0.1f));

  // One unknown name refuses the pair, and names are matched by case. The numbers returned are
  // codes: 0 for None, 8 for RClosedArrow, 9 for Slash.
  EXPECT_FALSE(read_line_endings(array("[/OpenArrow /Foo]")));
  EXPECT_EQ(read_line_endings(array("[/None /Slash]")), (std::vector<LineEnding>{0, 9}));
  EXPECT_FALSE(read_line_endings(array("[/openarrow]")));
  EXPECT_EQ(line_ending_from_name("RClosedArrow"), 8);
  EXPECT_EQ(read_name_list(array("[/A /B]")), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(read_name_list(array("[/A (B)]")));
}

TEST(CommentArrays, ShiftMovesNumbersByPosition) {
  const pdf::CosArray numbers = array("[10 20 30 40 50 60]");
  // With the last argument false, positions 0 to 3 move, x by 1 and y by 2, and 50 and 60 stay;
  // with true they move as well.
  EXPECT_EQ(text(pdf::CosObject::array(shift_coordinate_array(numbers, 0, 1, 2, false))),
            "[11 22 31 42 50 60]");
  const auto moved = shift_coordinate_array(numbers, 0, 1, 2, false);
  // The text cannot show this: a moved number turns into a real even when it prints as 11, while
  // one left alone stays an integer.
  EXPECT_NE(moved[0].as_real(), nullptr);
  EXPECT_NE(moved[4].as_integer(), nullptr);
  EXPECT_EQ(text(pdf::CosObject::array(shift_coordinate_array(numbers, 0, 1, 2, true))),
            "[11 22 31 42 51 62]");
  // Positions count from `first`: the first entry here is odd, a y.
  EXPECT_EQ(text(pdf::CosObject::array(shift_coordinate_array(array("[5 (x) 5]"), 3, 1, 2, false))),
            "[7 (x) 5]");
}

TEST(ColourText, ReadsHexAndComponents) {
  EXPECT_TRUE(is_hex_text(""));
  EXPECT_TRUE(is_hex_text("0aF9"));
  EXPECT_FALSE(is_hex_text("0g"));
  // A plain number is on a scale of 255, so 51 gives 51 / 255 = 0.2; with a percent sign it is
  // divided by 100.
  EXPECT_DOUBLE_EQ(*colour_component_from_text(" 51 "), 0.2);
  EXPECT_DOUBLE_EQ(*colour_component_from_text(" 50 % "), 0.5);
  EXPECT_DOUBLE_EQ(*colour_component_from_text("300"), 1);
  EXPECT_DOUBLE_EQ(*colour_component_from_text("-5"), 0);
  EXPECT_FALSE(colour_component_from_text("abc"));
  // Too large for a double, so it is refused rather than clamped to 1 as 300 is.
  EXPECT_FALSE(colour_component_from_text("1e400"));
}

TEST(CommentTies, RepliesGroupsAndReplaceTextPairs) {
  const pdf::CosDocument d = doc({
      "<< /Type /Catalog >>",
      "<< /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 3 0 R >>",
      "<< /Subtype /Caret >>",
      "<< /Subtype /Caret /RT /Group /IRT 5 0 R >>",
      "<< /Subtype /StrikeOut /IT /StrikeOutTextEdit >>",
      "<< /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group >>",
  });
  const struct {
    const char* dict;
    // Needs both RT Group and an IRT; the last row has no IRT and is not a member.
    bool member;
    // A member that is not half of a replace-text pair. The caret naming the missing 99 has no
    // partner, and StrikeoutTextEdit is spelled with a small o, so both are plain.
    bool plain;
    // True for ordinary replies and for replace-text pairs, false for plain group members and for
    // a comment without IRT.
    bool counted;
  } cases[] = {
      {"<< /IRT 3 0 R >>", false, false, true},
      {"<< /IRT 3 0 R /RT /R >>", false, false, true},
      {"<< /IRT 3 0 R /RT /Group >>", true, true, false},
      {"<< /Subtype /Caret /RT /Group /IRT 5 0 R >>", true, false, true},
      {"<< /Subtype /Caret /RT /Group /IRT 99 0 R >>", true, true, false},
      {"<< /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 3 0 R >>", true, false, true},
      {"<< /Subtype /StrikeOut /IT /StrikeoutTextEdit /RT /Group /IRT 3 0 R >>", true, true, false},
      {"<< /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group >>", false, false, false},
  };
  for (const auto& c : cases) {
    const pdf::CosDictionary comment = dict(c.dict);
    EXPECT_EQ(is_group_member(comment), c.member) << c.dict;
    EXPECT_EQ(is_plain_group_member(d, comment), c.plain) << c.dict;
    EXPECT_EQ(find_reply_group(d, comment).counted, c.counted) << c.dict;
  }
  // Object 9 does not exist in the document: a reference is matched by its id alone. Direct
  // entries match through what they name, a pop-up by its Parent and a reply by its IRT, but a
  // plain group member does not.
  ObjectIdSet removed{{9, 0}};
  EXPECT_TRUE(annotation_in_id_set(d, object("9 0 R"), removed));
  EXPECT_FALSE(annotation_in_id_set(d, object("8 0 R"), removed));
  EXPECT_TRUE(annotation_in_id_set(d, object("<< /Subtype /Popup /Parent 9 0 R >>"), removed));
  EXPECT_FALSE(annotation_in_id_set(d, object("<< /IRT 9 0 R /RT /Group >>"), removed));
  EXPECT_TRUE(annotation_in_id_set(d, object("<< /IRT 9 0 R >>"), removed));
  EXPECT_FALSE(annotation_in_id_set(d, object("5"), removed));

  // The tie is followed from the strike-out to its caret. Object 6 names nothing, and the direct
  // strike-out names 6, which is not a caret, so neither gives a result.
  EXPECT_EQ(replace_text_caret(d, object("2 0 R")), (pdf::CosObjectId{3, 0}));
  EXPECT_FALSE(replace_text_caret(d, object("6 0 R")));
  EXPECT_FALSE(replace_text_caret(d, object("<< /Subtype /StrikeOut /IT /StrikeOutTextEdit "
                                            "/RT /Group /IRT 6 0 R >>")));
}

}  // namespace
