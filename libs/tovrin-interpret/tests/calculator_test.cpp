/*
 * Runs small calculator programs and checks their final stacks, their parse results and their
 * limits. The tables go through run_program, which parses the text, loads the inputs on the stack
 * and runs it; parser cases call parse_calculator_program directly, so that a run failure cannot
 * be mistaken for a parse failure. One test goes through whole function objects to see Domain and
 * Range applied, and the last compares the stacks with Ghostscript's.
 */
#include "tovrin-interpret/calculator.hpp"
#include "tovrin-interpret/function.hpp"

#include "calculator_support.hpp"
#include "interpret_test_support.hpp"

#include <base_testing/require.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace tovrin::interpret {
namespace {

using testing::run_program;

// Results that need care when the operators change. A comparison leaves the number 1 or 0, so "1 2
// lt not" is the bitwise complement of 1, -2, which is not zero and lets a following "if" run;
// "true true and not" stays boolean and gives 0. Halves round away from zero, so -2.5 becomes -3.
// Right shifts fill with zeros: -1 shifted by -28 keeps its top four bits, 15. Roll counts wrap: 7
// over three entries is a roll by 1.
TEST(InterpCalculator, ValuesWhereTheLanguageIsOurOwn) {
  struct Case {
    std::string program;
    std::vector<float> inputs;
    std::optional<std::vector<float>> want;  // nothing: the run fails
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Stacks are written bottom first. Division by zero gives infinity with div but fails with idiv,
  // as does -2147483648 by -1, whose quotient does not fit in 32 bits. A lone minus sign reads as
  // 0, and "3-1" as 3.
  const std::vector<Case> cases = {
      {"{1 2 add}", {}, {{3}}},
      {"{1 2 add}", {7}, {{7, 3}}},
      {"{}", {4, 5}, {{4, 5}}},
      {"{1 0 div}", {}, {{inf}}},
      {"{1 0 idiv}", {}, std::nullopt},
      {"{-2147483648 -1 idiv}", {}, std::nullopt},
      {"{7.5 -2 idiv}", {}, {{-3}}},
      {"{-2.5 round}", {}, {{-3}}},
      {"{2.5 round}", {}, {{3}}},
      {"{7.5 2 mod}", {}, {{1.5F}}},
      {"{-7.5 2 mod}", {}, {{-1.5F}}},
      {"{1 0 atan}", {}, {{90}}},
      {"{-1 0 atan}", {}, {{270}}},
      {"{1 31 bitshift}", {}, {{-2147483648.0F}}},
      {"{1 32 bitshift}", {}, {{0}}},
      {"{-1 -28 bitshift}", {}, {{15}}},
      {"{-1 -32 bitshift}", {}, {{0}}},
      {"{true true and not}", {}, {{0}}},
      {"{1 2 lt not}", {}, {{-2}}},
      {"{1 2 gt not}", {}, {{-1}}},
      {"{1 2 lt}", {}, {{1}}},
      {"{true 0 and}", {}, {{0}}},
      {"{false 0.5 or}", {}, {{1}}},
      {"{0.5 {1} {2} ifelse}", {}, {{1}}},
      {"{0 {1} {2} ifelse}", {}, {{2}}},
      {"{-0 {1} {2} ifelse}", {}, {{2}}},
      {"{{1} 0.5 if}", {}, {{1}}},
      {"{1 2 lt not {7} if}", {}, {{7}}},
      {"{pop}", {}, std::nullopt},
      {"{pop}", {1}, {{}}},
      {"{3 1 roll}", {1, 2, 3}, {{3, 1, 2}}},
      {"{3 -1 roll}", {1, 2, 3}, {{2, 3, 1}}},
      {"{3 7 roll}", {1, 2, 3}, {{3, 1, 2}}},
      {"{0 1 roll}", {1, 2}, {{1, 2}}},
      {"{4 1 roll}", {1, 2, 3}, std::nullopt},
      {"{0 copy}", {1}, {{1}}},
      {"{2 copy}", {1, 2}, {{1, 2, 1, 2}}},
      {"{3 copy}", {1, 2}, std::nullopt},
      {"{-1 copy}", {1}, {{1}}},
      {"{1 index}", {5, 6}, {{5, 6, 5}}},
      {"{2 index}", {5, 6}, std::nullopt},
      {"{exch}", {1}, std::nullopt},
      {"{1 - 2}", {}, {{1, 0, 2}}},
      {"{3-1}", {}, {{3}}},
      {"{true}", {}, {{1}}},
      {"{2 cvr cvi}", {}, {{2}}},
      {"{-3.7 cvi}", {}, {{-3}}},
      {"{10000000000 cvi}", {}, {{1e10F}}},
      {"{1e10}", {}, std::nullopt},
      {"{-1 sqrt}", {}, {{std::nanf("")}}},
      {"{1 2 add} 9 9 9", {}, {{3}}},
      {"%c\n{ 2 %c\n 3 mul }", {}, {{6}}},
  };
  for (const auto& c : cases) {
    auto got = run_program(c.program, c.inputs);
    // run_program returns nothing for a parse failure as well as for a failed run, so these cases
    // do not tell the two apart.
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.program;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.program;
    // The loop below indexes both stacks by the same position, so a different size must end the
    // test here.
    ASSERT_EQ(got->size(), c.want->size()) << c.program;
    for (std::size_t i = 0; i < got->size(); ++i) {
      // NaN is not equal to itself, so the float comparison would fail even for the right result.
      if (std::isnan((*c.want)[i])) {
        EXPECT_TRUE(std::isnan((*got)[i])) << c.program;
      } else {
        EXPECT_FLOAT_EQ((*got)[i], (*c.want)[i]) << c.program << " output " << i;
      }
    }
  }
}

TEST(InterpCalculator, ProgramsThatDoNotParse) {
  // Braces may nest 64 deep, the outermost included; the 65th level is refused.
  std::string deep(65, '{');
  deep += std::string(65, '}');
  std::string fits(64, '{');
  fits += std::string(64, '}');
  // Only parsing is judged: "{{1} if {2} {3} ifelse}" passes although it pushes no condition, and
  // blocks that no operator takes are accepted too. Three blocks in front of ifelse are not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1 2 add", false},
      {"", false},
      {"{1 2 add", false},
      {"{{1} {2} {3} ifelse}", false},
      {"{{1} if {2} {3} ifelse}", true},
      {"{ifelse}", false},
      {"{{1} ifelse}", false},
      {"{if}", false},
      {"{1 Add}", false},
      {"{1add}", false},
      {"{(x)}", false},
      {"{/add}", false},
      {"{[1]}", false},
      {"{{1} {2}}", true},
      {deep, false},
      {fits, true},
  };
  for (const auto& [program, parses] : cases) {
    syntax::SyntaxReader reader(syntax::as_bytes(program));
    // The parser takes the budget by reference, so each program starts with a full one.
    std::uint64_t budget = calc_parse_budget;
    EXPECT_EQ(parse_calculator_program(reader, budget, 0).has_value(), parses) << program;
  }
}

TEST(InterpCalculator, BudgetsAndStackLimits) {
  // Tokens: numbers, operator names and nested opening braces all count.
  auto program_of = [](int tokens) {
    std::string p = "{{";
    // This adds tokens - 2 entries; for 10000 that makes 1 brace + 9998 + 1 final pop. The
    // outermost brace is not counted.
    for (int k = 1; k < tokens - 1; ++k) p += (k % 2 == 1) ? "1 " : "pop ";
    p += "} pop}";  // the brace opening the block counts, the final pop too
    return p;
  };
  for (const auto& [tokens, parses] : std::vector<std::pair<int, bool>>{{10000, true}, {10001, false}}) {
    const std::string p = program_of(tokens);
    syntax::SyntaxReader reader(syntax::as_bytes(p));
    std::uint64_t budget = calc_parse_budget;
    EXPECT_EQ(parse_calculator_program(reader, budget, 0).has_value(), parses) << tokens << " tokens";
  }

  auto pushes = [](int n) {
    std::string p = "{";
    for (int k = 0; k < n; ++k) p += "1 ";
    return p + "}";
  };
  auto full = run_program(pushes(64), {});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 64u);
  EXPECT_FALSE(run_program(pushes(65), {}).has_value());
  // Inputs share the stack with the program's own values: 64 of them leave no room for a single
  // push.
  EXPECT_FALSE(run_program("{1}", std::vector<float>(64, 0.0F)).has_value());

  // 5001 dup/pop pairs run 10002 instructions.
  std::string runs = "{";
  // Each pair leaves the stack as it found it, so only the number of instructions can stop these
  // runs.
  for (int k = 0; k < 4999; ++k) runs += "dup pop ";
  EXPECT_TRUE(run_program(runs + "}", {1}).has_value()) << "9998 instructions";
  EXPECT_FALSE(run_program(runs + "dup pop dup pop}", {1}).has_value()) << "10002 instructions";
}

TEST(InterpCalculator, FunctionClampsInputsAndOutputs) {
  testing::ObjectFile file({{5, testing::stream_body("/FunctionType 4 /Domain [0 1 0 1] /Range [0 10 0 0.5]",
                                                     "{exch 20 mul exch}")},
                            {6, testing::stream_body("/FunctionType 4 /Domain [0 1]", "{} trailing bytes")}});
  auto f = build_function_fresh(file.object(5));
  ASSERT_TRUE(f.has_value());
  // The second input is clamped to 1 first. The program turns 0.25 1 into 1 0.25, then 1 5, then 5
  // 1, and Range cuts the last value to 0.5.
  const std::vector<float> in = {0.25F, 2.0F};
  auto out = evaluate_function(*f, in);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 2u);
  EXPECT_FLOAT_EQ((*out)[0], 5.0F);
  EXPECT_FLOAT_EQ((*out)[1], 0.5F);
  // 0.9 times 20 is 18, which Range cuts to 10.
  const std::vector<float> high = {0.9F, 0.0F};
  out = evaluate_function(*f, high);
  ASSERT_TRUE(out.has_value());
  EXPECT_FLOAT_EQ((*out)[0], 10.0F);

  // Without a Range nothing fixes the number of outputs: the empty program leaves its three inputs
  // on the stack and all three come back. The bytes after the closing brace are ignored.
  auto passthrough = build_function_fresh(file.object(6));
  ASSERT_TRUE(passthrough.has_value());
  const std::vector<float> three = {3.0F, 0.5F, -1.0F};
  out = evaluate_function(*passthrough, three);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 3u);
  EXPECT_FLOAT_EQ((*out)[0], 1.0F) << "clamped into the one Domain pair";
  EXPECT_FLOAT_EQ((*out)[1], 0.5F);
  EXPECT_FLOAT_EQ((*out)[2], -1.0F) << "an input without a Domain pair stays";
}

// Where the calculator language and PostScript agree, Ghostscript's
// interpreter is the oracle.
TEST(InterpCalculator, AgreesWithGhostscript) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  // Cases keep to common ground: no halves are rounded, since PostScript takes -2.5 to -2, and
  // each comparison ends in an if or ifelse, since ours would leave a number where PostScript
  // leaves a boolean.
  const std::vector<testing::GsCase> cases = {
      {"", "1 2 add 3.5 sub 2 mul"},
      {"", "7 2 div 2 3 div"},
      {"", "17 5 idiv -17 5 idiv 17 -5 idiv"},
      {"", "17 5 mod -17 5 mod"},
      {"", "-4.25 abs 3 neg 0.5 neg abs"},
      {"", "2.3 ceiling -2.3 ceiling 2.7 floor -2.7 floor"},
      {"", "2.4 round -2.6 round 2.6 round"},
      {"", "-2.7 truncate 2.7 truncate 2.9 cvi -2.9 cvi 3 cvr"},
      {"", "2 sqrt 144 sqrt 0.25 sqrt"},
      {"", "30 sin 90 sin 45 cos 180 cos 400 sin"},
      {"", "1 1 atan 0 -1 atan -1 -1 atan 3 4 atan"},
      {"", "2 10 exp 9 0.5 exp 2 -1 exp"},
      {"", "10 ln 2.718281828 ln 1000 log 0.01 log"},
      {"", "12 10 and 12 10 or 12 10 xor 12 not -1 not"},
      {"", "true false and true false or true true xor false not"},
      {"", "1 4 bitshift 256 -4 bitshift 7 0 bitshift"},
      {"", "1 2 3 4 pop exch dup"},
      {"", "1 2 3 3 copy 2 index"},
      {"", "1 2 3 4 5 5 2 roll 3 -1 roll"},
      {"", "1 2 eq {10} {20} ifelse 2 2 eq {10} {20} ifelse"},
      {"", "1 2 ne {10} if 3 3 ne {11} if"},
      {"", "3 2 gt {1} {0} ifelse 2 2 ge {1} {0} ifelse 2 3 lt {1} {0} ifelse 3 3 le {1} {0} ifelse"},
      {"", "1 2 lt 3 4 lt and {5} {6} ifelse"},
      {"", "1 2 gt {1 2 lt {7} {8} ifelse} {9} ifelse"},
      {"0.25 0.5", "exch 2 mul add"},
      {"0.3", "dup 0.5 lt {2 mul} {0.5 sub 2 mul} ifelse"},
      {"0.1 0.2 0.3", "2 index 0.05 gt {dup mul} if 1 exch sub"},
      {"0.4 0.7 0.1 0.2",
       "4 1 roll 1 index 1 exch sub 4 index mul exch 1 exch sub 3 index mul 3 -1 roll 1 exch sub 2 index mul"},
      {"0.5", "dup 360 mul sin exch 360 mul cos 2 copy mul 3 1 roll add"},
      {"0.75", "1 2 3 3 index 0.5 ge {4 5 6} {7 8 9} ifelse 6 -2 roll pop pop"},
  };
  // The tolerance is relative above 1 and absolute below: 1024 may be off by about 0.01, 0.25 by
  // 0.00001.
  testing::expect_same_as_gs(cases, 1e-5);
}

}  // namespace
}  // namespace tovrin::interpret
