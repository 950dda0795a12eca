// Type 1 programs taken apart and written back as subsets: advances read
// from the charstrings, the subset holding the asked glyphs with the asked
// advances and parsing again.
#include "fonts/type1_program.hpp"

#include "font_fixtures.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

constexpr const char* nimbus_sans = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

TEST(Type1Program, SubsetKeepsTheAskedGlyphsAndAdvances) {
  const auto bytes = read_bytes(nimbus_sans);
  TOLVANESK_REQUIRE(bytes, "fonts-urw-base35");
  const auto program = Type1Program::parse(*bytes);
  ASSERT_TRUE(program) << program.error();
  EXPECT_GT(program->glyph_names().size(), 300U);
  // The AFM's widths.
  EXPECT_DOUBLE_EQ(program->advance("A").value_or(0), 667);
  EXPECT_DOUBLE_EQ(program->advance("space").value_or(0), 278);
  EXPECT_EQ(program->advance("no-such-glyph"), std::nullopt);
  EXPECT_EQ(program->encoding_name(65), "A");

  const Type1FontFile file = program->write_subset({"A", "Aacute", "space"}, {{"A", 700}});
  EXPECT_EQ(file.length1 + file.length2 + file.length3, file.data.size());
  EXPECT_LT(file.data.size(), bytes->size() / 4);
  const auto subset = Type1Program::parse(file.data);
  ASSERT_TRUE(subset) << subset.error();
  EXPECT_TRUE(subset->has_glyph(".notdef"));
  EXPECT_FALSE(subset->has_glyph("B"));
  EXPECT_DOUBLE_EQ(subset->advance("A").value_or(0), 700);
  EXPECT_DOUBLE_EQ(subset->advance("Aacute").value_or(0), 667);
  EXPECT_DOUBLE_EQ(subset->advance("space").value_or(0), 278);
  // Written again with no change, the subset keeps its glyphs and advances.
  const std::set<std::string> all(subset->glyph_names().begin(), subset->glyph_names().end());
  const auto again = Type1Program::parse(subset->write_subset(all, {}).data);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->glyph_names(), subset->glyph_names());
  for (const std::string& name : all) EXPECT_EQ(again->advance(name), subset->advance(name)) << name;
}

TEST(Type1Program, BrokenProgramsAreRefused) {
  const auto bytes = read_bytes(nimbus_sans);
  TOLVANESK_REQUIRE(bytes, "fonts-urw-base35");
  EXPECT_FALSE(Type1Program::parse(std::span(*bytes).first(1000)));
  EXPECT_FALSE(Type1Program::parse(*bytes, Type1Limits{.program_bytes = 1000}));
  EXPECT_FALSE(Type1Program::parse(*bytes, Type1Limits{.glyphs = 10}));
}

}  // namespace
}  // namespace varnosta::fonts
