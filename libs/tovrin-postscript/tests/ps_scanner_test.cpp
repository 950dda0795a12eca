/*
 * Pins down how the PostScript scanner splits input into tokens and how string and name bodies
 * decode. The token tests run a scanner over a short input and look at the token's type and raw
 * bytes, while the decoding tests pass bodies straight to the decoders. The last two tests cover
 * the calls that move past input they cannot use, which keeps a reading loop from stalling.
 */
#include "tovrin-postscript/ps_scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::postscript {
namespace {

PsBytes bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
std::string text(PsBytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The local scanner is gone when the token returns, yet callers go on to read the token's raw
// bytes, so these must depend on the input text and not on the scanner.
std::optional<PsToken> first(std::string_view input) {
  PsScanner s{bytes(input)};
  return ps_scanner_next(s);
}

struct NumberCase {
  std::string_view input;
  bool token;
  bool integer;
  // A double holds every 32-bit integer exactly, so one field serves both kinds; it is not read
  // when token is false.
  double value;
};

TEST(PsScanner, Numbers) {
  // A radix runs from 2 to 36 and takes no sign, and 8#777 is 7*64 + 7*8 + 7 = 511. Integers
  // outside the signed 32-bit range give no token instead of turning into reals, while a real too
  // large for a float becomes infinity.
  const NumberCase cases[] = {
      {"16#FF", true, true, 255},      {"8#777", true, true, 511},
      {"36#z", true, true, 35},        {"2#102", false, false, 0},
      {"37#1", false, false, 0},       {"1#0", false, false, 0},
      {"-16#FF", false, false, 0},     {"16#", false, false, 0},
      {"16#FFx)", false, false, 0},      {"2147483647", true, true, 2147483647.0},
      {"2147483648", false, false, 0}, {"-2147483648", true, true, -2147483648.0},
      {"16#80000000", false, false, 0}, {"1e5", true, false, 1e5},
      {"1.5E-3", true, false, 1.5e-3f}, {".5", true, false, 0.5},
      {"5.", true, false, 5},          {"+.5", true, false, 0.5},
      {"1e", false, false, 0},         {"1e+", false, false, 0},
      {"12abc", false, false, 0},      {"+", false, false, 0},
      {".", false, false, 0},          {"-.e5", false, false, 0},
      {"1e39", true, false, HUGE_VALF}, {"-7", true, true, -7},
      {"0.1", true, false, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto token = first(c.input);
    ASSERT_EQ(token.has_value(), c.token);
    if (!c.token) continue;
    const PsNumber* n = token->as_number();
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->is_integer(), c.integer);
    if (c.integer) {
      EXPECT_EQ(n->integer(), static_cast<std::int32_t>(c.value));
    } else {
      // Exact comparison works because the table stores 0.1f widened to double, and narrowing it
      // again gives the same float.
      EXPECT_EQ(n->real(), static_cast<float>(c.value));
    }
  }
}

TEST(PsScanner, NamesBracketsAndProcedures) {
  auto lit = first("/abc");
  ASSERT_TRUE(lit && lit->as_name());
  EXPECT_TRUE(lit->as_name()->literal);
  EXPECT_EQ(text(lit->as_name()->raw), "abc");
  auto empty = first("/ x");
  ASSERT_TRUE(empty && empty->as_name());
  EXPECT_TRUE(empty->as_name()->literal);
  EXPECT_TRUE(empty->as_name()->raw.empty());
  // The word true comes back as an executable name, not as a separate boolean kind.
  for (std::string_view exec : {"abc", "true"}) {
    auto t = first(exec);
    ASSERT_TRUE(t && t->as_name());
    EXPECT_FALSE(t->as_name()->literal);
    EXPECT_EQ(text(t->as_name()->raw), exec);
  }
  // Dictionary brackets are passed over.
  auto after = first("<< /k >>");
  ASSERT_TRUE(after && after->as_name());
  PsScanner s{bytes("<< /k >> 5")};
  ASSERT_TRUE(ps_scanner_next(s));
  auto five = ps_scanner_next(s);
  ASSERT_TRUE(five && five->as_number());
  // A lone > or } gives nothing and stays where it is.
  for (std::string_view stop : {">", "}", ")", "]"}) {
    // A failed call leaves the position alone, so a loop on ps_scanner_next alone would stall
    // here; ps_next_token_advancing is the call that moves on.
    PsScanner t{bytes(stop)};
    EXPECT_FALSE(ps_scanner_next(t));
    EXPECT_EQ(t.position, 0u);
  }
  auto proc = first("{ 1 }");
  ASSERT_TRUE(proc);
  EXPECT_TRUE(proc->is_procedure_start());
}

TEST(PsScanner, StringsAndArrays) {
  // A bracket inside a string does not close the array, so the scanner has to step over whole
  // strings to find the end.
  auto array = first("[1 (]) 2]");
  ASSERT_TRUE(array && array->as_array());
  EXPECT_EQ(text(array->as_array()->body), "1 (]) 2");
  auto nested = first("[<0102> [3 <~!!~>] % ]\n <<>> ]");
  ASSERT_TRUE(nested && nested->as_array());
  // The parenthesis opens a string that never closes and swallows the bracket, leaving the array
  // without an end.
  EXPECT_FALSE(first("[1 (2]"));
  EXPECT_FALSE(first("[<~ab]"));
  auto lit = first("(a(b)c\\))");
  ASSERT_TRUE(lit && lit->as_string());
  // The body stays undecoded: inner balanced parentheses and the backslash are kept, and the
  // escaped parenthesis does not count towards the nesting.
  EXPECT_EQ(text(lit->as_string()->body), "a(b)c\\)");
  EXPECT_FALSE(first("(abc"));
  EXPECT_FALSE(first("(abc\\"));
  auto hex = first("<41 42>");
  ASSERT_TRUE(hex && hex->as_string());
  EXPECT_EQ(hex->as_string()->form, PsStringForm::Hex);
  EXPECT_FALSE(first("<41"));
  auto a85 = first("<~87cURDZ~>");
  ASSERT_TRUE(a85 && a85->as_string());
  EXPECT_EQ(a85->as_string()->form, PsStringForm::Ascii85);
  EXPECT_EQ(text(a85->as_string()->body), "87cURDZ");
  EXPECT_FALSE(first("<~87c~x"));
}

struct DecodeCase {
  PsStringForm form;
  std::string_view body;
  bool ok;
  std::string_view out;
};

TEST(PsScanner, DecodeStrings) {
  using namespace std::string_view_literals;
  // Five Ascii85 digits make four bytes and a shorter last group of k digits makes k - 1, so a
  // single leftover digit fails. The group s8W-! is exactly 2^32 - 1, and one digit higher
  // overflows. The sv suffix keeps the zero bytes that a plain literal would end at, and "\x05" is
  // split from "3" because a hex escape would take in the 3 as well.
  const DecodeCase cases[] = {
      {PsStringForm::Ascii85, "87cURDZ", true, "Hello"},
      {PsStringForm::Ascii85, "FCfN8", true, "test"},
      {PsStringForm::Ascii85, "FCfN8!", false, ""},
      {PsStringForm::Ascii85, "!!z", true, "\0\0\0\0\0"sv},
      {PsStringForm::Ascii85, "s8W-!", true, "\xFF\xFF\xFF\xFF"},
      {PsStringForm::Ascii85, "s8W-\"", false, ""},
      {PsStringForm::Ascii85, "87 cU\nRDZ~junk", true, "Hello"},
      {PsStringForm::Ascii85, "87cv", false, ""},
      {PsStringForm::Hex, "4 1 4", true, "\x41\x40"},
      {PsStringForm::Hex, "4G", false, ""},
      {PsStringForm::Hex, "", true, ""},
      {PsStringForm::Literal, "\\400", true, ""},
      {PsStringForm::Literal, "a\r\n\r\nb", true, "a\nb"},
      {PsStringForm::Literal, "a\\\r\nb", true, "ab"},
      {PsStringForm::Literal, "\\101\\60\\q\\(\\t", true, "A0q(\t"},
      {PsStringForm::Literal, "\\0053", true, "\x05" "3"},
      {PsStringForm::Literal, "ab\\", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.body));
    // Starts with two stray bytes to show that ps_decode_string replaces earlier contents, unlike
    // the literal and hex decoders, which append.
    std::vector<std::uint8_t> out{9, 9};
    ASSERT_EQ(ps_decode_string(c.form, bytes(c.body), out), c.ok);
    if (c.ok) {
      EXPECT_EQ(text(out), c.out);
    }
  }
}

TEST(PsScanner, DecodeNames) {
  // A # in a name needs two hex digits after it; one digit or a non-hex byte refuses the whole
  // name.
  EXPECT_FALSE(ps_decode_name(bytes("A#4")));
  EXPECT_FALSE(ps_decode_name(bytes("A#4G")));
  auto aa = ps_decode_name(bytes("A#41"));
  ASSERT_TRUE(aa);
  EXPECT_EQ(text(*aa), "AA");
  auto plain = ps_decode_name(bytes("begincmap"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(text(*plain), "begincmap");
}

TEST(PsScanner, AdvancingLoopAlwaysEnds) {
  for (std::string_view input : {"12abc 5", ") ] } > x", "1e+ 2#9 /a", "(open", "<~ab", "%only"}) {
    PsScanner s{bytes(input)};
    int steps = 0;
    while (s.position < s.data.size() && steps < 100) {
      const std::size_t before = s.position;
      ps_next_token_advancing(s);
      // Each call must move forward even when it yields no token; the step limit is a second stop.
      ASSERT_GT(s.position, before) << input;
      ++steps;
    }
    EXPECT_LT(steps, 100);
  }
  PsScanner s{bytes("12abc 5")};
  EXPECT_FALSE(ps_next_token_advancing(s));
  // The failed call skipped all of 12abc, not just its digits, so the next number is 5.
  auto five = ps_next_number(s);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->integer(), 5);
}

TEST(PsScanner, TypedNextConsumes) {
  PsScanner s{bytes("/a 3 (x)")};
  // A token of the wrong type is still consumed: asking for a number uses up /a, and the next call
  // finds 3.
  EXPECT_FALSE(ps_next_number(s));
  EXPECT_TRUE(ps_next_number(s));
  EXPECT_TRUE(ps_next_string(s));
  EXPECT_FALSE(ps_next_name(s));
}

}  // namespace
}  // namespace tovrin::postscript
