// The small shared readers and helpers of the editor operations: option
// pairs, font files named by range in a shared buffer, integer buckets and
// the limits on recognised lines.
#include "funcoes/escaneado/registros.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/utilidades.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

// The pair is read from the front of an array: a third element is ignored and an empty name is
// accepted. Swapped order, a number written as a string, a lone name, an object and null all give
// nullopt.
TEST(MotorSupport, NameNumberPairTakesAStringThenAnyNumber) {
  const struct {
    const char* json;
    std::optional<std::pair<std::string, double>> want;
  } cases[] = {
      {R"(["a", 2])", std::pair<std::string, double>{"a", 2}},
      {R"(["a", -3])", std::pair<std::string, double>{"a", -3}},
      {R"(["a", 1.5, "more"])", std::pair<std::string, double>{"a", 1.5}},
      {R"(["", 0])", std::pair<std::string, double>{"", 0}},
      {R"([2, "a"])", std::nullopt},
      {R"(["a", "2"])", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"a": 2})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(name_number_pair(Json::parse(c.json)), c.want) << c.json;
}

TEST(MotorSupport, FontFileEntriesKeepOnlyRangesInsideTheBuffer) {
  const std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 5};
  const std::span<const std::uint8_t> b(buffer);
  const Json entries = Json::parse(R"([
    {"chave": "a", "dados": [1, 3]},
    {"chave": "b", "dados": [5, 0]},
    {"chave": "c", "dados": [4, 2]},
    {"chave": "d", "dados": [18446744073709551615, 2]},
    {"chave": "e", "dados": [-1, 2]},
    {"chave": "f", "dados": [0, 1.5]},
    {"chave": "g"},
    {"chave": 7, "dados": [0, 1]},
    "h",
    {"dados": [0, 1]}
  ])");
  // Ten entries give seven results. An entry with a string chave is kept even when its range is
  // unusable, with no bytes; the numeric chave, the bare string and the entry without chave are
  // dropped. In a buffer of 5, [5, 0] is a valid empty range at the end, while [4, 2] would end at
  // 6. For "d", start plus length wraps round to 1 in 64 bits, so a bounds check built on that sum
  // would let it through.
  const std::vector<FontFileEntry> want = {
      {"a", b.subspan(1, 3)}, {"b", b.subspan(5, 0)}, {"c", std::nullopt}, {"d", std::nullopt},
      {"e", std::nullopt},    {"f", std::nullopt},    {"g", std::nullopt},
  };
  const auto got = collect_font_file_entries(&entries, b);
  // The loop indexes want by got's positions, so a differing size has to stop the test here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].chave, want[i].chave);
    ASSERT_EQ(got[i].bytes.has_value(), want[i].bytes.has_value()) << got[i].chave;
    if (got[i].bytes) {
      // The bytes are the buffer's own, not a copy.
      EXPECT_EQ(got[i].bytes->data(), want[i].bytes->data()) << got[i].chave;
      EXPECT_EQ(got[i].bytes->size(), want[i].bytes->size()) << got[i].chave;
    }
  }
  // A null pointer and a value that is not an array both mean no entries.
  EXPECT_TRUE(collect_font_file_entries(nullptr, b).empty());
  const Json object = Json::object();
  EXPECT_TRUE(collect_font_file_entries(&object, b).empty());
}

TEST(MotorSupport, IndexBucketsClampBothEnds) {
  using V = std::vector<std::size_t>;
  // The integers -2 to 6 are divided by 2.5: 2 / 2.5 = 0.8 stays in bucket 0, 3 / 2.5 = 1.2 opens
  // bucket 1 and 5 / 2.5 = 2 opens bucket 2. The negative quotients are held at 0. The end, 7, is
  // excluded.
  EXPECT_EQ(index_buckets(-2, 7, 2.5, 3), (V{0, 0, 0, 0, 0, 1, 1, 2, 2}));
  // With a single bucket, the quotients 1 and 2 are held down to 0.
  EXPECT_EQ(index_buckets(0, 3, 1, 1), (V{0, 0, 0}));
  EXPECT_EQ(index_buckets(3, 3, 1, 4), V{});
  EXPECT_EQ(index_buckets(5, 2, 1, 4), V{});
  // A NaN step makes every quotient NaN: bucket 0; a zero step sends 0 / 0 to 0 and the rest to the ends.
  EXPECT_EQ(index_buckets(0, 2, std::numeric_limits<double>::quiet_NaN(), 4), (V{0, 0}));
  EXPECT_EQ(index_buckets(-1, 2, 0, 4), (V{0, 0, 3}));
}

TEST(MotorSupport, RecognisedLinesWithinTheirLimits) {
  const std::string wide = "\xc3\xa9";  // two bytes, one character
  std::string at_limit;
  for (int i = 0; i < 4000; ++i) at_limit += wide;
  const std::vector<Canto> sixteen(16), seventeen(17);
  // Both refused lists start with an acceptable line, so the check has to look past the first one.
  const struct {
    const char* name;
    std::vector<LinhaDoOcr> lines;
    bool exceeds;
  } cases[] = {
      {"none", {}, false},
      {"4000 characters in 8000 bytes, 16 corners", {{at_limit, sixteen}}, false},
      {"4001 characters", {{"ok", {}}, {at_limit + "x", {}}}, true},
      {"17 corners", {{"ok", sixteen}, {"x", seventeen}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr_lines_exceed_limits(c.lines), c.exceeds) << c.name;
}

}  // namespace
