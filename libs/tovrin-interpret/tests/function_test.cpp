/*
 * Builds PDF functions from object text and checks which ones are accepted and what they evaluate
 * to. A Built holds a small document and the function made from its object 5; eval runs that
 * function, and expect_values compares the floats with the wanted list. A refused build and a
 * failed evaluation are separate outcomes, so tests check that the function exists before they
 * read anything into an empty result. The cases go through exponential, stitching and sampled
 * functions, including the limits on nesting, grid size and interpolation work, and end with
 * arrays of functions.
 */
#include "tovrin-interpret/function.hpp"

#include "interpret_test_support.hpp"

#include <base_testing/cpu_time.hpp>

#include <cmath>
#include <vector>

namespace tovrin::interpret {
namespace {

using testing::ObjectFile;
using testing::stream_body;

std::vector<float> values_of(const FunctionValues& v) { return {v.begin(), v.end()}; }

// Builds object 5 of a document holding `objects`; evaluates it on each
// input list in turn.
struct Built {
  // The order of these two members matters: file is initialized first, and function is built from
  // its object 5.
  ObjectFile file;
  std::optional<InterpFunction> function;
  explicit Built(const std::map<int, std::string>& objects)
      : file(objects), function(build_function_fresh(file.object(5))) {}
  // Nullopt stands both for a function that was not built and for an evaluation that failed. An
  // empty vector is different: it is a success with no outputs.
  std::optional<std::vector<float>> eval(std::vector<float> inputs) const {
    if (!function) return std::nullopt;
    auto out = evaluate_function(*function, inputs);
    if (!out) return std::nullopt;
    return values_of(*out);
  }
};

// The ASSERT lines leave only this helper, so a caller carries on with its next check after a
// mismatch.
void expect_values(const std::optional<std::vector<float>>& got, const std::vector<float>& want,
                   const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what;
  ASSERT_EQ(got->size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // NaN compares unequal to itself, so a wanted NaN needs its own test; EXPECT_NEAR would fail
    // on it.
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan((*got)[i])) << what << " output " << i;
    } else {
      EXPECT_NEAR((*got)[i], want[i], 1e-5) << what << " output " << i;
    }
  }
}

// Each body has one defect that must stop the build. The grid case has 1024 × 1024 × 4 = 4,194,304
// points, above the 2,097,152 allowed. In the samples case 2,000,000 points fit, but five outputs
// make 10,000,000 samples. The short data is not the reason in either case, since a sampled
// function with too little data does build.
TEST(InterpFunction, ObjectsThatDoNotBuild) {
  const std::string samples = "/Domain [0 1] /Range [0 1] /Size [2]";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"type 1", "<< /FunctionType 1 /Domain [0 1] /N 1 >>"},
      {"type 5", "<< /FunctionType 5 /Domain [0 1] /N 1 >>"},
      {"type 256", "<< /FunctionType 256 /Domain [0 1] /N 1 >>"},
      {"no type", "<< /Domain [0 1] /N 1 >>"},
      {"no Domain", "<< /FunctionType 2 /N 1 >>"},
      {"no N", "<< /FunctionType 2 /Domain [0 1] >>"},
      {"sampled as a dictionary", "<< /FunctionType 0 /BitsPerSample 8 " + samples + " >>"},
      {"calculator as a dictionary", "<< /FunctionType 4 /Domain [0 1] >>"},
      {"12 bits per sample", stream_body("/FunctionType 0 /BitsPerSample 12 " + samples, "abc")},
      {"sampled without Range", stream_body("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Size [2]", "ab")},
      {"sampled without Size", stream_body("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1]", "ab")},
      {"grid above the limit",
       stream_body("/FunctionType 0 /BitsPerSample 8 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] "
                   "/Size [1024 1024 4]",
                   "ab")},
      {"samples above the limit",
       stream_body("/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1 0 1 0 1 0 1 0 1] /Size [2000000]",
                   "ab")},
      {"calculator without brace", stream_body("/FunctionType 4 /Domain [0 1]", "1 2 add")},
      {"stitching without Encode",
       "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>"},
      {"stitching without functions", "<< /FunctionType 3 /Domain [0 1] /Functions [] /Encode [0 1] >>"},
      {"stitching with a bad element",
       "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> 7] "
       "/Encode [0 1 0 1] /Bounds [0.5] >>"},
      {"stitching with a reference to itself",
       "<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R] /Encode [0 1] >>"},
      {"a number", "17"},
  };
  for (const auto& [what, body] : cases) {
    Built b({{5, body}});
    EXPECT_FALSE(b.function.has_value()) << what;
  }
}

// C0 and C1 default to 0 and 1, so N 2 turns 0.5 into 0.25. Three outputs at 0.25 give 1 + 0.25 ×
// (0 - 1) = 0.75, then 0.25 and 0.5.
TEST(InterpFunction, Exponential) {
  struct Case {
    std::string what;
    std::string body;
    std::vector<float> inputs;
    std::optional<std::vector<float>> want;
  };
  const float nan = std::nanf("");
  // The Range cases fit a clamp that takes the maximum bound first and the minimum second. For the
  // reversed Range [1 0], 0.5 is cut to 0 and then raised to 1. A NaN ends at the maximum, 0.75,
  // and without a Range it stays NaN.
  const std::vector<Case> cases = {
      {"x to the N by default", "<< /FunctionType 2 /Domain [0 1] /N 2 >>", {0.5F}, {{0.25F}}},
      {"type as a real", "<< /FunctionType 2.7 /Domain [0 1] /N 2 >>", {0.5F}, {{0.25F}}},
      {"from a stream's dictionary", stream_body("/FunctionType 2 /Domain [0 1] /N 1", ""), {0.5F}, {{0.5F}}},
      {"one output for the shorter list", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1] /N 1 >>",
       {0.5F}, {{0.5F}}},
      {"three outputs", "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0.5] /C1 [0 1 0.5] /N 1 >>", {0.25F},
       {{0.75F, 0.25F, 0.5F}}},
      {"empty C0 gives no outputs", "<< /FunctionType 2 /Domain [0 1] /C0 [] /N 1 >>", {0.5F}, {{}}},
      {"input clamped into Domain", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {3.0F}, {{1.0F}}},
      {"further inputs ignored", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {0.5F, 9.0F}, {{0.5F}}},
      {"no inputs", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {}, std::nullopt},
      {"root of a negative is NaN", "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>", {-1.0F}, {{nan}}},
      {"NaN clamped to the Range maximum", "<< /FunctionType 2 /Domain [-1 1] /Range [0 0.75] /N 0.5 >>",
       {-1.0F}, {{0.75F}}},
      {"reversed Range gives its first value", "<< /FunctionType 2 /Domain [0 1] /Range [1 0] /N 1 >>",
       {0.5F}, {{1.0F}}},
      {"an integer N", "<< /FunctionType 2 /Domain [0 4] /N 3 >>", {2.0F}, {{8.0F}}},
  };
  for (const auto& c : cases) {
    Built b({{5, c.body}});
    ASSERT_TRUE(b.function.has_value()) << c.what;
    // A missing want means the function builds but the evaluation has to fail, as it does without
    // inputs.
    if (!c.want) {
      EXPECT_FALSE(b.eval(c.inputs).has_value()) << c.what;
    } else {
      expect_values(b.eval(c.inputs), *c.want, c.what);
    }
  }
}

// Two segments over [0 1] split at 0.5; the first function gives y, the
// second 10 + y, so the output tells which ran and on what.
const std::string identity = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
// The offset of 10 keeps the outputs of the two functions apart, 0 to 1 against 10 to 11.
const std::string shifted = "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] /N 1 >>";

TEST(InterpFunction, StitchingSegments) {
  Built b({{5, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [6 0 R 7 0 R] /Encode [0 1 0 1] >>"},
           {6, identity},
           {7, shifted}});
  ASSERT_TRUE(b.function.has_value());
  expect_values(b.eval({0.5F}), {10.0F}, "a bound belongs to the segment on its right");
  // The domain is widened by 0.0001 at both ends before an input is mapped into its segment. At 1
  // the second function therefore gets 0.5 / 0.5001, about 0.9998, and not quite 1.
  expect_values(b.eval({1.0F}), {10.0F + (1.0F - 0.5F) / (1.0001F - 0.5F)}, "the upper end, last segment");
  auto low = b.eval({0.0F});
  ASSERT_TRUE(low.has_value());
  ASSERT_EQ(low->size(), 1u);
  EXPECT_GT((*low)[0], 0.0F) << "the widened lower end";
  EXPECT_LT((*low)[0], 0.001F);
  // The first segment runs from -0.0001 to 0.5, a length of 0.5001, so 0.25 becomes 0.2501 /
  // 0.5001, about 0.5001.
  expect_values(b.eval({0.25F}), {0.25F / 0.5001F + 0.0001F / 0.5001F}, "inside the first segment");
  // Clamping goes to 0, the Domain as written, and not to the widened end: the result is that of
  // input 0, about 0.0002.
  expect_values(b.eval({-4.0F}), {(0.0001F) / 0.5001F}, "clamped into Domain");
  EXPECT_FALSE(b.eval({}).has_value());

  // One Encode pair for two functions is enough to build. The lack shows only when an input falls
  // into the second segment.
  Built short_encode(
      {{5, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [6 0 R 7 0 R] /Encode [0 1] >>"},
       {6, identity},
       {7, shifted}});
  ASSERT_TRUE(short_encode.function.has_value());
  EXPECT_TRUE(short_encode.eval({0.25F}).has_value());
  EXPECT_FALSE(short_encode.eval({0.75F}).has_value()) << "a segment without an Encode pair";

  // Cycle detection has to look at the functions being built at that moment. Remembering each
  // object already seen would refuse this one.
  Built twice({{5, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [6 0 R 6 0 R] /Encode [0 1 0 1] >>"},
               {6, identity}});
  EXPECT_TRUE(twice.function.has_value()) << "one function listed twice is no cycle";
}

// Object 5 is at depth 0 and each stitching function adds one level, so a chain of n puts the
// exponential leaf at depth n. The two chains stand on either side of the limit.
TEST(InterpFunction, StitchingNestingDepth) {
  // A chain of stitching functions, objects 5 to 5 + chain - 1, ending in an
  // exponential one.
  auto chain = [](int stitching) {
    std::map<int, std::string> objects;
    // With a single function there is no inner bound, so Bounds can be left out and one Encode
    // pair is enough.
    for (int k = 0; k < stitching; ++k) {
      objects[5 + k] = "<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(6 + k) +
                       " 0 R] /Encode [0 1] >>";
    }
    objects[5 + stitching] = identity;
    return objects;
  };
  Built deepest(chain(63));
  EXPECT_TRUE(deepest.function.has_value()) << "the leaf at depth 63";
  Built too_deep(chain(64));
  EXPECT_FALSE(too_deep.function.has_value()) << "the leaf at depth 64";
}

// A sampled function over hex data.
std::string sampled(const std::string& entries, const std::string& hex) {
  return stream_body("/FunctionType 0 /Filter /ASCIIHexDecode " + entries, hex + ">");
}

// The first input varies fastest, so in the bilinear case (1, 0) reads the second byte, FF, and
// gives 2 after scaling to Range. Samples narrower than a byte are taken from the high bits down:
// A5 is 1, 0, 1, 0, 0, 1, 0, 1.
TEST(InterpFunction, SampledReadingAndInterpolation) {
  struct Case {
    std::string what;
    std::string body;
    std::vector<std::vector<float>> inputs;
    std::vector<std::optional<std::vector<float>>> want;
  };
  // In the two-output case Encode [1 0] reverses the grid: input 0 reads the second pair, FF 00,
  // which Decode turns into 1 and 1. With short data, input 0 works because the missing corner has
  // no weight there, while 0.5 needs it and fails. A Size of 0 and too few inputs are likewise
  // found at evaluation, not at build.
  const std::vector<Case> cases = {
      {"bilinear average of four corners",
       sampled("/BitsPerSample 8 /Domain [0 1 0 1] /Range [0 2] /Size [2 2]", "00FFFF00"),
       {{0.5F, 0.5F}, {0, 0}, {1, 0}, {1, 1}},
       {{{1.0F}}, {{0.0F}}, {{2.0F}}, {{0.0F}}}},
      {"4-bit samples",
       sampled("/BitsPerSample 4 /Domain [0 3] /Range [0 15] /Size [4]", "123F"),
       {{0}, {1}, {2}, {3}, {2.5F}},
       {{{1}}, {{2}}, {{3}}, {{15}}, {{9}}}},
      {"1-bit samples", sampled("/BitsPerSample 1 /Domain [0 7] /Range [0 1] /Size [8]", "A5"),
       {{0}, {1}, {2}, {5}, {7}},
       {{{1}}, {{0}}, {{1}}, {{1}}, {{1}}}},
      {"2-bit samples", sampled("/BitsPerSample 2 /Domain [0 3] /Range [0 3] /Size [4]", "1B"),
       {{0}, {1}, {2}, {3}},
       {{{0}}, {{1}}, {{2}}, {{3}}}},
      {"16-bit samples", sampled("/BitsPerSample 16 /Domain [0 1] /Range [0 65535] /Size [2]", "0102FFFE"),
       {{0}, {1}},
       {{{258}}, {{65534}}}},
      {"24-bit samples", sampled("/BitsPerSample 24 /Domain [0 1] /Range [0 1] /Size [2]", "000000FFFFFF"),
       {{0}, {1}, {0.5F}},
       {{{0}}, {{1}}, {{0.5F}}}},
      {"32-bit samples", sampled("/BitsPerSample 32 /Domain [0 1] /Range [0 1] /Size [2]", "00000000FFFFFFFF"),
       {{0}, {1}},
       {{{0}}, {{1}}}},
      {"two outputs with Decode and Encode",
       sampled("/BitsPerSample 8 /Domain [0 10] /Range [0 1 -1 1] /Decode [0 1 1 -1] /Encode [1 0] /Size [2]",
               "00FF FF00"),
       {{0}, {10}, {5}},
       {{{1, 1}}, {{0, -1}}, {{0.5F, 0}}}},
      {"short data: the reachable corner only",
       sampled("/BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [2]", "FF"),
       {{0}, {0.5F}, {1}},
       {{{1}}, std::nullopt, std::nullopt}},
      {"a Size of 0", sampled("/BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [0]", "FF"), {{0}},
       {std::nullopt}},
      {"three sizes on two inputs",
       sampled("/BitsPerSample 8 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [2 2 2]", "0000000000000000"),
       {{0, 0}, {0, 0, 0}},
       {std::nullopt, {{0}}}},
  };
  for (const auto& c : cases) {
    Built b({{5, c.body}});
    ASSERT_TRUE(b.function.has_value()) << c.what;
    // The lists inputs and want run in parallel, so a case needs as many wanted results as input
    // lists.
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
      const std::string what = c.what + " #" + std::to_string(k);
      if (!c.want[k]) {
        EXPECT_FALSE(b.eval(c.inputs[k]).has_value()) << what;
      } else {
        expect_values(b.eval(c.inputs[k]), *c.want[k], what);
      }
    }
  }
}

// 21 inputs of two grid points each, the largest grid allowed: the first
// twelve inputs that fall between grid lines are interpolated, later ones
// take the nearer grid index, so one evaluation reads at most 4096 corners.
TEST(InterpFunction, SampledInterpolationIsBounded) {
  constexpr int inputs = 21;
  std::string domain;
  std::string size;
  for (int k = 0; k < inputs; ++k) {
    domain += "0 1 ";
    size += "2 ";
  }
  // Sample value 200 × (index of input 0) + 50 × (index of input 20).
  std::string data(std::size_t{1} << inputs, '\0');
  // Bit k of the offset is the grid index of input k. The largest value is 200 + 50 = 250, which
  // fits a byte, and Range [0 255] passes it through unscaled.
  for (std::size_t offset = 0; offset < data.size(); ++offset) {
    data[offset] = static_cast<char>(200 * (offset & 1U) + 50 * ((offset >> 20) & 1U));
  }
  Built b({{5, stream_body("/FunctionType 0 /BitsPerSample 8 /Range [0 255] /Domain [" + domain + "] /Size [" +
                               size + "]",
                           data)}});
  ASSERT_TRUE(b.function.has_value());

  std::vector<float> x(inputs, 0.5F);
  // Inputs 0 to 11 use up the twelve interpolated places. Input 0 gives 200 / 2 = 100, and input
  // 20 is rounded down to index 0 and adds nothing.
  expect_values(b.eval(x), {100.0F}, "input 20 at a half takes the lower index");
  x[20] = 0.75F;
  // Input 20 now rounds up to index 1 and adds its full 50, not 0.75 of it.
  expect_values(b.eval(x), {150.0F}, "input 20 past a half takes the upper index");
  x.assign(inputs, 0.0F);
  x[20] = 0.75F;
  // The limit counts inputs between grid lines, not positions in the list. Input 20 is the only
  // one here, so it contributes 0.75 × 50 = 37.5.
  expect_values(b.eval(x), {37.5F}, "with no other input between grid lines it is interpolated");

  // Reading all 2,097,152 corners takes far longer than 4096 do; the bench
  // measures the evaluation itself.
  x.assign(inputs, 0.5F);
  // Processor time, which a busy machine does not stretch as it does the
  // clock's.
  const double start = base_testing::thread_cpu_seconds();
  constexpr int runs = 20;
  // Checking each result keeps an evaluation that gives up early from passing as a fast one.
  for (int k = 0; k < runs; ++k) ASSERT_TRUE(b.eval(x).has_value());
  const double per_run = (base_testing::thread_cpu_seconds() - start) / runs;
  EXPECT_LT(per_run, 0.020);
}

// The array holds a reference, a function written in place, a reference to an object that does not
// exist, and one more good reference.
TEST(InterpFunction, ArrayOfFunctionsStopsAtTheFirstFailure) {
  ObjectFile file({{5, "[6 0 R << /FunctionType 2 /Domain [0 1] /N 2 >> 99 0 R 6 0 R]"}, {6, identity}});
  auto array = file.object(5);
  ASSERT_NE(array.as_array(), nullptr);
  syntax::SyntaxArrayIter iter(*array.as_array());
  bool failed = false;
  int built = 0;
  while (read_function_array_next(iter, failed)) ++built;
  // The last element would build, so a count of 2 shows that reading stops at the failure. The
  // loop also ends at the end of an array, which is why failed has to be checked as well.
  EXPECT_EQ(built, 2);
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace tovrin::interpret
