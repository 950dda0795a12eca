// The command-line reading the developer tools share.
#include "json_numbers.hpp"
#include "tool_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One table drives both an int64 and a byte read, so each row shows where the two ranges part: 256
// still fits the first and is none for the second.
TEST(ToolArgs, JsonWholeNumbers) {
  using nlohmann::json;
  struct Case {
    const char* text;
    std::optional<std::int64_t> as_int64;
    std::optional<std::uint8_t> as_byte;
  };
  // 9223372036854775808 is one past INT64_MAX: it is stored as unsigned, and narrowing it to int64
  // gives none. 18446744073709551616 is one past UINT64_MAX, so the parser keeps it as a
  // floating-point number. whole_number turns that away just as it does 1.0, because the stored
  // kind decides and not the value.
  const Case cases[] = {
      {"0", 0, 0},
      {"255", 255, 255},
      {"256", 256, std::nullopt},
      {"-1", -1, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"0.5", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Parsing stores 255 as unsigned and -1 as signed, so the rows reach both integer branches of
    // whole_number.
    const json v = json::parse(c.text);
    EXPECT_EQ(tool_args::whole_number<std::int64_t>(v), c.as_int64) << c.text;
    EXPECT_EQ(tool_args::whole_number<std::uint8_t>(v), c.as_byte) << c.text;
  }
  // A value that is not a number is left to get's own type error.
  EXPECT_TRUE(tool_args::holds_exactly<unsigned>(json("text")));
  EXPECT_FALSE(tool_args::holds_exactly<unsigned>(json(-1)));
  // double is neither an integer type nor a list of them, so the last branch answers true without
  // looking at the value.
  EXPECT_TRUE(tool_args::holds_exactly<double>(json(1e300)));
  EXPECT_TRUE(tool_args::holds_exactly<std::vector<int>>(json::parse("[1, -2, 3]")));
  // One element is enough to refuse a list: 2.5 is not whole, and 4294967296 is 2^32, beyond a
  // 32-bit int.
  EXPECT_FALSE(tool_args::holds_exactly<std::vector<int>>(json::parse("[1, 2.5]")));
  EXPECT_FALSE(tool_args::holds_exactly<std::vector<int>>(json::parse("[4294967296]")));
}

TEST(ToolArgs, Numbers) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // from_chars stops at the first character it cannot use, and the check on where it stopped
  // refuses "1 " and "1x". In base 10 "0x10" reads as 0 and stops at the x, so it is refused the
  // same way.
  const std::vector<Case> cases = {
      {"0", 0},        {"42", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},    {"1 ", std::nullopt},
      {" 1", std::nullopt}, {"1x", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_args::parse_number(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(tool_args::parse_number<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(tool_args::parse_number<std::uint16_t>("65536"), std::nullopt);
  EXPECT_EQ(tool_args::parse_number<std::int32_t>("-5"), -5);
  // Eight f digits fill 32 bits exactly; hexadecimal 100000000 is 2^32, one more than fits.
  EXPECT_EQ(tool_args::parse_number<std::uint32_t>("ffffffff", 16), 0xFFFFFFFFu);
  EXPECT_EQ(tool_args::parse_number<std::uint32_t>("100000000", 16), std::nullopt);

  EXPECT_EQ(tool_args::parse_real("2.5"), 2.5);
  EXPECT_EQ(tool_args::parse_real("-1e3"), -1000);
  EXPECT_TRUE(std::isinf(*tool_args::parse_real("inf")));
  // "0x1p3" is read as 0 up to the x, and the characters left over make it none.
  for (const char* bad : {"", "1.5x", "+2", " 2", "0x1p3"}) EXPECT_EQ(tool_args::parse_real(bad), std::nullopt) << bad;
}

TEST(ToolArgs, ObjectIds) {
  using Id = std::pair<std::uint32_t, std::uint16_t>;
  struct Case {
    std::vector<std::string> words;
    std::optional<Id> expected;
  };
  // The two words have limits of their own: 4294967295 and 65535 pass together, and one more on
  // either side makes the whole pair none.
  const std::vector<Case> cases = {
      {{"12"}, Id{12, 0}},
      {{"12", "3"}, Id{12, 3}},
      {{"4294967295", "65535"}, Id{4294967295u, 65535}},
      {{"4294967296"}, std::nullopt},
      {{"1", "65536"}, std::nullopt},
      {{}, std::nullopt},
      {{"1", "2", "3"}, std::nullopt},
      {{"x"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_args::parse_object_id(c.words), c.expected) << c.words.size();
}

// An option is one only with all its values there; otherwise the walk
// leaves it to the caller as a plain argument.
TEST(ToolArgs, Walk) {
  struct Seen {
    std::vector<std::string> positional;
    std::optional<std::string> password;
    std::optional<std::pair<std::string, std::string>> pair;
    bool flag = false;
  };
  const auto walk = [](const std::vector<std::string>& args) {
    Seen seen;
    for (tool_args::Arguments a(args); !a.done(); a.next()) {
      if (a.option("--password", 1)) {
        // option has already counted the values that follow, so take cannot be none here and may
        // be dereferenced.
        seen.password = std::string(*a.take());
      } else if (a.option("--pair", 2)) {
        // Taken in a statement of its own, so the first value is plainly read before the second.
        const std::string first(*a.take());
        seen.pair = {first, std::string(*a.take())};
      } else if (a.option("--flag")) {
        seen.flag = true;
      } else {
        seen.positional.emplace_back(a.current());
      }
    }
    return seen;
  };
  // The 7 after the pair shows that next() goes on behind the last value taken.
  Seen s = walk({"in.pdf", "--password", "pw", "--flag", "--pair", "a", "b", "7"});
  EXPECT_EQ(s.positional, (std::vector<std::string>{"in.pdf", "7"}));
  EXPECT_EQ(s.password, "pw");
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.pair, (std::pair<std::string, std::string>{"a", "b"}));

  // Values are whatever follows, even words that look like options.
  s = walk({"--pair", "--flag", "--password"});
  EXPECT_EQ(s.pair, (std::pair<std::string, std::string>{"--flag", "--password"}));
  EXPECT_FALSE(s.flag);
  s = walk({"x", "--pair", "a"});
  EXPECT_EQ(s.positional, (std::vector<std::string>{"x", "--pair", "a"}));
  // At --password the index is 3 of 4 arguments, so 4 - 3 - 1 = 0 values follow where 1 is needed.
  s = walk({"--pair", "a", "b", "--password"});
  EXPECT_EQ(s.positional, (std::vector<std::string>{"--password"}));
  EXPECT_FALSE(s.password);

  // From argv, from a place on; take() past the end is none and stays put.
  char prog[] = "tool", cmd[] = "show", arg[] = "--password";
  char* argv[] = {prog, cmd, arg, nullptr};
  // Starting at 2 skips the program and the command. The object keeps views into these arrays,
  // which outlive it here.
  tool_args::Arguments a(3, argv, 2);
  ASSERT_FALSE(a.done());
  EXPECT_EQ(a.current(), "--password");
  EXPECT_FALSE(a.option("--password", 1));
  EXPECT_EQ(a.take(), std::nullopt);
  EXPECT_EQ(a.current(), "--password");
  a.next();
  EXPECT_TRUE(a.done());
}

}  // namespace
