/*
 * Feeds short texts to the syntax readers and checks what comes back, where the reader stops and,
 * for names and strings, whether the result borrows its bytes. Most tests are tables: a local
 * struct pairs an input with the expected outcome, and a loop gives every row a fresh
 * SyntaxReader, since reading moves its position. Presence is asserted before a value is looked
 * at, so the dereference that follows is valid, and a mismatch there ends the whole test. The
 * EXPECT checks let the remaining rows run, with the input or row name in the failure message.
 */
#include "tovrin-syntax/object_reader.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <tuple>

namespace tovrin::syntax {
namespace {

using testing::view;

struct NumberCase {
  std::string_view input;
  bool present;
  bool integer;
  // Holds the expected value of integers too, which are converted to double before comparing.
  // 9223372036854775807 rounds to 2^63 in that conversion, so the integer flag is what tells it
  // from 9223372036854775808, which no longer fits and comes back as a real.
  double value;
  std::size_t end;  // the position after the read
};

TEST(SyntaxNumbers, ParseRules) {
  // Signs in front collapse with any minus winning, so "+-5" is -5. A later minus ends the value
  // but is still consumed: "5-3" gives 5 and stops at 3. A lone "-" or "." counts as zero, while a
  // lone "+" is refused.
  const NumberCase cases[] = {
      {"--5", true, true, -5, 3},
      {"+-5", true, true, -5, 3},
      {"++5", true, true, 5, 3},
      {"+", false, false, 0, 0},
      {"+ 1", false, false, 0, 0},
      {"-", true, true, 0, 1},
      {".", true, true, 0, 1},
      {"-.", true, true, 0, 2},
      {"-abc", true, true, 0, 1},
      {"5-3", true, true, 5, 3},
      {"0.5-", true, false, 0.5, 4},
      {"5.", true, false, 5, 2},
      {".5", true, false, 0.5, 2},
      {"1e5", false, false, 0, 0},
      {"1.2.3", false, false, 0, 0},
      {"12abc", false, false, 0, 0},
      {"12/x", true, true, 12, 2},
      {"9223372036854775807", true, true, 9223372036854775807.0, 19},
      {"9223372036854775808", true, false, 9.223372036854775808e18, 19},
      {"-9223372036854775808", true, true, -9223372036854775808.0, 20},
      {"123.456", true, false, 123.456, 7},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader r(view(c.input));
    auto n = syntax_parse_number(r);
    ASSERT_EQ(n.has_value(), c.present);
    // Checked before absent results are passed over, because a refused number must also leave the
    // reader where it started: "12abc" ends at 0, not 2.
    EXPECT_EQ(r.position, c.end);
    if (!n) continue;
    ASSERT_EQ(n->is_integer(), c.integer);
    if (c.integer) {
      EXPECT_EQ(static_cast<double>(n->integer()), c.value);
    } else {
      EXPECT_DOUBLE_EQ(n->real(), c.value);
    }
  }
  // 400 nines are beyond the range of double; the result must be clamped to the largest finite
  // value instead of becoming infinity.
  const std::string huge(400, '9');
  SyntaxReader r(view(huge));
  auto n = syntax_parse_number(r);
  ASSERT_TRUE(n && !n->is_integer());
  EXPECT_EQ(n->real(), DBL_MAX);
}

TEST(SyntaxWhiteSpace, SkipsRunsAndComments) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t start;
    bool comments;         // syntax_skip_whitespace_and_comments, else syntax_skip_whitespace
    std::size_t end;
    // Set when the skip runs out of input rather than stopping at a byte, including when it starts
    // at the end, as with "ab" from position 2.
    bool hit_end;
  };
  // 37 is four groups of eight plus five, so a run ends partway through a group; starting at 5
  // leaves exactly 32. In mixed_run the end is 6 + 37 + 10 + 1 = 54, the last one being a zero
  // byte, which counts as white space.
  const std::string spaces(37, ' ');
  const Case cases[] = {
      {"none", "x", 0, false, 0, false},
      {"short_run", "  \t\nx", 0, false, 4, false},
      {"long_run", spaces + "x", 0, false, 37, false},
      {"long_run_from_inside", spaces + "x", 5, false, 37, false},
      {"mixed_run", " \n \r\f\t" + spaces + "\n\n\n\n\n\n\n\n\n " + std::string(1, '\0') + "x", 0, false,
       54, false},
      {"run_to_the_end", spaces, 0, false, 37, true},
      {"run_of_eight_to_the_end", std::string(16, '\n'), 0, false, 16, true},
      {"already_at_the_end", "ab", 2, false, 2, true},
      {"run_stops_at_a_byte_in_a_block", std::string(9, ' ') + "x" + std::string(9, ' '), 0, false, 9, false},
      {"comment_not_skipped", "  % c\nx", 0, false, 2, false},
      {"comments_skipped", "  % c\n" + spaces + "%d\r x", 0, true, 47, false},
      {"comment_to_the_end", spaces + "% c", 0, true, 40, true},
  };
  for (const Case& c : cases) {
    SyntaxReader reader(view(c.input), c.start);
    if (c.comments) {
      syntax_skip_whitespace_and_comments(reader);
    } else {
      syntax_skip_whitespace(reader);
    }
    EXPECT_EQ(reader.position, c.end) << c.name;
    EXPECT_EQ(reader.hit_end, c.hit_end) << c.name;
  }
}

TEST(SyntaxNumbers, IntegerReaders) {
  struct Case {
    std::string_view input;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
    // The position after syntax_read_i32. A number out of range is still consumed, so "2147483648"
    // yields nothing yet ends at 10, whereas "x" is not a number and leaves the reader at 0.
    std::size_t end;
  };
  // Fractions are cut toward zero: 1.9 gives 1 and -1.9 gives -1, which the unsigned reader
  // refuses.
  const Case cases[] = {
      {"1.9", 1, 1, 3},
      {"-1.9", -1, std::nullopt, 4},
      {"2147483648", std::nullopt, 2147483648u, 10},
      {"4294967295", std::nullopt, 4294967295u, 10},
      {"x", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader a(view(c.input));
    EXPECT_EQ(syntax_read_i32(a), c.i32);
    EXPECT_EQ(a.position, c.end);
    SyntaxReader b(view(c.input));
    EXPECT_EQ(syntax_read_u32(b), c.u32);
  }
}

TEST(SyntaxNames, EscapesAndViews) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> name;
    // True when the name can refer to the input as it stands. An escape such as #20 changes the
    // bytes, so the decoded name cannot be borrowed.
    bool borrowed;
  };
  const Case cases[] = {
      {"/A#20B", "A B", false}, {"/A#2", std::nullopt, false}, {"/A#zz", std::nullopt, false},
      {"/", "", true},          {"/Type/Page", "Type", true},  {"/a#41#42", "aAB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader r(view(c.input));
    auto n = syntax_read_name(r);
    ASSERT_EQ(n.has_value(), c.name.has_value());
    if (!n) continue;
    EXPECT_EQ(n->text(), *c.name);
    EXPECT_EQ(n->bytes.is_borrowed(), c.borrowed);
  }
}

TEST(SyntaxStrings, LiteralAndHex) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view input;
    std::optional<std::string_view> bytes;
    bool borrowed;
  };
  // A run of line ends becomes a single \n, and a backslash before a line end removes both. An
  // octal escape takes at most three digits, so \0053 is byte 5 followed by "3", and \400, being
  // 256, adds nothing. An odd last hex digit is padded with zero: "4" becomes 0x40. Even the empty
  // hex string is not borrowed, unlike "()".
  const Case cases[] = {
      {"(a\nb)", "a\nb", false},
      {"(a\r\n\r\nb)", "a\nb", false},
      {"(a\\\nb)", "ab", false},
      {"(\\101\\60)", "A0", false},
      {"(\\400)", "", false},
      {"(\\q)", "q", false},
      {"(a(b)c)", "a(b)c", true},
      {"()", "", true},
      {"<41 4>", "\x41\x40", false},
      {"<>", "", false},
      {"<4G>", std::nullopt, false},
      {"(abc", std::nullopt, false},
      {"<41", std::nullopt, false},
      {"(\\0053)", "\x05" "3"sv, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader r(view(c.input));
    auto s = syntax_read_string(r, SyntaxContext());
    ASSERT_EQ(s.has_value(), c.bytes.has_value());
    if (!s) continue;
    EXPECT_EQ(s->text(), *c.bytes);
    EXPECT_EQ(s->bytes.is_borrowed(), c.borrowed);
  }
  // Strings are read eight bytes at a time between the bytes that matter:
  // an escaped parenthesis, a nested pair, a line end and the close at
  // every place within a word are met all the same.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    const std::string lead(pad, 'a');
    // The first element spells out its tuple type so that the list's element type can be deduced;
    // the brace-only elements after it then convert to that type.
    for (const auto& [body, text, borrowed] :
         {std::tuple<std::string, std::string, bool>{lead + "\\)" + lead, lead + ")" + lead, false},
          {lead + "(x)" + lead, lead + "(x)" + lead, true},
          {lead + "\n" + lead, lead + "\n" + lead, false},
          {lead, lead, true}}) {
      const std::string input = "(" + body + ") tail";
      SCOPED_TRACE(input);
      SyntaxReader r(view(input));
      auto s = syntax_read_string(r, SyntaxContext());
      ASSERT_TRUE(s);
      EXPECT_EQ(s->text(), text);
      EXPECT_EQ(s->bytes.is_borrowed(), borrowed);
      // The 2 counts the outer parentheses. With pad 3 the escaped body is 8 bytes, so the reader
      // stops at 10, in front of " tail".
      EXPECT_EQ(r.position, body.size() + 2);
    }
    // The inner pair is balanced but the outer parenthesis never closes, so the string must be
    // refused wherever the inner close falls.
    const std::string open = "(" + lead + "(" + lead + ")" + lead;
    SyntaxReader r(view(open));
    EXPECT_FALSE(syntax_read_string(r, SyntaxContext())) << open;
  }
}

TEST(SyntaxObjects, GenericReadAndSkip) {
  struct Case {
    std::string_view input;
    bool read;
    // Compared only when the read succeeds; rows that are refused carry Null as a filler.
    SyntaxKind kind;
    bool skip;
  };
  // An unknown word such as "abc" reads as null, but "nil" and "tru" are refused, and a refused
  // item makes its whole array fail. "falsehood" is accepted on its first five letters.
  const Case cases[] = {
      {"[1 [2 [3]]]", true, SyntaxKind::Array, true},
      {"[1 2", false, SyntaxKind::Null, false},
      {"abc", true, SyntaxKind::Null, true},
      {"nil", false, SyntaxKind::Null, false},
      {"tru", false, SyntaxKind::Null, false},
      {"falsehood", true, SyntaxKind::Boolean, true},
      {"null", true, SyntaxKind::Null, true},
      {")", false, SyntaxKind::Null, false},
      {"<", false, SyntaxKind::Null, false},
      {"<< /A 1 >>", true, SyntaxKind::Dict, true},
      {"<< /A 1 >> stream\r\n12345\nendstream", true, SyntaxKind::Stream, true},
      {"[/Key nil]", false, SyntaxKind::Null, false},
      {"[/Key abc]", true, SyntaxKind::Array, true},
      {"5 0 R", true, SyntaxKind::Number, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader r(view(c.input));
    auto o = syntax_read_object(r, SyntaxContext());
    ASSERT_EQ(o.has_value(), c.read);
    if (o) {
      EXPECT_EQ(o->kind(), c.kind);
    }
    SyntaxReader s(view(c.input));
    EXPECT_EQ(syntax_skip_object(s, SyntaxContext()), c.skip);
  }
  // The reference form is one item when skipped outside content streams.
  SyntaxReader ref(view("5 0 R ]"));
  ASSERT_TRUE(syntax_skip_object(ref, SyntaxContext()));
  EXPECT_EQ(ref.position, 5u);
  // In a content stream the same text is not a reference, so only the "5" is skipped.
  SyntaxReader content(view("5 0 R ]"));
  ASSERT_TRUE(syntax_skip_object(content, SyntaxContext::for_content_stream()));
  EXPECT_EQ(content.position, 1u);
}

TEST(SyntaxObjects, NestingLimit) {
  // 128 nested arrays are the deepest accepted; one more is refused, and the reader goes back to
  // the start.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  SyntaxReader a(view(ok));
  EXPECT_TRUE(syntax_read_array(a, SyntaxContext()));
  SyntaxReader b(view(deep));
  EXPECT_FALSE(syntax_read_array(b, SyntaxContext()));
  EXPECT_EQ(b.position, 0u);
  // Builds 129 well-formed dictionaries around the number 1, so depth is the only reason for the
  // refusal.
  std::string dicts;
  for (int i = 0; i < 129; ++i) dicts += "<< /A ";
  dicts += "1";
  for (int i = 0; i < 129; ++i) dicts += " >>";
  SyntaxReader c(view(dicts));
  EXPECT_FALSE(syntax_read_dict(c, SyntaxContext()));
}

TEST(SyntaxObjects, Rectangles) {
  struct Case {
    std::string_view input;
    std::optional<SyntaxRect> rect;
  };
  // Corners are put in order, so [612 792 0 0] equals [0 0 612 792], and a fifth number is
  // ignored. Coordinates are held as float, which makes 612.1 become 612.0999755859375.
  const Case cases[] = {
      {"[0 0 612 792 5]", SyntaxRect{0, 0, 612, 792}},
      {"[612 792 0 0]", SyntaxRect{0, 0, 612, 792}},
      {"[0 0 612]", std::nullopt},
      {"[0 /a 612 792]", std::nullopt},
      {"[0 0 612.1 792]", SyntaxRect{0, 0, 612.0999755859375, 792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader r(view(c.input));
    EXPECT_EQ(syntax_read_rect(r, SyntaxContext()), c.rect);
  }
}

TEST(SyntaxObjects, ObjectHeaders) {
  struct Case {
    std::string_view input;
    std::optional<ObjectId> strict;
    std::optional<ObjectId> lenient;
  };
  // The two readers part only on the generation: 4294967296 is 2^32, one past the 32-bit unsigned
  // range, so the strict one refuses it and the lenient one takes 0. A comment may stand before
  // the keyword, but a cut-off "ob" fails in both.
  const Case cases[] = {
      {"12 0 obj", ObjectId{12, 0}, ObjectId{12, 0}},
      {"12 0.0 obj", ObjectId{12, 0}, ObjectId{12, 0}},
      {"12 4294967296 obj", std::nullopt, ObjectId{12, 0}},
      {"12 3%c\nobj", ObjectId{12, 3}, ObjectId{12, 3}},
      {"12 0 ob", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    SyntaxReader a(view(c.input));
    EXPECT_EQ(syntax_parse_obj_keyword(a), c.strict);
    SyntaxReader b(view(c.input));
    EXPECT_EQ(syntax_parse_obj_header(b), c.lenient);
  }
}

}  // namespace
}  // namespace tovrin::syntax
