/*
 * Checks that numeric operands are read from the end of an operand list and that byte strings are
 * packed into one buffer with recorded end offsets.
 */
#include "content/operands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varnosta::content::pack_byte_strings;
using varnosta::pdf::CosObject;

TEST(Operands, RectAndMatrixFromTheLastOperands) {
  const std::vector<CosObject> three = {CosObject::integer(1), CosObject::integer(2), CosObject::integer(3)};
  // Three numbers are one short of a rectangle, so the result is empty, not padded.
  EXPECT_FALSE(varnosta::content::last_operands_as_rect(three));
  const std::vector<CosObject> named = {CosObject::name("Name"), CosObject::integer(10), CosObject::integer(20),
                                        CosObject::real(30.5), CosObject::integer(40)};
  // Only the last four operands count: the leading name is ignored, and integers mix with a real.
  EXPECT_EQ(varnosta::content::last_operands_as_rect(named), (std::array<double, 4>{10, 20, 30.5, 40}));
  std::vector<CosObject> six(6, CosObject::integer(1));
  // One operand that is no number inside the last six spoils the whole matrix.
  six[2] = CosObject::string("x");
  EXPECT_FALSE(varnosta::content::last_operands_as_matrix(six));
}

TEST(Operands, PackedStringsEndWithOneSpace) {
  const std::vector<std::string> strings = {"ab", "", "c"};
  const auto packed = pack_byte_strings(strings);
  EXPECT_EQ(std::string(packed.bytes.begin(), packed.bytes.end()), "ab  c ");
  // Each end lies past the string's space: "ab " ends at 3, the empty string's lone space at 4, "c
  // " at 6.
  EXPECT_EQ(packed.ends, (std::vector<std::size_t>{3, 4, 6}));
  EXPECT_EQ(pack_byte_strings({}), varnosta::content::PackedStrings{});
}

}  // namespace
