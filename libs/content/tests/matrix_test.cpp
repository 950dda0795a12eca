/*
 * Pins down the matrix arithmetic and the mapping of byte offsets in joined content back to its
 * parts. Matrices are six numbers, and one that cannot be used comes back as an empty optional, so
 * callers must test the result.
 */
#include "content/joined_content.hpp"
#include "content/matrix.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace varnosta::content;
using varnosta::pdf::CosObject;

TEST(Matrix, ProductOrder) {
  const Matrix scale{2, 0, 0, 2, 0, 0};
  const Matrix move{1, 0, 0, 1, 10, 20};
  // The first argument applies first: scaling then moving keeps the shift at 10, 20, while the
  // reverse order doubles it to 20, 40.
  EXPECT_EQ(concat_matrix(scale, move), (Matrix{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(concat_matrix(move, scale), (Matrix{2, 0, 0, 2, 20, 40}));
}

TEST(Matrix, Inversion) {
  EXPECT_FALSE(invert_matrix({0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(invert_matrix({1, 2, 2, 4, 0, 0}));
  // The determinant, 1e-400, underflows to zero although neither scale factor is zero.
  EXPECT_FALSE(invert_matrix({1e-200, 0, 0, 1e-200, 0, 0}));
  EXPECT_FALSE(invert_matrix({std::numeric_limits<double>::infinity(), 0, 0, 1, 0, 0}));
  EXPECT_EQ(invert_matrix({2, 0, 0, 4, 10, 20}), (Matrix{0.5, 0, 0, 0.25, -5, -5}));
}

TEST(Matrix, FromOperands) {
  EXPECT_FALSE(matrix_from_operands(std::vector<CosObject>(5, CosObject::integer(1))));
  std::vector<CosObject> with_name(6, CosObject::integer(1));
  with_name[3] = CosObject::name("x");
  EXPECT_FALSE(matrix_from_operands(with_name));
  const std::vector<CosObject> mixed = {CosObject::integer(1), CosObject::real(0.5),
                                        CosObject::real(0),    CosObject::integer(2),
                                        CosObject::real(-3.25), CosObject::integer(4)};
  EXPECT_EQ(matrix_from_operands(mixed), (Matrix{1, 0.5, 0, 2, -3.25, 4}));
}

TEST(Matrix, TransformRect) {
  // A quarter turn maps (x, y) to (-y, x), so corner (10, 20) lands on (-20, 10).
  EXPECT_EQ(transform_rect({0, 1, -1, 0, 0, 0}, {0, 0, 10, 20}), (Rect{-20, 0, 0, 10}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max();
  // NaN loses every comparison, which leaves an inverted rectangle instead of NaN bounds.
  EXPECT_EQ(transform_rect({nan, 0, 0, nan, 0, 0}, {1, 1, 2, 2}), (Rect{big, big, -big, -big}));
}

TEST(JoinedContent, OffsetsMapToParts) {
  // Each part end counts the joining byte, giving 2 and 4; spans leave that byte out.
  const JoinedContent joined = join_content_parts({{'q'}, {'Q'}});
  ASSERT_EQ(joined.part_ends, (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(content_part_span(joined, 0), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(content_part_span(joined, 1), (std::pair<std::uint64_t, std::uint64_t>{2, 3}));
  EXPECT_EQ(content_part_span(joined, 2), (std::pair<std::uint64_t, std::uint64_t>{4, 4}));
  // Joining byte 1 belongs to the part before it, and offset 7, past the end, goes to the last
  // part.
  for (auto [offset, index] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}, {7, 1}}) {
    EXPECT_EQ(content_part_index(joined.part_ends, offset), static_cast<std::size_t>(index)) << offset;
  }
  EXPECT_EQ(content_part_index({}, 99), 0u);
  EXPECT_EQ(content_part_range(joined.part_ends, 0, 4), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(content_part_range(joined.part_ends, 0, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

}  // namespace
