/*
 * Checks how bitmaps are created, combined and cut out, where rows are packed into 32-bit words
 * with the leftmost pixel in the highest bit. Pictures are written and compared as text rows,
 * which show the pixels but not the unused bits at the end of a row. A separate check covers those
 * bits, since they have to stay 0 for whole words to be compared. The positions are chosen so that
 * pixels cross a word border or fall outside the target.
 */
#include "bitmap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::jbig2 {
namespace {

// A bitmap from rows of '.' (0) and '#' (1).
Jbig2Bitmap from_rows(const std::vector<std::string>& rows) {
  // The first row sets the width, so no later row may be shorter: rows[y][x] is read up to that
  // width. No rows give a 0 × 0 bitmap. The result is dereferenced unchecked, so the picture has
  // to be within the size limits.
  Jbig2Bitmap b = *new_bitmap(static_cast<std::uint32_t>(rows.empty() ? 0 : rows[0].size()),
                              static_cast<std::uint32_t>(rows.size()), 0, 0, false);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    for (std::uint32_t x = 0; x < b.width; ++x) {
      if (rows[y][x] == '#') b.set_pixel(x, y);
    }
  }
  return b;
}

std::string row_text(const Jbig2Bitmap& b, std::uint32_t y) {
  std::string s;
  for (std::uint32_t x = 0; x < b.width; ++x) s += b.pixel(x, y) != 0 ? '#' : '.';
  return s;
}

// Every bit after the last pixel of each row is 0.
bool padding_clear(const Jbig2Bitmap& b) {
  // A width that is a multiple of 32 leaves no unused bits. At width 70 the last word holds 6
  // pixels, and its other 26 bits must be 0.
  if (b.width % 32 == 0) return true;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    if ((b.row(y)[b.stride - 1] & ~leading_mask(b.width % 32)) != 0) return false;
  }
  return true;
}

TEST(Jbig2Bitmap, SizeLimits) {
  // The cases fit two limits: a side of at most 65535 and an area of at most 2^28 pixels. 16384 ×
  // 16384 is exactly 2^28 and passes; 16385 × 16384 fails by area although both sides are small
  // enough. Empty bitmaps are allowed.
  struct Case {
    std::uint32_t w, h;
    bool ok;
  } cases[] = {{65535, 4096, true}, {65536, 1, false}, {1, 65536, false}, {16385, 16384, false},
               {16384, 16384, true}, {0, 10, true},     {10, 0, true}};
  for (const Case& c : cases) {
    auto b = new_bitmap(c.w, c.h, 0, 0, false);
    EXPECT_EQ(b.has_value(), c.ok) << c.w << "x" << c.h;
    if (!b) {
      EXPECT_EQ(b.error(), (Jbig2Error{Jbig2ErrorKind::Limit, 9}));
    }
  }
  // 33 pixels take two words a row, and the black fill sets only the top bit of the second.
  const Jbig2Bitmap ones = *new_bitmap(33, 2, 0, 0, true);
  EXPECT_EQ(ones.words, (std::vector<std::uint32_t>{0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000}));
}

// The five operators, each on target words that the source straddles.
TEST(Jbig2Bitmap, CombinationOperatorsAtWordEdges) {
  // Black pixels at 30, 31, 34 and 35, on both sides of the word border at 32. The source covers
  // 30 to 33, so 34 and 35 must survive every operator, Replace included.
  std::string target_row(64, '.');
  target_row.replace(30, 6, "##..##");
  const Jbig2Bitmap target = from_rows({target_row});
  const Jbig2Bitmap source = from_rows({"#.#."});
  struct Case {
    CombinationOperator op;
    const char* middle;  // pixels 28 to 37 after combining the source at x = 30
  } cases[] = {{CombinationOperator::Or, "..###.##.."},    {CombinationOperator::And, "..#...##.."},
               {CombinationOperator::Xor, "...##.##.."},   {CombinationOperator::Xnor, "..#..###.."},
               {CombinationOperator::Replace, "..#.#.##.."}};
  for (const Case& c : cases) {
    // combine_bitmap changes its target in place, so each operator starts from a new copy.
    Jbig2Bitmap t = target;
    combine_bitmap(t, source, 30, 0, c.op);
    EXPECT_EQ(row_text(t, 0).substr(28, 10), c.middle) << static_cast<int>(c.op);
    EXPECT_EQ(row_text(t, 0).substr(0, 28), std::string(28, '.'));
    EXPECT_EQ(row_text(t, 0).substr(38), std::string(26, '.'));
    EXPECT_TRUE(padding_clear(t));
  }
}

TEST(Jbig2Bitmap, CombinationClipsAndLeavesTheRest) {
  // A 10 × 10 source at (-5, -5) changes the top-left 5 × 5 only.
  Jbig2Bitmap t = *new_bitmap(40, 8, 0, 0, false);
  const Jbig2Bitmap s = *new_bitmap(10, 10, 0, 0, true);
  combine_bitmap(t, s, -5, -5, CombinationOperator::Or);
  for (std::uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(row_text(t, y), y < 5 ? "#####" + std::string(35, '.') : std::string(40, '.'));
  }
  // XNOR of a white source onto white: black inside the source only.
  Jbig2Bitmap w = *new_bitmap(70, 3, 0, 0, false);
  // The source covers columns 20 to 54 of row 1 and so crosses the border at 32; 15 white pixels
  // remain on its right.
  combine_bitmap(w, *new_bitmap(35, 1, 0, 0, false), 20, 1, CombinationOperator::Xnor);
  EXPECT_EQ(row_text(w, 0), std::string(70, '.'));
  EXPECT_EQ(row_text(w, 1), std::string(20, '.') + std::string(35, '#') + std::string(15, '.'));
  EXPECT_TRUE(padding_clear(w));
  // Places far off the target, and an empty source, change nothing.
  const Jbig2Bitmap before = w;
  combine_bitmap(w, s, 0x7FFFFFFF, 0, CombinationOperator::Xnor);
  combine_bitmap(w, s, 0, -10, CombinationOperator::Xnor);
  // The lowest 32-bit value is written as a subtraction because the literal 0x80000000 is
  // unsigned.
  combine_bitmap(w, s, -0x7FFFFFFF - 1, 0, CombinationOperator::Xnor);
  combine_bitmap(w, *new_bitmap(0, 5, 0, 0, false), 0, 0, CombinationOperator::Xnor);
  EXPECT_EQ(w.words, before.words);
}

TEST(Jbig2Bitmap, PageReferenceOverTheEdges) {
  const Jbig2Bitmap page = *new_bitmap(40, 3, 0, 0, true);
  // Columns 34 to 39 of the page give six black pixels, and the six columns beyond its edge read
  // as white. Page rows 1 and 2 become rows 0 and 1; the rows below the page are white too.
  const Jbig2Bitmap ref = *extract_page_reference(page, 12, 4, 34, 1);
  EXPECT_EQ(ref.x, 34u);
  EXPECT_EQ(ref.y, 1u);
  EXPECT_EQ(row_text(ref, 0), "######......");
  EXPECT_EQ(row_text(ref, 1), "######......");
  EXPECT_EQ(row_text(ref, 2), "............");
  EXPECT_TRUE(padding_clear(ref));
  // An origin near the top of the 32-bit range touches no page pixel. Two rows of 8 pixels take
  // one word each, hence two zero words.
  const Jbig2Bitmap far = *extract_page_reference(page, 8, 2, 0xFFFFFFF0u, 0xFFFFFFF0u);
  EXPECT_EQ(far.words, std::vector<std::uint32_t>(2, 0));
}

}  // namespace
}  // namespace tovrin::jbig2
