/*
 * Checks the edits that move, reverse and rotate pages, each on a small document built from object
 * texts. Moves and reversals are compared through order(), which lists the page tree and names the
 * pages by object number. Rotations are read from the page dictionaries, as they leave the order
 * alone. Positions count from zero in the calls and from one in the messages.
 */
#include "organize/page_order.hpp"

#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

// The page order as letters, page 3 being A.
std::string order(const CosDocument& d) {
  // flat_pages numbers its pages from object 3 on, so a letter belongs to the page object and not
  // to its place: "BCA" means that the first page is now last.
  std::string out;
  const auto pages = list_page_refs(d);
  for (const PageEntry& p : *pages) out.push_back(static_cast<char>('A' + p.id.number - 3));
  return out;
}

TEST(MovePages, Order) {
  struct Case {
    std::vector<std::uint64_t> pages;
    std::uint64_t target;
    const char* expected;
  };
  // The target is a position among the pages left after the chosen ones are taken out. Moving A to
  // 2 takes it out of ABCDE and puts it after B and C. The chosen pages keep their document order,
  // so 3 and 1 arrive as B, D. A page named twice moves once, and a target past the end means the
  // end.
  const Case cases[] = {
      {{0}, 2, "BCADE"},  {{3, 1}, 0, "BDACE"},  {{1}, 99, "ACDEB"},
      {{}, 0, "ABCDE"},   {{2}, 2, "ABCDE"},     {{4, 4, 0}, 1, "BAECD"},
  };
  for (const Case& c : cases) {
    CosDocument d = doc(flat_pages(5));
    ASSERT_TRUE(move_pages(d, c.pages, c.target));
    EXPECT_EQ(order(d), c.expected);
  }
  // Even a move onto its own place writes the tree flat.
  CosDocument nested = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                            "<< /Type /Pages /Kids [4 0 R] /Rotate 90 >>", "<< /Type /Page >>"});
  ASSERT_TRUE(move_pages(nested, Pages{}, 0));
  EXPECT_EQ(object_text(nested, 2), "<</Type /Pages/Kids [4 0 R]/Count 1>>");
  EXPECT_EQ(object_text(nested, 4), "<</Type /Page/Rotate 90/Parent 2 0 R>>");
}

TEST(ReversePages, OnlyTheSelectedPositions) {
  CosDocument d = doc(flat_pages(5));
  // The order of the selection doesn't matter. Places 0, 2 and 4 hold A, C and E and get E, C and
  // A, while B and D stay.
  ASSERT_TRUE(reverse_pages(d, Pages{4, 0, 2}));
  EXPECT_EQ(order(d), "EBCDA");
  ASSERT_TRUE(reverse_pages(d, Pages{0, 1, 2, 3, 4}));
  EXPECT_EQ(order(d), "ADCBE");
  // Position 1 given twice is one page, and there is nothing to swap.
  EXPECT_EQ(reverse_pages(d, Pages{1, 1}).error().text(), "reversing needs at least two pages");
  EXPECT_EQ(reverse_pages(d, Pages{1, 5}).error().text(), "page 6 does not exist");
}

TEST(RotatePages, TurnsAndRefusals) {
  struct Case {
    const char* page;      // the page's own entries
    std::vector<std::uint64_t> pages;
    std::int64_t angle;
    const char* rotate;    // its /Rotate after the edit
  };
  // The angle is added to the page's own and brought into 0 to 270: -90 + 90 is 0, and 450 + 0 is
  // 90. A zero is written out, not left away. Position 0 given twice turns twice, 90 + 90 + 90 =
  // 270. A value that isn't a number counts as 0.
  const Case cases[] = {
      {"", {0}, 90, "90"},          {"/Rotate -90", {0}, 90, "0"},   {"/Rotate 450", {0}, 0, "90"},
      {"", {0}, 360, "0"},          {"/Rotate 90", {0, 0}, 90, "270"}, {"/Rotate 180.0", {0}, -90, "90"},
      {"/Rotate (x)", {0}, 180, "180"},
  };
  for (const Case& c : cases) {
    CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                         std::string("<< /Type /Page /Parent 2 0 R ") + c.page + " >>"});
    ASSERT_TRUE(rotate_pages(d, c.pages, c.angle)) << c.page;
    EXPECT_EQ(text(*varnosta::pdf::get_object(d, 3, 0)->as_dictionary()->get("Rotate")), c.rotate) << c.page;
  }
  // A page that the tree lists twice turns once when both places are
  // chosen; one place alone would turn the other too, and is refused.
  CosDocument twice = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 3 0 R 3 0 R] >>",
                           "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"});
  // Positions 1 and 2 are both object 3, so the message calls position 2 page 3 and says that it
  // repeats page 2.
  EXPECT_EQ(rotate_pages(twice, Pages{0, 2}, 90).error().text(),
            "page 3 is page 2 again in this file: choose both or neither");
  ASSERT_TRUE(rotate_pages(twice, Pages{1, 2}, 90));
  // 90 and not 180: two places of one object add a single turn. Object 4 wasn't chosen and gets no
  // Rotate.
  EXPECT_EQ(object_text(twice, 3), "<</Type /Page/Parent 2 0 R/Rotate 90>>");
  EXPECT_EQ(object_text(twice, 4), "<</Type /Page/Parent 2 0 R>>");
  // An inherited rotation is written into the page itself, and the tree is
  // not rebuilt.
  CosDocument inherited = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Rotate 90 >>",
                               "<< /Type /Page /Parent 2 0 R >>"});
  ASSERT_TRUE(rotate_pages(inherited, Pages{0}, 0));
  EXPECT_EQ(object_text(inherited, 3), "<</Type /Page/Parent 2 0 R/Rotate 90>>");
  EXPECT_EQ(object_text(inherited, 2), "<</Type /Pages/Kids [3 0 R]/Rotate 90>>");
  // A bad angle is refused before the pages are looked at.
  CosDocument d = doc(flat_pages(1));
  // Page 7 doesn't exist either; with a valid angle the same call names the page.
  EXPECT_EQ(rotate_pages(d, Pages{7}, 45).error().text(), "rotation must be a multiple of 90 degrees");
  EXPECT_EQ(rotate_pages(d, Pages{7}, 90).error().text(), "page 8 does not exist");
}

TEST(EffectivePageRotation, OwnInheritedAndOddValues) {
  const CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Rotate -90 >>",
                             "<< /Type /Page /Rotate 180.0 >>", "<< /Type /Page /Rotate 90.5 >>",
                             "<< /Type /Page >>", "<< /Type /Page /Rotate 45 >>"});
  // 180.0 is a whole number and counts as 180. 90.5 is not, and gives 0 instead of falling back to
  // the inherited value. The page without an entry inherits -90, which is 270. 45 is returned as
  // it stands, though it isn't a quarter turn.
  const std::uint32_t expected[] = {180, 0, 270, 45};
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(*effective_page_rotation(d, i), expected[i]) << i;
  EXPECT_EQ(effective_page_rotation(d, 4).error(), OrganizeError::page_not_found(4));
  const CosDocument empty = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"});
  EXPECT_EQ(effective_page_rotation(empty, 0).error().text(), "page 1 does not exist");
}

}  // namespace
