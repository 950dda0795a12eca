// The object syntax: alternatives in their order, what stays in the input,
// and the nesting and item limits.
#include "brenvik/model_parser.hpp"

#include "model_test_support.hpp"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using namespace std::string_view_literals;

struct ParseCase {
  std::string input;
  std::string expected;  // the object's description, or "no match" / "hard"
  // The input left after the object. It is compared for a successful parse and ignored for the
  // others.
  std::string rest;
};

std::string outcome(const ParseOutcome<ModelObject>& parsed) {
  if (parsed) return testing::describe(parsed->value);
  // A plain mismatch lets the caller try another alternative, while a hard failure ends the whole
  // parse.
  return parsed.error() == ParseFailure::Hard ? "hard" : "no match";
}

// All opening marks come first, so with one-character marks the innermost level begins at the
// index levels.
std::string nested(std::string_view open, std::string_view close, int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

TEST(ModelParser, DirectObjects) {
  // A reference is tried before a number: "12 0 x" falls back to 12 and leaves the rest unread. An
  // object number above 32 bits or a generation above 65535 has the same effect. An integer beyond
  // 64 bits does not match at all and is not turned into a Real. Octal escapes keep their low 8
  // bits: \777 is 511 and gives FF, \400 is 256 and gives 00. An odd hexadecimal digit is
  // completed with 0, so ABC becomes AB C0.
  const std::vector<ParseCase> cases = {
      {"null", "null", ""},
      {"nullx", "null", "x"},
      {"true false", "true", " false"},
      {"12 0 R", "12 0 R", ""},
      {"12 0R", "12 0 R", ""},
      {"12 %c\n 0 R", "12 0 R", ""},
      {"12 0 x", "12", " 0 x"},
      {"4294967295 0 R", "4294967295 0 R", ""},
      {"4294967296 0 R", "4294967296", " 0 R"},
      {"1 65536 R", "1", " 65536 R"},
      {"-.5", "-0.5r", ""},
      {"5.", "5r", ""},
      {"+3.25x", "3.25r", "x"},
      {".", "no match", ""},
      {"-", "no match", ""},
      {"1e5", "1", "e5"},
      {"1" + std::string(40, '0') + ".5", "infr", ""},
      {"9223372036854775807", "9223372036854775807", ""},
      {"-9223372036854775808", "-9223372036854775808", ""},
      {"9223372036854775808", "no match", ""},
      {"/A#20B", "/A#20B", ""},
      {"/A#4", "/A", "#4"},
      {"/", "/", ""},
      {"/A/B", "/A", "/B"},
      {"/#00x", "/#00x", ""},
      {"(a\\053b)", "(a+b)", ""},
      {"(a\\\nb)", "(ab)", ""},
      {"(a\r\nb)", "(a\\x0D\\x0Ab)", ""},
      {"(\\777\\400\\q\\))", "(\\xFF\\x00q))", ""},
      {"(a(b)c)", "(a(b)c)", ""},
      {"(a(b)", "no match", ""},
      {"(abc\\", "no match", ""},
      {"<48 65 6C6C 6F>", "<Hello>", ""},
      {"<ABC>", "<\\xAB\\xC0>", ""},
      {"<4G>", "no match", ""},
      {"[1 [2] /x]", "[1 [2] /x]", ""},
      {"[1 2", "no match", ""},
      {"<< /A 1 /B [2 3] >>rest", "<</A 1 /B [2 3]>>", "rest"},
      {"<< /A >>", "no match", ""},
      {"<< /A 1 /A 2 >>", "<</A 2>>", ""},
      {"{", "no match", ""},
  };
  for (const ParseCase& c : cases) {
    // A fresh context for each case, because parsing uses up its item budget.
    ModelParseContext context;
    auto parsed = model_parse_direct_object(c.input, context);
    EXPECT_EQ(outcome(parsed), c.expected) << c.input;
    if (parsed) {
      EXPECT_EQ(parsed->rest, c.rest) << c.input;
    }
  }
}

TEST(ModelParser, NestingLimits) {
  // Strings allow 100 levels inside the outer parentheses, arrays 100 levels including the
  // outermost. Too deep a string is a mismatch, too deep an array a hard failure. Index 100 is the
  // inside of the innermost array: an empty dictionary still fits there, one with an entry does
  // not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(" + nested("(", ")", 100) + ")", "match"},
      {"(" + nested("(", ")", 101) + ")", "no match"},
      {nested("[", "]", 100), "match"},
      {nested("[", "]", 101), "hard"},
      {nested("[", "]", 100).insert(100, "<<>>"), "match"},
      {nested("[", "]", 100).insert(100, "<< /A 1 >>"), "hard"},
  };
  for (const auto& [input, expected] : cases) {
    ModelParseContext context;
    auto parsed = model_parse_direct_object(input, context);
    const std::string got = parsed ? "match" : outcome(parsed);
    EXPECT_EQ(got, expected) << input.substr(0, 20) << " (" << input.size() << " bytes)";
  }
}

TEST(ModelParser, ItemBudgetIsSharedByEveryLevel) {
  ModelParseContext context;
  // The items are 1, the inner array, 2 and 3, which makes four. The outermost array costs
  // nothing.
  context.budget = 4;
  EXPECT_TRUE(model_parse_direct_object("[1 [2 3]]", context));
  EXPECT_EQ(context.budget, 0u);
  // The budget in the caller's context was used up by the first parse, so it has to be set again.
  context.budget = 3;
  auto parsed = model_parse_direct_object("[1 [2 3]]", context);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), ParseFailure::Hard);
  // The hard failure ends a dictionary around it too.
  context.budget = 1;
  EXPECT_EQ(model_parse_direct_object("<< /A [1 2] >>", context).error(), ParseFailure::Hard);
}

TEST(ModelParser, SpaceAndLineEnds) {
  // A zero byte counts as space. The sv suffix keeps the text from ending at it.
  EXPECT_EQ(model_parse_space(" \t%c1\r\n%c2\n\0x"sv), "x");
  // A comment needs its line end to be skipped. Without one, just the blanks before it go.
  EXPECT_EQ(model_parse_space("  %no end"), "%no end");
  EXPECT_EQ(model_parse_eol("\r\nx")->rest, "x");
  EXPECT_EQ(model_parse_eol("\rx")->rest, "x");
  // Leading blanks are not skipped when a line end is expected.
  EXPECT_FALSE(model_parse_eol(" \n"));
  auto id = model_parse_object_id("7 1 obj");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value, (ObjectId{7, 1}));
  // The space after the generation number is consumed along with the id.
  EXPECT_EQ(id->rest, "obj");
}

}  // namespace
}  // namespace brenvik
