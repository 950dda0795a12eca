/*
 * Checks three annotation helpers by direct calls: the exact, case-sensitive subtype lookup, the
 * choice by subtype whether no-rotate is honoured, and the matrix for a number of quarter turns.
 */
#include "tovrin-interpret/annotation.hpp"

#include "interpret_test_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

TEST(InterpAnnotations, SubtypesNoRotateAndQuadrants) {
  for (std::string_view name : {"Text", "FileAttachment", "3D", "Widget", "PrinterMark"}) {
    EXPECT_TRUE(is_known_annotation_subtype(name)) << name;
  }
  for (std::string_view name : {"text", "Widgets", "Cir", "", "FILEATTACHMENT"}) {
    EXPECT_FALSE(is_known_annotation_subtype(name)) << name;
  }
  // Object 7 has no Subtype at all and still honours no-rotate; Widget and Link are the two
  // refused here.
  testing::ObjectFile file({{6, "<< /Subtype /Widget >>"}, {7, "<< /Type /Annot >>"}, {8, "<< /Subtype /Link >>"},
                            {9, "<< /Subtype /Square >>"}});
  EXPECT_FALSE(annotation_honours_no_rotate(*file.object(6).as_dict()));
  EXPECT_TRUE(annotation_honours_no_rotate(*file.object(7).as_dict()));
  EXPECT_FALSE(annotation_honours_no_rotate(*file.object(8).as_dict()));
  EXPECT_TRUE(annotation_honours_no_rotate(*file.object(9).as_dict()));

  EXPECT_EQ(rotation_quadrant_matrix(0, Rect{5, 5, 9, 9}), Matrix::identity());
  // The pivot is the upper left corner (0, 20), which stays put: (10, 20) lies 10 to its right,
  // and one quarter turn puts it 10 above, at (0, 30).
  const Matrix one = rotation_quadrant_matrix(1, Rect{0, 0, 10, 20});
  EXPECT_EQ(one, (Matrix{0, 1, -1, 0, 20, 20}));
  EXPECT_EQ(one.apply({0, 20}), (Point{0, 20}));
  EXPECT_EQ(one.apply({10, 20}), (Point{0, 30}));
  EXPECT_EQ(rotation_quadrant_matrix(1, Rect{10, 20, 0, 0}), one) << "the same pivot as the normalised box";
  EXPECT_EQ(rotation_quadrant_matrix(2, Rect{0, 0, 10, 20}).apply({10, 20}), (Point{-10, 20}));
}

}  // namespace
}  // namespace tovrin::interpret
