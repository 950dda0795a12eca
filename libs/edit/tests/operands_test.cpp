/*
 * Checks how numbers become content operands and text, and how operands are read back. The writers
 * differ in how many decimals they keep, whether a whole value becomes an integer and what becomes
 * of negative zero, so each has its own table. The readers take what they need from the end of the
 * operand list and give nothing when one of those operands is not a number.
 */
#include "content/operands.hpp"
#include "edit/text_geometry.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

using pdf::CosObject;

TEST(ContentNumbers, FormatContentNumber) {
  // Three decimals with trailing zeros removed. Halves round away from zero (0.0005 gives 0.001),
  // and a value that rounds to zero loses its minus sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5"},     {2.0, "2"},        {0.0004, "0"},  {-0.0004, "0"}, {12.34567, "12.346"},
               {100, "100"},     {0.0005, "0.001"}, {-0.00049, "0"}, {1e-7, "0"},    {2.5000, "2.5"},
               {-3.0, "-3"},     {-0.0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(format_content_number(c.value), c.text) << c.value;
}

TEST(ContentNumbers, NumberOperand) {
  EXPECT_EQ(content::number_operand(3.0), CosObject::integer(3));
  // Whether to write an integer is decided on the value as given: 3.00004 rounds to 3 at four
  // decimals but stays a real.
  EXPECT_EQ(content::number_operand(3.00004), CosObject::real(3.0));
  EXPECT_EQ(content::number_operand(3.00005), CosObject::real(3.0001));
  EXPECT_EQ(content::number_operand(-2.5), CosObject::real(-2.5));
  // Whole, yet too large to be turned into an integer here. Infinity likewise passes through as a
  // real.
  EXPECT_EQ(content::number_operand(1e15).kind(), pdf::CosKind::Real);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(content::number_operand(inf), CosObject::real(inf));
}

TEST(ContentNumbers, FormatNumberTrimmed) {
  // Unlike format_content_number, this one keeps the sign of a negative zero, also when rounding
  // made it: -0.00001 gives "-0". Large values are written out in full, without an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {{12, "12"},      {-3, "-3"},         {0.5, "0.5"},    {2.25, "2.25"}, {0.00004, "0"},
               {99.99999, "100"}, {-0.0, "-0"},     {-0.00001, "-0"}, {1e20, "100000000000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(format_number_trimmed(c.value), c.text) << c.value;
  EXPECT_EQ(format_number_trimmed(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(OperandReaders, ReadFromTheEnd) {
  const std::vector<CosObject> rg = {CosObject::integer(0), CosObject::real(0.5), CosObject::integer(1)};
  const auto three = content::last_three_number_operands(rg);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (std::array<double, 3>{0, 0.5, 1}));
  EXPECT_FALSE(content::last_three_number_operands(std::span(rg).first(2)));
  const std::vector<CosObject> with_name = {CosObject::integer(0), CosObject::name("A"), CosObject::integer(1)};
  // A name among the last three operands spoils the whole reading; it is not skipped in favour of
  // an earlier number.
  EXPECT_FALSE(content::last_three_number_operands(with_name));

  // The leading name shows that surplus operands in front do no harm: the matrix is 1 to 6 and the
  // pair is 5 and 6.
  std::vector<CosObject> seven = {CosObject::name("x")};
  for (int i = 1; i <= 6; ++i) seven.push_back(CosObject::integer(i));
  const auto m = content::last_operands_as_matrix(seven);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (content::Matrix{1, 2, 3, 4, 5, 6}));
  // Six operands are left, but the first is the name, so only five numbers remain. The rectangle
  // below fails alike: its last four are the name, 1, 2 and 3.
  EXPECT_FALSE(content::last_operands_as_matrix(std::span(seven).first(6)));
  const auto pair = content::read_trailing_number_pair(seven);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first, 5);
  EXPECT_EQ(pair->second, 6);
  EXPECT_TRUE(content::last_operands_as_rect(seven));
  EXPECT_FALSE(content::last_operands_as_rect(std::span(seven).first(4)));
}

TEST(OperandReaders, ObjectNumbersResolveAndSkip) {
  const pdf::CosDocument document = edit_testing::page_document("", "", {"7"});  // object 6 holds 7
  const std::vector<CosObject> objects = {CosObject::integer(1), CosObject::name("A"), CosObject::real(2.5),
                                          CosObject::reference(6, 0), CosObject::reference(99, 0)};
  // References are followed, so object 6 gives 7. The name and the reference to the absent object
  // 99 are left out, so positions in the result need not match those in the input.
  EXPECT_EQ(content::object_numbers(objects, document), (std::vector<double>{1, 2.5, 7}));
}

TEST(OperandWriters, Conversions) {
  // Code 4 stands for no alignment and becomes null rather than being dropped, so the entries
  // after it keep their places.
  const std::vector<std::uint8_t> codes = {0, 4, 2};
  EXPECT_EQ(content::alignments_to_objects(codes),
            (std::vector<CosObject>{CosObject::integer(0), CosObject::null(), CosObject::integer(2)}));
  const std::vector<double> values = {1.23456, -2.0005, 3};
  // Rounds to three decimals, halves away from zero, and keeps 3 a real, where numbers_to_operands
  // below makes it an integer.
  EXPECT_EQ(content::reals_to_objects_3(values),
            (std::vector<CosObject>{CosObject::real(1.235), CosObject::real(-2.001), CosObject::real(3)}));
  EXPECT_EQ(content::reals_to_objects(values)[0], CosObject::real(1.23456));
  EXPECT_EQ(content::numbers_to_operands(values)[2], CosObject::integer(3));
}

TEST(OperandWriters, KeepArrayEntryAndOptionalOperations) {
  const std::set<std::size_t> positions = {1};
  const std::set<pdf::CosObjectId> ids = {{5, 0}};
  EXPECT_FALSE(content::keep_array_entry(positions, ids, 1, CosObject::integer(0)));
  EXPECT_FALSE(content::keep_array_entry(positions, ids, 0, CosObject::reference(5, 0)));
  // The generation is part of the identity: 5 1 is another object than 5 0, so the entry stays.
  EXPECT_TRUE(content::keep_array_entry(positions, ids, 0, CosObject::reference(5, 1)));
  EXPECT_TRUE(content::keep_array_entry(positions, ids, 2, CosObject::name("X")));

  EXPECT_TRUE(content::operations_from_optional(std::nullopt).empty());
  std::vector<content::ContentOperation> out = content::operations_from_optional(content::ContentOperation{"q", {}});
  // An absent operation adds nothing, so the list holds only q and Q.
  content::push_optional_operation(out, std::nullopt);
  content::push_optional_operation(out, content::ContentOperation{"Q", {}});
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[1].op, "Q");
}

}  // namespace
}  // namespace varnosta::edit
