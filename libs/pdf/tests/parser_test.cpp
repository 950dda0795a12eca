/*
 * Checks the PDF object parser bottom up: single tokens, composite objects, indirect objects with
 * their stream data, object stream headers, and finally whole documents compared with what qpdf
 * reports. Most tests are tables whose rows go through a small helper that runs the parser and
 * turns the outcome, value or error, into one line of text, so a row is just input and expected
 * text. Direct-object rows also give the byte where the lexer must stop, because callers go on
 * reading from there. Nesting, object counts and buffer ownership are tested apart from the
 * tables, on hand-built lexers and shared buffers. The last test takes object offsets from qpdf,
 * parses at those offsets and compares numbers and stream bytes.
 */
#include "pdf/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

// Views the characters as bytes without copying them, so the text must outlive the span and any
// lexer built on it. String literals and named strings in the tests meet this.
std::span<const std::uint8_t> span_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Makes bytes printable for expected texts and failure messages. The backslash is escaped too, so
// a real backslash comes out as \x5c and can't be mistaken for the start of an escape.
std::string escaped(std::string_view bytes) {
  std::string out;
  // Reading the bytes as unsigned keeps 0x80 and above positive: 0xE9 fails the test against 0x7f
  // and prints as \xe9. A signed char would be negative and format with a minus sign.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// A compact text form of an object, for tables of expected results:
// i5, r1.5, (bytes), <bytes> for hex strings, /Name, [a b], <</K v>>,
// 1 0 R, null, true, and stream<<...>>{data}.
std::string describe(const CosObject& o) {
  // The kind picks the accessor, which is why the results below are dereferenced without a check.
  switch (o.kind()) {
    case CosKind::Null:
      return "null";
    case CosKind::Boolean:
      return *o.as_boolean() ? "true" : "false";
    case CosKind::Integer:
      return fmt::format("i{}", *o.as_integer());
    case CosKind::Real:
      // The r prefix is what tells a Real from an Integer here, since a whole Real prints without
      // a point: "5." gives r5 and "5" gives i5.
      return fmt::format("r{}", *o.as_real());
    case CosKind::String: {
      const auto& s = *o.as_string();
      return s.hex ? "<" + escaped(s.bytes) + ">" : "(" + escaped(s.bytes) + ")";
    }
    case CosKind::Name:
      return "/" + escaped(o.as_name()->bytes);
    case CosKind::Array: {
      std::string out = "[";
      for (const auto& item : *o.as_array()) {
        // The text starts as "[", so a length above 1 means an item has been written and a space
        // is due.
        if (out.size() > 1) out += " ";
        out += describe(item);
      }
      return out + "]";
    }
    case CosKind::Dictionary:
    // A stream prints its dictionary the same way and then adds its data. Entries come in the
    // order the dictionary holds them, so the expected texts also pin down that order.
    case CosKind::Stream: {
      const auto& d = *o.dictionary_or_stream_dict();
      std::string out = o.as_stream() ? "stream<<" : "<<";
      for (const auto& entry : d.entries()) {
        // Right after the opening "<<" the text ends in '<', so the first key gets no space before
        // it.
        if (out.back() != '<') out += " ";
        out += "/" + escaped(entry.key) + " " + describe(entry.value);
      }
      out += ">>";
      if (const auto* s = o.as_stream()) {
        const auto b = s->data.bytes();
        out += "{" + escaped(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())) + "}";
      }
      return out;
    }
    case CosKind::Reference:
      return o.as_reference()->text();
  }
  // Reached only if kind() returns a value outside the cases above, all of which return.
  return "?";
}

// The result of parse_object on the text: its description, or the error;
// the arrays gathering their items in `room` where one is given.
std::string parse_text(std::string_view text, std::uint64_t* pos = nullptr,
                       std::vector<CosArray>* room = nullptr) {
  CosLexer lexer(span_of(text));
  // The room is lent by pointer: the caller owns it and may pass the same one to several parses.
  // With null the lexer has no such vector to use.
  lexer.array_room = room;
  const auto result = parse_object(lexer);
  // Stored before the result is looked at, so the tables can also check how far a failed parse
  // read.
  if (pos) *pos = lexer.pos;
  return result ? describe(*result) : "error: " + result.error().text();
}

// One table row. Both the text and the final position are compared, because a value can be right
// while the lexer has read too much or too little.
struct ObjectCase {
  std::string input;
  std::string expected;
  std::uint64_t pos;  // where the lexer stands afterwards
};

// A reference needs two integers and a separate R. When the look-ahead fails, the lexer goes back
// to the end of the first integer, so "7 2x R" gives i7 at position 1 and the rest is left for the
// next read. White space and comments between the three parts are allowed.
TEST(ParseObject, NumbersAndReferences) {
  // Limits differ by position: an object number over 32 bits is no reference ("4294967296 0 R"
  // stays an integer), a generation of 70000 is held at 65535, and 99999999999 becomes 0. Integers
  // past 64 bits turn into Reals. Numbers with a point are read leniently ("1.5abc" is 1.5, with
  // the whole token consumed), while "12abc" without one is an error. 9007199254740993.0 lies
  // halfway between two doubles and rounds to the even one, 9007199254740992.
  const std::vector<ObjectCase> cases = {
      {"1 0 R", "1 0 R", 5},
      {"1 0 obj", "i1", 1},
      {"-1 0 R", "i-1", 2},
      {"0 0 R", "0 0 R", 5},
      {"4294967295 0 R", "4294967295 0 R", 14},
      {"4294967296 0 R", "i4294967296", 10},
      {"7 70000 R", "7 65535 R", 9},
      {"7 99999999999 R", "7 0 R", 15},
      {"7 %c\n 2 %c\nR /X", "7 2 R", 12},
      {"7 2 Rx", "i7", 1},
      {"7 2x R", "i7", 1},
      {"7 +2 R", "i7", 1},
      {"7 2", "i7", 1},
      {"+5", "i5", 2},
      {"++5", "i5", 3},
      {"--5", "i-5", 3},
      {"+-5", "i-5", 3},
      {"---5", "error: syntax error at byte 0: bad number ---5", 4},
      {"-+5", "error: syntax error at byte 0: bad number -+5", 3},
      {"1e5", "r100000", 3},
      {"1E+2", "r100", 4},
      {"1e-2", "r0.01", 4},
      {"1e400", "rinf", 5},
      {"-1e400", "r-inf", 6},
      {"1e", "error: syntax error at byte 0: bad number 1e", 2},
      {"1e+", "error: syntax error at byte 0: bad number 1e+", 3},
      {"inf", "error: syntax error at byte 0: unexpected keyword inf", 3},
      {"-inf", "error: syntax error at byte 0: bad number -inf", 4},
      {"0x10", "error: syntax error at byte 0: bad number 0x10", 4},
      {"99999999999999999999", "r1e+20", 20},
      {"-9223372036854775808", "i-9223372036854775808", 20},
      {"9223372036854775808", "r9.223372036854776e+18", 19},
      {"12abc", "error: syntax error at byte 0: bad number 12abc", 5},
      {"+", "error: syntax error at byte 0: bad number +", 1},
      {"-", "error: syntax error at byte 0: bad number -", 1},
      {"  \n 12abc", "error: syntax error at byte 4: bad number 12abc", 9},
      {"1\xE9", "error: syntax error at byte 2: bad number", 2},
      {"1\xC3\xA9", "error: syntax error at byte 0: bad number 1\xC3\xA9", 3},
      {"1.5", "r1.5", 3},
      {"1.5.3", "r1.5", 5},
      {"-.5", "r-0.5", 3},
      {"5.", "r5", 2},
      {".", "r0", 1},
      {"-.", "r0", 2},
      {"--1.5", "r-1.5", 5},
      {"+-1.5", "r-1.5", 5},
      {"---1.5", "r0", 6},
      {"1.5e3", "r1500", 5},
      {"1.5e", "r1.5", 4},
      {"1.5e+x", "r1.5", 6},
      {"1.0e400", "rinf", 7},
      {"1.5abc", "r1.5", 6},
      {"4.-2", "r4", 4},
      {"0.000001", "r1e-06", 8},
      // Correctly rounded at the last bit, past the range and below it.
      {"0.1000000000000000055511151231257827", "r0.1", 36},
      {"9007199254740993.0", "r9007199254740992", 18},
      {"-0.0", "r-0", 4},
      {"4.9e-324", "r5e-324", 8},
      {"1.0e-400", "r0", 8},
      {"1.7976931348623159e308", "rinf", 22},
      {"-1.7976931348623159e308", "r-inf", 23},
  };
  for (const auto& c : cases) {
    std::uint64_t pos = 0;
    // The failure message shows the escaped input, since the row has no name. EXPECT rather than
    // ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(parse_text(c.input, &pos), c.expected) << escaped(c.input);
    EXPECT_EQ(pos, c.pos) << escaped(c.input);
  }
}

// Covers the tokens that carry text. Error rows distinguish where the message points from where
// the lexer ends: for ")" the error names byte 0, yet the position is 1, because the bad byte is
// consumed. That lets an enclosing read get past it.
TEST(ParseObject, StringsNamesAndKeywords) {
  // An octal escape takes at most three digits, so \1011 is "A" and then "1", and it keeps the low
  // eight bits, so \400 (256) is byte 0. A CR, LF or CR LF inside a string becomes a single LF, or
  // vanishes after a backslash. An odd hex digit is padded with zero: <4> is 0x40, "@". A # in a
  // name without two hex digits after it stays as written.
  const std::vector<ObjectCase> cases = {
      {"(a(b)c)", "(a(b)c)", 7},
      {"(a\\)b)", "(a)b)", 6},
      {"(\\101\\1011)", "(AA1)", 11},
      {"(\\400)", "(\\x00)", 6},
      {"(\\7x)", "(\\x07x)", 5},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "(\\x0a\\x0d\\x09\\x08\\x0c()\\x5c)", 18},
      {"(\\q)", "(q)", 4},
      {"(a\r\nb)", "(a\\x0ab)", 6},
      {"(a\rb)", "(a\\x0ab)", 5},
      {"(a\nb)", "(a\\x0ab)", 5},
      {"(a\\\r\nb)", "(ab)", 7},
      {"(a\\\nb)", "(ab)", 6},
      {"(a\\\rb)", "(ab)", 6},
      {"(abc", "error: syntax error at byte 4: unterminated string", 4},
      {"(abc\\", "error: syntax error at byte 5: unterminated string", 5},
      {"((a)", "error: syntax error at byte 4: unterminated string", 4},
      {"<48 65 6C 6C 6F>", "<Hello>", 16},
      {"<48656c6C6f>", "<Hello>", 12},
      {"<4>", "<@>", 3},
      {"<>", "<>", 2},
      {"<4G>", "error: syntax error at byte 3: invalid hex digit", 3},
      {"<41", "error: syntax error at byte 3: unterminated hex string", 3},
      {"/A#20B", "/A B", 6},
      {"/A#2", "/A#2", 4},
      {"/#", "/#", 2},
      {"/#4g", "/#4g", 4},
      {"/A/B", "/A", 2},
      {"/ x", "/", 1},
      {"/Name\xE9", "/Name\\xe9", 6},
      {"true", "true", 4},
      {"false", "false", 5},
      {"null", "null", 4},
      {"nullx", "error: syntax error at byte 0: unexpected keyword nullx", 5},
      {"R", "error: syntax error at byte 0: unexpected keyword R", 1},
      {"abc\xFF", "error: syntax error at byte 0: unexpected keyword abc\xEF\xBF\xBD", 4},
      {")", "error: syntax error at byte 0: unexpected byte 0x29", 1},
      {" {", "error: syntax error at byte 1: unexpected byte 0x7b", 2},
      {"}", "error: syntax error at byte 0: unexpected byte 0x7d", 1},
      {">", "error: syntax error at byte 0: unexpected byte 0x3e", 1},
      {"]", "error: syntax error at byte 0: unexpected byte 0x5d", 1},
      {"", "error: syntax error at byte 0: unexpected end of data", 0},
      {"  %comment only", "error: syntax error at byte 15: unexpected end of data", 15},
      {"%c\r5", "i5", 4},
  };
  for (const auto& c : cases) {
    std::uint64_t pos = 0;
    EXPECT_EQ(parse_text(c.input, &pos), c.expected) << escaped(c.input);
    EXPECT_EQ(pos, c.pos) << escaped(c.input);
  }
}

// Arrays fail on a bad element, while dictionaries are lenient where a key is expected: "<< 5 /A 1
// >>" drops the 5. A bad value still fails the whole dictionary, as "<< /A ) >>" shows.
TEST(ParseObject, ArraysAndDictionaries) {
  // A repeated key takes the last value but keeps its first place: /A 1 /B 2 /A 3 gives <</A i3 /B
  // i2>>. A key directly before ">>" gets null. In "<< /A /B /C >>" the name /B is the value of
  // /A, which leaves /C without one. A lone "/" is a key with an empty name.
  const std::vector<ObjectCase> cases = {
      {"[1 2 3]", "[i1 i2 i3]", 7},
      {"[1 0 R 2]", "[1 0 R i2]", 9},
      {"[]", "[]", 2},
      {"[/A(b)<63>[true]]", "[/A (b) <c> [true]]", 17},
      {"[1 2", "error: syntax error at byte 4: unterminated array", 4},
      {"[1 ) 2]", "error: syntax error at byte 3: unexpected byte 0x29", 4},
      {"[1 bad 2]", "error: syntax error at byte 3: unexpected keyword bad", 6},
      {"<< /A >>", "<</A null>>", 8},
      {"<</A>>", "<</A null>>", 6},
      {"<< /A 1 /A 2 >>", "<</A i2>>", 15},
      {"<< /A 1 /B 2 /A 3 >>", "<</A i3 /B i2>>", 20},
      {"<< 5 /A 1 >>", "<</A i1>>", 12},
      {"<< /A /B 7 >>", "<</A /B>>", 13},
      {"<< /A /B /C >>", "<</A /B /C null>>", 14},
      {"<< /A 1 > /B 2 >>", "<</A i1 /B i2>>", 17},
      {"<< /A 1 ) /B 2 >>", "<</A i1 /B i2>>", 17},
      {"<< (junk /A 1 >>", "error: syntax error at byte 16: unterminated dictionary", 16},
      {"<< /A ) >>", "error: syntax error at byte 6: unexpected byte 0x29", 7},
      {"<< /A 1", "error: syntax error at byte 7: unterminated dictionary", 7},
      {"<< /A", "error: syntax error at byte 5: unexpected end of data", 5},
      {"<< /A#20B 1 /%c\n 2 >>", "<</A B i1 / i2>>", 21},
      {"<< /K [1 2] /D << /X (y) >> >>", "<</K [i1 i2] /D <</X (y)>>>>", 30},
      {"[[1 2] [3 [4 5]] << /A [6] >> 7]", "[[i1 i2] [i3 [i4 i5]] <</A [i6]>> i7]", 32},
      {"[[1 [2 3] [4]] [[5] 6]]", "[[i1 [i2 i3] [i4]] [[i5] i6]]", 23},
  };
  // The same read with the arrays gathering their items in one room kept
  // from case to case, failed ones among them.
  std::vector<CosArray> room;
  for (const auto& c : cases) {
    std::uint64_t pos = 0;
    EXPECT_EQ(parse_text(c.input, &pos), c.expected) << escaped(c.input);
    EXPECT_EQ(pos, c.pos) << escaped(c.input);
    std::uint64_t room_pos = 0;
    // Run after the plain parse of the same input, with the same expected text and position. Items
    // left in the room by an earlier failed row must not show up in this result.
    EXPECT_EQ(parse_text(c.input, &room_pos, &room), c.expected)
        << "in a room: " << escaped(c.input);
    EXPECT_EQ(room_pos, c.pos) << "in a room: " << escaped(c.input);
  }
}

// Joins n copies of s; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The outermost object is at depth 0 and each container adds one, so 128 is the deepest level that
// still reads. In the "<< /A [" case each seven-byte round adds two levels: 64 rounds take 448
// bytes and reach depth 128, the next dictionary reads "<< /A " up to byte 454, and its value at
// depth 129 is refused there.
TEST(ParseObject, NestingLimit) {
  // 128 dictionaries read, 129 fail.
  const std::string deep128 = repeat("<< /A ", 128) + "1" + repeat(" >>", 128);
  // Comparing just the first six characters is enough to show a nested dictionary instead of an
  // error text.
  EXPECT_EQ(parse_text(deep128).substr(0, 6), "<</A <");
  const std::string deep129 = repeat("<< /A ", 129) + "1" + repeat(" >>", 129);
  // "<< /A " is six bytes, so the error lies at 129 * 6 = 774, just where the value of the 129th
  // dictionary would start.
  EXPECT_EQ(parse_text(deep129), fmt::format("error: syntax error at byte {}: nesting too deep",
                                             129 * 6));

  // An array at depth 128 skips its bytes one at a time and comes out empty.
  const std::string arrays = repeat("[", 129) + "1 (x) /N" + repeat("]", 129);
  // The 129th array sits at depth 128, so its elements would be at 129. Their reads fail without
  // consuming anything, and the array steps over "1 (x) /N" byte by byte until its "]".
  EXPECT_EQ(parse_text(arrays), repeat("[", 129) + repeat("]", 129));
  std::vector<CosArray> room;
  EXPECT_EQ(parse_text(repeat("[", 200000), nullptr, &room),
            "error: syntax error at byte 200000: unterminated array");
  // Uses the room again straight after the failed read of 200000 brackets, so anything that read
  // left behind must not change this result.
  EXPECT_EQ(parse_text(arrays, nullptr, &room), repeat("[", 129) + repeat("]", 129));
  // At depth 128 the first "]" closes the innermost array.
  EXPECT_EQ(parse_text(repeat("[", 131) + repeat("]", 131)),
            repeat("[", 129) + repeat("]", 129));

  // Very deep input neither recurses without bound nor fails to end.
  EXPECT_EQ(parse_text(repeat("[", 200000)), "error: syntax error at byte 200000: unterminated array");
  EXPECT_EQ(parse_text(repeat("<<", 100000)),
            "error: syntax error at byte 200000: unterminated dictionary");
  // Dictionaries opened where keys belong are read and thrown away; past
  // the limit their bytes are stepped over one at a time, and the closing
  // runs end them, the outermost at its own ">>".
  {
    std::uint64_t pos = 0;
    EXPECT_EQ(parse_text(repeat("<<", 200) + repeat(">>", 200), &pos), "<<>>");
    // The 200 openings take 400 bytes. Depths 0 to 128 make 129 open dictionaries, each closed by
    // one two-byte ">>", so reading ends at 400 + 258 = 658 and the other 71 closings stay unread.
    EXPECT_EQ(pos, 400u + 2 * 129);
  }
  // A dictionary whose value is nested too deeply fails, and so does every
  // array around it, since the failed read consumed input.
  EXPECT_EQ(parse_text(repeat("<< /A [", 100000)),
            "error: syntax error at byte 454: nesting too deep");

  // A depth above the limit fails at once, consuming and counting nothing.
  CosLexer lexer(span_of(" 1"));
  // The second argument is the depth at which the read starts. Passing one past the limit makes
  // the depth test the first thing to fail, so not even the leading space is skipped.
  const auto result = parse_object(lexer, max_parse_depth + 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "syntax error at byte 0: nesting too deep");
  EXPECT_EQ(lexer.pos, 0u);
  EXPECT_EQ(lexer.objects, 0u);
}

// The counter lives in the lexer and counts containers as well as their contents. Setting it close
// to the limit beforehand exercises the limit with a few bytes of input.
TEST(ParseObject, ObjectCountLimit) {
  {
    CosLexer lexer(span_of("[1 2 3]"));
    lexer.objects = max_parse_objects - 3;  // the array and two elements fit
    const auto result = parse_object(lexer);
    ASSERT_FALSE(result);
    // The array, 1 and 2 use up the three places left, so the error points at the 3, which is byte
    // 5.
    EXPECT_EQ(result.error().text(), "syntax error at byte 5: object too large");
  }
  {
    // Junk in a dictionary's key position counts too.
    CosLexer lexer(span_of("<< 1 2 /A 3 >>"));
    // Two places are left: the dictionary takes one and the stray 1 the other, so the stray 2 at
    // byte 5 is refused. Without counting such junk, a dictionary could hold an unlimited amount
    // of it.
    lexer.objects = max_parse_objects - 2;
    const auto result = parse_object(lexer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "syntax error at byte 5: object too large");
  }
  {
    CosLexer lexer(span_of("5"));
    // The largest value the counter can hold: adding one would wrap it to 0 and the limit would no
    // longer apply. The parse has to fail with the counter unchanged.
    lexer.objects = std::numeric_limits<std::uint64_t>::max();
    const auto result = parse_object(lexer);
    ASSERT_FALSE(result);
    EXPECT_EQ(lexer.objects, std::numeric_limits<std::uint64_t>::max());
  }
}

TEST(Lexer, KeywordsRunsAndComments) {
  CosLexer lexer(span_of("  %c1\n%c2\r obj endobj stream/x"));
  // The text here is "obj", and the j after "ob" is a regular byte, so the shorter keyword doesn't
  // match. A failed match still skips leading white space and comments, but consumes nothing of
  // the word itself, which is why the next call can find "obj".
  EXPECT_FALSE(lex_keyword(lexer, "ob"));
  EXPECT_EQ(lexer.pos, 11u);  // left after the skipped white space
  EXPECT_TRUE(lex_keyword(lexer, "obj"));
  EXPECT_FALSE(lex_keyword(lexer, "endobjx"));
  EXPECT_TRUE(lex_keyword(lexer, "endobj"));
  // Without a predicate this takes regular bytes. It doesn't skip white space first, so at the
  // space after "endobj" the run is empty until the explicit skip below.
  const auto run = lex_take_while(lexer);
  EXPECT_TRUE(run.empty());
  skip_whitespace_and_comments(lexer);
  const auto word = lex_take_while(lexer);
  EXPECT_EQ(std::string(word.begin(), word.end()), "stream");
  EXPECT_FALSE(lex_keyword(lexer, "x"));
  // The "/" at byte 28 ended the word before it and now blocks the match for "x", leaving the
  // lexer where it was.
  EXPECT_EQ(lexer.pos, 28u);

  CosLexer end(span_of("obj"));
  EXPECT_TRUE(lex_keyword(end, "obj"));
  EXPECT_TRUE(end.at_end());
  EXPECT_FALSE(lex_keyword(end, "obj"));

  CosLexer past(span_of("abc"), 10);
  // A start position past the data is pulled back to its size when the lexer is built: 10 becomes
  // 3 for three bytes.
  EXPECT_EQ(past.pos, 3u);
  // A position set past the data by hand reads as the end of the data.
  past.pos = 50;
  EXPECT_TRUE(lex_take_while(past).empty());
  past.pos = 50;
  EXPECT_FALSE(lex_keyword(past, "abc"));
  past.pos = 50;
  const auto at_end = parse_object(past);
  ASSERT_FALSE(at_end);
  // The error gives byte 3, the size of the data, not the 50 that was set by hand.
  EXPECT_EQ(at_end.error().text(), "syntax error at byte 3: unexpected end of data");

  // Goes through all 256 byte values, so the two tables can't disagree on any of them. The six
  // white-space bytes are NUL, tab, LF, form feed, CR and space; vertical tab (11) is not among
  // them and counts as regular. A regular byte is one in neither group.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const bool white = b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
    const bool delimiter = std::string_view("()<>[]{}/%").find(static_cast<char>(b)) !=
                               std::string_view::npos && b != 0;
    EXPECT_EQ(is_pdf_whitespace(byte), white) << b;
    EXPECT_EQ(is_pdf_delimiter(byte), delimiter) << b;
    EXPECT_EQ(is_pdf_regular(byte), !white && !delimiter) << b;
  }
}

// --- Indirect objects ----------------------------------------------------------

std::string parse_indirect_text(std::string_view text, std::uint64_t offset = 0,
                                const LengthResolver& resolver = {},
                                std::uint64_t body_end = std::numeric_limits<std::uint64_t>::max()) {
  // The two null pointers mean no shared source buffer and no prepared "endstream" list. The
  // default body_end is the largest 64-bit value, so by default it bounds nothing.
  const auto result = parse_indirect_object(span_of(text), nullptr, offset, resolver, nullptr, body_end);
  if (!result) return "error: " + result.error().text();
  return result->id.text() + " " + describe(result->object);
}

// Has no position, unlike the rows for direct objects: the call takes a span and an offset, not a
// lexer whose position could be read afterwards.
struct IndirectCase {
  std::string input;
  std::string expected;
};

// Header numbers follow other rules than references: 4294967296 is held at 4294967295 and
// generation 65536 at 65535, while a number too big for 64 bits is no header at all. A body that
// can't be read becomes null if "endobj" follows it and is an error otherwise. A missing "endobj"
// after a good body is accepted, and "stream" starts data only after a dictionary and as a whole
// word.
TEST(ParseIndirectObject, HeadersAndBodies) {
  const std::vector<IndirectCase> cases = {
      {"1 0 obj 5 endobj", "1 0 R i5"},
      {"%PDF-1.4\n%\xE2\xE3\n1 0 obj\n<< /A 1 >>\nendobj", "1 0 R <</A i1>>"},
      {"+1 +0 obj 5", "1 0 R i5"},
      {"4294967296 65536 obj 1", "4294967295 65535 R i1"},
      {"99999999999999999999 0 obj 1", "error: syntax error at byte 0: expected object header"},
      {"x 0 obj 1", "error: syntax error at byte 0: expected object header"},
      {"1 obj 1", "error: syntax error at byte 0: expected object header"},
      {"++1 0 obj 1", "error: syntax error at byte 0: expected object header"},
      {"- 0 obj 1", "error: syntax error at byte 0: expected object header"},
      {"", "error: syntax error at byte 0: expected object header"},
      {"1 0 ob 5", "error: syntax error at byte 4: expected 'obj'"},
      {"1 0 objx 5", "error: syntax error at byte 4: expected 'obj'"},
      {"1 0  obj", "error: syntax error at byte 8: unexpected end of data"},
      {"1 0 obj bad endobj", "1 0 R null"},
      {"1 0 obj ) endobj", "1 0 R null"},
      {"1 0 obj endobj", "error: syntax error at byte 8: unexpected keyword endobj"},
      {"1 0 obj bad", "error: syntax error at byte 8: unexpected keyword bad"},
      {"1 0 obj 5 0 R", "1 0 R 5 0 R"},
      {"1 0 obj <</A 1>> 2 0 obj", "1 0 R <</A i1>>"},
      {"1 0 obj [1 2] stream\nabc\nendstream", "1 0 R [i1 i2]"},
      {"1 0 obj <</A 1>> streamx", "1 0 R <</A i1>>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_indirect_text(c.input), c.expected) << escaped(c.input);
  }
  // An offset past the data reads from the end and reports the offset given.
  EXPECT_EQ(parse_indirect_text("1 0 obj 5", 100),
            "error: syntax error at byte 100: expected object header");
  // The offset is where reading starts, so the five bytes of "junk " before it play no part.
  EXPECT_EQ(parse_indirect_text("junk 2 0 obj (x)", 5), "2 0 R (x)");
}

TEST(ParseIndirectObject, StreamLengths) {
  // Stands in for looking up an indirect /Length: object 5 gives a plausible 3, 6 a negative
  // length, 7 one far beyond the data, and the others nothing. The last three outcomes must lead
  // to the search for "endstream", just as a bad direct length does.
  const LengthResolver resolve = [](std::uint32_t number, std::uint16_t) -> std::optional<std::int64_t> {
    if (number == 5) return 3;
    if (number == 6) return -1;
    if (number == 7) return 1000;
    return std::nullopt;
  };
  // /Length in the result is the length actually used: the row declaring 10 for twelve bytes reads
  // back as i12, and a reference is replaced by an integer. "endobj" after the declared length
  // confirms it if an object header, xref, trailer or startxref follows. With "endobj junk" it
  // doesn't, so the data runs on to "endstream": 3 + 1 + 6 + 1 + 4 = 15 bytes. Errors point at the
  // first data byte, such as 21 after "1 0 obj << >> stream" and its LF.
  const std::vector<IndirectCase> cases = {
      {"1 0 obj << /Length 3 >> stream\nabc\nendstream endobj",
       "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\r\nabc\r\nendstream",
       "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\rabcendstream", "1 0 R stream<</Length i3>>{abc}"},
      // Too short: the data runs on to "endstream", less the CR LF before it.
      {"1 0 obj << /Length 10 >> stream\r\nabcdefghijkl\r\nendstream",
       "1 0 R stream<</Length i12>>{abcdefghijkl}"},
      // Too long, negative, missing or not a number: found by the search.
      {"1 0 obj << /Length 100 >> stream\nabc\nendstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length -2 >> stream\nabc\nendstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << >> stream\nabc\nendstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3.0 >> stream\nabcd\nendstream", "1 0 R stream<</Length i4>>{abcd}"},
      // Only one LF and one CR before "endstream" are stepped back over.
      {"1 0 obj << >> stream\nabc\n\nendstream", "1 0 R stream<</Length i4>>{abc\\x0a}"},
      {"1 0 obj << >> stream\nabc\r\rendstream", "1 0 R stream<</Length i4>>{abc\\x0d}"},
      {"1 0 obj << >> stream\nabc\n\rendstream", "1 0 R stream<</Length i4>>{abc\\x0a}"},
      {"1 0 obj << >> stream\nendstream", "1 0 R stream<</Length i0>>{}"},
      // "endstream" must end at a non-regular byte.
      {"1 0 obj << >> stream\nab endstreamX cd\nendstream", "1 0 R stream<</Length i16>>{ab endstreamX cd}"},
      // Indirect lengths go through the resolver.
      {"1 0 obj << /Length 5 0 R >> stream\nabcdef\nendstream", "1 0 R stream<</Length i6>>{abcdef}"},
      {"1 0 obj << /Length 5 0 R >> stream\nabc\nendstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 6 0 R >> stream\nabcd\nendstream", "1 0 R stream<</Length i4>>{abcd}"},
      {"1 0 obj << /Length 7 0 R >> stream\nabcd\nendstream", "1 0 R stream<</Length i4>>{abcd}"},
      {"1 0 obj << /Length 9 0 R >> stream\nabc", "error: syntax error at byte 35: stream without endstream"},
      {"1 0 obj << >> stream\nabc", "error: syntax error at byte 21: stream without endstream"},
      // A declared length in range stands when no "endstream" follows at all.
      {"1 0 obj << /Length 2 >> stream\nabc hello", "1 0 R stream<</Length i2>>{ab}"},
      // End tests after the declared length.
      {"1 0 obj << /Length 3 >> stream\nabc", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc  %c\n", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc endobj", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc endstrea endobj", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj\n2 0 obj 5 endobj endstream",
       "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj xref endstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj trailer endstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj startxref endstream", "1 0 R stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj junk\nendstream",
       "1 0 R stream<</Length i15>>{abc\\x0aendobj junk}"},
      {"1 0 obj << /Length 3 >> stream\nabc\nendobj 2 x obj\nendstream",
       "1 0 R stream<</Length i18>>{abc\\x0aendobj 2 x obj}"},
      {"1 0 obj << /Length 3 >> stream\nabc xref\nendstream", "1 0 R stream<</Length i8>>{abc xref}"},
      // Where the data starts after "stream".
      {"1 0 obj << /Length 2 >> stream  \nxyendstream", "1 0 R stream<</Length i2>>{xy}"},
      {"1 0 obj << /Length 2 >> stream x\nendstream", "1 0 R stream<</Length i2>>{ x}"},
      {"1 0 obj << /Length 2 >> stream\t\r\nxy\nendstream", "1 0 R stream<</Length i2>>{xy}"},
      {"1 0 obj << /Length 2 >> stream\n\nxy\nendstream", "1 0 R stream<</Length i3>>{\\x0axy}"},
      {"1 0 obj << /Length 2 >> streamxy\nendstream", "1 0 R <</Length i2>>"},
      {"1 0 obj << /Length 2 >> %c\n stream\nxy\nendstream", "1 0 R stream<</Length i2>>{xy}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_indirect_text(c.input, 0, resolve), c.expected) << escaped(c.input);
  }
}

TEST(ParseIndirectObject, StreamDataIsAViewIntoTheSource) {
  const std::string text = "1 0 obj << /Length 3 /Filter /X >> stream\nabc\nendstream";
  const SharedBuffer source = std::make_shared<const ByteBuffer>(text.begin(), text.end());
  // Computed once over the whole buffer and passed by pointer, so that parses of several objects
  // in the same source can share it.
  const EndstreamOffsets ends = endstream_offsets(*source);
  const auto result = parse_indirect_object(*source, &source, 0, {}, &ends);
  ASSERT_TRUE(result);
  const auto* stream = result->object.as_stream();
  ASSERT_NE(stream, nullptr);
  // Compares the pointers, not the bytes: the stream must hold the very buffer that was passed in.
  EXPECT_EQ(stream->data.buffer(), source);
  // The text up to and including the LF after "stream" is 42 bytes long, so the three data bytes
  // take the range 42 to 45, with the end not included.
  EXPECT_EQ(stream->data.start(), 42u);
  EXPECT_EQ(stream->data.end(), 45u);
  EXPECT_EQ(describe(result->object), "stream<</Length i3 /Filter /X>>{abc}");

  // Without a source buffer the bytes are copied.
  const auto copied = parse_indirect_object(*source, nullptr, 0, {}, nullptr);
  ASSERT_TRUE(copied);
  EXPECT_NE(copied->object.as_stream()->data.buffer(), source);
  // The two streams sit in different buffers and still compare equal, so equality goes by content.
  EXPECT_TRUE(object_eq(copied->object, result->object));
}

TEST(ParseIndirectObject, SearchUsesTheEndstreamIndex) {
  const std::string text = "1 0 obj << >> stream\nabcdef\nendstream";
  const SharedBuffer source = std::make_shared<const ByteBuffer>(text.begin(), text.end());
  // The listed offsets are taken as they are.
  const EndstreamOffsets fake{{3, 24}};
  auto result = parse_indirect_object(*source, &source, 0, {}, &fake);
  ASSERT_TRUE(result);
  EXPECT_EQ(describe(result->object), "stream<</Length i3>>{abc}");
  // An offset beyond the buffer is refused, not read.
  const EndstreamOffsets past{{5000}};
  result = parse_indirect_object(*source, &source, 0, {}, &past);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "syntax error at byte 21: stream data past the end of the file");
  // Repeated without a source buffer, since the bytes are then copied instead of viewed and the
  // bound has to hold on that path too.
  result = parse_indirect_object(*source, nullptr, 0, {}, &past);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "syntax error at byte 21: stream data past the end of the file");
  // An empty list finds nothing.
  const EndstreamOffsets none;
  // A list that is given but empty is the final word: the real "endstream" in the text is not
  // searched for. Passing a null pointer instead does allow a search.
  result = parse_indirect_object(*source, &source, 0, {}, &none);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "syntax error at byte 21: stream without endstream");
}

// A list found on first need is looked for only when a declared length
// fails.
TEST(ParseIndirectObject, EndstreamListFoundOnlyWhenALengthFails) {
  // finds is how often the callback below has to run for the text: none if the declared length
  // holds or no stream follows, once if the length is too long or missing.
  struct Case {
    const char* text;
    int finds;
    const char* object;
  };
  const Case cases[] = {
      {"1 0 obj << /Length 3 >> stream\nabc\nendstream", 0, "stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 99 >> stream\nabc\nendstream", 1, "stream<</Length i3>>{abc}"},
      {"1 0 obj << >> stream\nabc\nendstream", 1, "stream<</Length i3>>{abc}"},
      {"1 0 obj << /Length 3 >> endobj", 0, "<</Length i3>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const SharedBuffer source = std::make_shared<const ByteBuffer>(text.begin(), text.end());
    int finds = 0;
    std::vector<std::uint64_t> found;
    EndstreamOffsets lazy;
    // The callback returns a reference, so the offsets go into a vector declared outside it. A
    // vector local to the callback would be gone by the time the parser read it.
    lazy.find = [&]() -> const std::vector<std::uint64_t>& {
      ++finds;
      found = endstream_offsets(*source).offsets;
      return found;
    };
    const auto result = parse_indirect_object(*source, &source, 0, {}, &lazy);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(describe(result->object), c.object);
    // Compared exactly, so both a needless search and a second run of the same search fail the
    // test.
    EXPECT_EQ(finds, c.finds);
  }
}

TEST(EndstreamOffsets, ListsEveryKeywordThatEndsAtADelimiter) {
  const std::string text = "endstream endstreamx xendstream)endstream/endstreamendstream";
  const auto offsets = endstream_offsets(span_of(text)).offsets;
  // What follows the word decides, not what precedes it: "xendstream)" counts, at 22, and
  // "endstreamx" doesn't. In "endstreamendstream" the first word, at 42, is followed by a regular
  // byte and is left out; the second, at 51, ends with the data and is listed.
  const std::vector<std::uint64_t> expected = {0, 22, 32, 51};
  EXPECT_EQ(offsets, expected);
  EXPECT_TRUE(endstream_offsets(span_of("")).offsets.empty());
  EXPECT_TRUE(endstream_offsets(span_of("endstrea")).offsets.empty());
}

// body_end is normally where the next object begins. It keeps a broken object from swallowing its
// neighbours, but must not cut stream data, which may itself contain text that looks like an
// object header.
TEST(ParseIndirectObject, BodyEndBoundsTheObjectNotTheStreamData) {
  // A failing parse stops at the next object header instead of running on.
  const std::string broken = "1 0 obj << /A (open\n2 0 obj << /B 2 >> endobj\n";
  const auto next = broken.find("2 0 obj");
  // The string opened at "(open" has no closing bracket, so the parse runs to the limit. The error
  // is at byte 20, where "2 0 obj" starts; without a limit it is at the end of the text.
  EXPECT_EQ(parse_indirect_text(broken, 0, {}, next),
            fmt::format("error: syntax error at byte {}: unterminated string", next));
  EXPECT_EQ(parse_indirect_text(broken),
            fmt::format("error: syntax error at byte {}: unterminated string", broken.size()));
  // An object that ends before body_end reads as without it.
  const std::string fine = "1 0 obj << /A 1 >> endobj 2 0 obj 7 endobj";
  EXPECT_EQ(parse_indirect_text(fine, 0, {}, fine.find("2 0 obj")), "1 0 R <</A i1>>");
  // A header beyond body_end is not read.
  EXPECT_EQ(parse_indirect_text(fine, fine.find("2 0 obj"), {}, 10),
            fmt::format("error: syntax error at byte {}: expected object header", fine.find("2 0 obj")));

  // Stream data whose declared length reaches past body_end stays whole.
  const std::string stream = "1 0 obj << /Length 24 >> stream\nxx\n2 0 obj (fake) endobj\n\nendstream\nendobj";
  // The data starts at byte 32 and the fake header at 35, so a body_end there falls three bytes
  // into the data. The declared 24 bytes are "xx", an LF and the 21 characters of the fake object.
  const auto fake = stream.find("2 0 obj");
  EXPECT_EQ(parse_indirect_text(stream, 0, {}, fake),
            "1 0 R stream<</Length i24>>{xx\\x0a2 0 obj (fake) endobj}");
  // And so does data delimited by the search.
  const std::string searched = "1 0 obj << >> stream\nxx\n2 0 obj (fake) endobj\nendstream\nendobj";
  EXPECT_EQ(parse_indirect_text(searched, 0, {}, searched.find("2 0 obj")),
            "1 0 R stream<</Length i24>>{xx\\x0a2 0 obj (fake) endobj}");
}

// --- Object stream headers -----------------------------------------------------

std::string header_text(const ObjectStreamIndex& index) {
  std::string out;
  for (const auto& entry : index.entries) {
    if (!out.empty()) out += " ";
    out += entry ? fmt::format("{}@{}", entry->first, entry->second) : "-";
  }
  return out;
}

// n and first become /N and /First; nullopt leaves the key out of the dictionary altogether, which
// is a different case from a zero or negative value.
struct HeaderCase {
  std::optional<std::int64_t> n;
  std::optional<std::int64_t> first;
  std::string data;
  std::string expected;
};

// Positions are /First plus the offset in the table, and a missing or negative /First counts as 0.
// With /First 10 and 15 bytes of data, offset 4 gives 14 and is kept, while 5 gives 15, the end of
// the data, and becomes "-". A number that is negative or over 32 bits also leaves "-", but a pair
// that isn't two integers stops the list. A large /N adds nothing beyond the pairs found.
TEST(ReadObjectStreamHeader, PairsAndTheirLimits) {
  const std::string body = "<< /A 1 >> (second) 42 [1 2 3] 5";
  const std::vector<HeaderCase> cases = {
      {3, 20, "10 0 11 5 -1 7      " + body, "10@20 11@25 -"},
      {2, 20, "10 0 11 5 -1 7      " + body, "10@20 11@25"},
      {9, 20, "10 0 11 5 -1 7      " + body, "10@20 11@25 -"},
      {std::nullopt, 20, "10 0 11 5", ""},
      {-4, 20, "10 0 11 5", ""},
      {2, std::nullopt, "10 0 11 5", "10@0 11@5"},
      {2, 0, "10 0 11 5", "10@0 11@5"},
      {2, -3, "10 0 11 5", "10@0 11@5"},
      // Offsets at or past the end of the data, and numbers out of range.
      {4, 10, "1 0 2 7 3 5 4 4", "1@10 - - 4@14"},
      {2, 1, "4294967295 0 4294967296 1 ", "4294967295@1 -"},
      // A pair that is not two Integers ends the list.
      {3, 1, "10 0 11 /X 12 3", "10@1"},
      {3, 1, "10 0 11 1.5 12 3", "10@1"},
      {3, 1, "10 0 11 0 R 12 3", "10@1"},
      {3, 1, "10 0 (x", "10@1"},
      {3, 1, "", ""},
  };
  for (const auto& c : cases) {
    CosDictionary dict;
    if (c.n) dict_set(dict, "N", CosObject::integer(*c.n));
    if (c.first) dict_set(dict, "First", CosObject::integer(*c.first));
    const auto data = std::make_shared<const ByteBuffer>(c.data.begin(), c.data.end());
    const auto index = read_object_stream_header(dict, data);
    EXPECT_EQ(header_text(index), c.expected) << c.data;
    // The same pointer, not an equal copy: the index holds on to the buffer its positions refer
    // to.
    EXPECT_EQ(index.data, data);
  }
}

// The members follow the table: a /First inside it places them wrong.
TEST(ReadObjectStreamHeader, AFirstInsideTheTableIsTold) {
  // The table "10 0 11 11" takes bytes 0 to 9 and so ends at 10. A /First of 10 touches the end
  // and is accepted, 11 is the true start of the members, and 8 points into the table and is
  // reported.
  const std::string data = "10 0 11 11 << /A 1 >> << /B 2 >>";
  const auto buffer = std::make_shared<const ByteBuffer>(data.begin(), data.end());
  for (const auto& [first, damage] : std::vector<std::pair<std::int64_t, std::string>>{
           {11, ""},
           {10, ""},
           {8,
            "its /First (8) falls inside its table of object numbers and offsets, which ends at "
            "byte 10"}}) {
    CosDictionary dict;
    dict_set(dict, "N", CosObject::integer(2));
    dict_set(dict, "First", CosObject::integer(first));
    // damage is a text for the reader and stays empty when /First lies at or after the end of the
    // table.
    EXPECT_EQ(read_object_stream_header(dict, buffer).damage, damage) << first;
  }
}

TEST(ReadObjectStreamHeader, NIsCappedAndNeedsNoData) {
  CosDictionary dict;
  dict_set(dict, "N", CosObject::integer(std::numeric_limits<std::int64_t>::max()));
  dict_set(dict, "First", CosObject::real(4.0));
  // Five pairs more than the cap, so it is the cap of 1000000 that ends the list and not the end
  // of the data. /N alone would ask for far more entries than could be stored.
  std::string data = repeat("1 0 ", 1000005);
  const auto buffer = std::make_shared<const ByteBuffer>(data.begin(), data.end());
  const auto index = read_object_stream_header(dict, buffer);
  EXPECT_EQ(index.entries.size(), 1000000u);
  // Without a buffer the result is empty, whatever /N says.
  EXPECT_TRUE(read_object_stream_header(dict, nullptr).entries.empty());
}

// --- Real files, checked against qpdf -----------------------------------------

// The standard output of a qpdf run, its messages left out.
std::string qpdf_output(const std::string& arguments) {
  // The arguments are pasted into one command line, so callers must quote file paths themselves.
  // Messages are dropped because the output is compared byte for byte with stream data, and a
  // warning mixed into it would look like a wrong stream.
  return base_testing::run_command("qpdf " + arguments, 60, base_testing::ErrorOutput::discarded)
      .output;
}

std::string read_file(const std::filesystem::path& path) { return base_testing::read_file_text(path); }

// Both maps are keyed by object number and sorted by it, so the loops over them visit objects in
// the same order on each run.
struct XrefView {
  std::map<std::uint32_t, std::uint64_t> offsets;                        // uncompressed
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> packed;  // stream, index
};

XrefView qpdf_xref(const std::string& path) {
  XrefView view;
  const std::string out = qpdf_output("--show-xref " + base_testing::shell_quote(path));
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long number = 0, generation = 0, stream = 0, index = 0;
    unsigned long long offset = 0;
    // sscanf returns how many values it stored. On a line such as "12/0: compressed; stream = 5,
    // index = 2" this format stops after two, so the second format gets its turn and stores
    // packed[12] = {5, 2}. Lines that fit neither are ignored.
    if (std::sscanf(line.c_str(), "%lu/%lu: uncompressed; offset = %llu", &number, &generation,
                    &offset) == 3) {
      // The map has no room for generations, so objects with a generation other than 0 are left
      // out instead of overwriting an entry with the same number.
      if (generation == 0) view.offsets[static_cast<std::uint32_t>(number)] = offset;
    } else if (std::sscanf(line.c_str(), "%lu/%lu: compressed; stream = %lu, index = %lu",
                           &number, &generation, &stream, &index) == 4) {
      view.packed[static_cast<std::uint32_t>(number)] = {static_cast<std::uint32_t>(stream),
                                                         static_cast<std::uint32_t>(index)};
    }
  }
  return view;
}

// Every object at a cross-reference offset that qpdf lists reads with its
// number, stream data matches qpdf's raw data and object stream headers
// list the objects where qpdf finds them.
TEST(ParserOnRealFiles, AgreesWithQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const std::filesystem::path corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";
  const std::vector<std::string> files = {
      "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
      "pypdf/007-imagemagick-images/imagemagick-images.pdf",
      "pypdf/013-reportlab-overlay/reportlab-overlay.pdf",
      "pypdf/022-pdfkit/pdfkit.pdf",
  };
  // These totals show at the end that comparisons really took place; without them the test would
  // pass even if no stream or object stream had been met.
  int streams_checked = 0;
  int headers_checked = 0;
  for (const auto& name : files) {
    const std::string path = (corpus / name).string();
    const std::string text = read_file(path);
    const SharedBuffer source = std::make_shared<const ByteBuffer>(text.begin(), text.end());
    const EndstreamOffsets ends = endstream_offsets(*source);
    const XrefView xref = qpdf_xref(path);
    // With no offsets the loop below would run zero times and the file would seem to agree.
    ASSERT_FALSE(xref.offsets.empty()) << name;

    // Indirect lengths are read through the cross-reference offsets.
    const LengthResolver resolve = [&](std::uint32_t number, std::uint16_t) -> std::optional<std::int64_t> {
      // A length object that qpdf lists as compressed isn't in this map. The resolver then returns
      // nothing and the parser falls back on the "endstream" offsets.
      const auto it = xref.offsets.find(number);
      if (it == xref.offsets.end()) return std::nullopt;
      // Passes an empty resolver, so reading a length can't ask for another length and lookups end
      // after one step.
      const auto parsed = parse_indirect_object(*source, &source, it->second, {}, &ends);
      if (!parsed || !parsed->object.as_integer()) return std::nullopt;
      return *parsed->object.as_integer();
    };
    int in_file = 0;
    for (const auto& [number, offset] : xref.offsets) {
      const auto parsed = parse_indirect_object(*source, &source, offset, resolve, &ends);
      ASSERT_TRUE(parsed) << name << " object " << number << ": " << parsed.error().text();
      EXPECT_EQ(parsed->id.number, number) << name;
      const auto* stream = parsed->object.as_stream();
      // Objects after the fourth stream in a file are still parsed and have their numbers checked
      // above; just the comparison with qpdf is skipped. That comparison starts qpdf once per
      // stream, and twice for an object stream.
      if (!stream || in_file >= 4) continue;
      ++in_file;
      // Asks for the bytes as they are stored, before any filter, which is what the parser hands
      // out. The exact comparison below therefore checks both where the data starts and where it
      // ends.
      const std::string raw = qpdf_output(fmt::format(
          "--show-object={} --raw-stream-data {}", number, base_testing::shell_quote(path)));
      const auto bytes = stream->data.bytes();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), raw) << name << " object " << number;
      ++streams_checked;
      if (stream->dict.get("Type") && stream->dict.get("Type")->is_name("ObjStm")) {
        // The table of numbers and offsets can be read only from the decoded data, so qpdf undoes
        // the filters here, while the dictionary comes from this parser.
        const std::string decoded = qpdf_output(fmt::format(
            "--show-object={} --filtered-stream-data {}", number, base_testing::shell_quote(path)));
        const auto index = read_object_stream_header(
            stream->dict, std::make_shared<const ByteBuffer>(decoded.begin(), decoded.end()));
        for (const auto& [packed_number, where] : xref.packed) {
          // The map covers the whole file; objects packed into other streams are passed over.
          if (where.first != number) continue;
          // Stops the test before the index is used, as reading past the end of the entries would
          // be undefined behaviour.
          ASSERT_LT(where.second, index.entries.size()) << name;
          ASSERT_TRUE(index.entries[where.second].has_value()) << name;
          EXPECT_EQ(index.entries[where.second]->first, packed_number) << name;
          // Starts directly at the object's position in the decoded data, which has no "obj"
          // header there. The check below asks just that some object can be read, not which one.
          CosLexer lexer(std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()),
                         index.entries[where.second]->second);
          EXPECT_TRUE(parse_object(lexer)) << name << " object " << packed_number;
          ++headers_checked;
        }
      }
    }
  }
  // At most four streams per file are compared, so more than five means that at least two files
  // contributed.
  EXPECT_GT(streams_checked, 5);
  EXPECT_GT(headers_checked, 0);
}

}  // namespace
}  // namespace varnosta::pdf
