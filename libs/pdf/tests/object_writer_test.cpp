/*
 * Checks the exact bytes that COS objects are written as, and that the parser reads such bytes
 * back as equal objects. The helpers form a pair: one writes an object into a fresh buffer and
 * returns the text, the other runs text through the lexer and the parser. Tables of cases drive
 * two parameterised fixtures, one for reals and one for other objects, while plain tests cover
 * streams, indirect object frames, renumbering during writing and round trips. The tests share no
 * state, so they can run in any order.
 */
#include "pdf/object_writer.hpp"

#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace varnosta::pdf {
namespace {

// Starts from an empty buffer, so the result is this object's text alone. Building the string from
// the iterator range keeps its length independent of any NUL byte in the output.
std::string written(const CosObject& object) {
  ByteBuffer out;
  write_object(object, out);
  return std::string(out.begin(), out.end());
}

// The lexer works on a span over the caller's characters, so the text must stay alive while it
// parses. One object is read, and what follows it is not looked at.
PdfResult<CosObject> parse_text(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  CosLexer lexer(std::span<const std::uint8_t>(bytes, text.size()));
  return parse_object(lexer);
}

// Sets the entries in list order, and the expected texts depend on it: Type listed before Parent
// must come out as "/Type /Page/Parent 3 0 R".
CosDictionary dict_of(std::initializer_list<std::pair<const char*, CosObject>> entries) {
  CosDictionary dict;
  for (const auto& [key, value] : entries) dict_set(dict, key, value);
  return dict;
}

struct RealCase {
  double value;
  std::string text;
};

// gtest finds this overload through the argument's type when it prints a parameter. The cut at 40
// characters keeps the log readable, since the text for 1e300 alone has 302 characters.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.text.substr(0, 40); }

class RealFormat : public testing::TestWithParam<RealCase> {};

TEST_P(RealFormat, WritesPlainShortestText) {
  const RealCase& c = GetParam();
  EXPECT_EQ(written(CosObject::real(c.value)), c.text);
}

// Builds texts too long to spell out. For 1.7976931348623157e308, 17 digits and 292 zeros make the
// 309 digits that stand before the point.
std::string ones_and_zeros(std::string head, std::size_t zeros, bool point) {
  head.append(zeros, '0');
  if (point) head.push_back('.');
  return head;
}

// Whole values up to 2147483647 in size are written like integers, and larger ones end in a point,
// so 2147483648.0 gives "2147483648." and still reads back as a real. Negative zero loses its
// sign, and infinities and NaN, which PDF numbers cannot express, become 0. The literal
// 9007199254740993.0 is 2^53 + 1, which no double holds, so it is already 9007199254740992 before
// the writer sees it.
INSTANTIATE_TEST_SUITE_P(
    Reals, RealFormat,
    testing::Values(
        RealCase{0.1, "0.1"}, RealCase{0.5, "0.5"}, RealCase{-2.25, "-2.25"},
        RealCase{100.0, "100"}, RealCase{3.0, "3"}, RealCase{-0.0, "0"}, RealCase{0.0, "0"},
        RealCase{2147483647.0, "2147483647"}, RealCase{-2147483647.0, "-2147483647"},
        RealCase{2147483648.0, "2147483648."}, RealCase{-2147483648.0, "-2147483648."},
        RealCase{3000000000.0, "3000000000."}, RealCase{1e-7, "0.0000001"},
        RealCase{std::numeric_limits<double>::infinity(), "0"},
        RealCase{-std::numeric_limits<double>::infinity(), "0"},
        RealCase{std::numeric_limits<double>::quiet_NaN(), "0"},
        // Shortest digits, laid out without an exponent.
        RealCase{1e21, ones_and_zeros("1", 21, true)},
        RealCase{1e23, ones_and_zeros("1", 23, true)},
        RealCase{1e300, ones_and_zeros("1", 300, true)},
        RealCase{-1e300, ones_and_zeros("-1", 300, true)},
        RealCase{1.7976931348623157e308, ones_and_zeros("17976931348623157", 292, true)},
        RealCase{5e-324, "0." + std::string(323, '0') + "5"},
        RealCase{-5e-324, "-0." + std::string(323, '0') + "5"},
        RealCase{2147483647.5, "2147483647.5"}, RealCase{123456.789, "123456.789"},
        RealCase{2.0 / 3.0, "0.6666666666666666"}, RealCase{1.0 / 3.0, "0.3333333333333333"},
        RealCase{9007199254740993.0, "9007199254740992."}, RealCase{0.3, "0.3"},
        RealCase{-0.001, "-0.001"}, RealCase{12.5e10, "125000000000."}));

// Each value here is written with a point, because the test demands a real from the parser. A
// value such as 100.0 would not belong in the list: its text is "100", with nothing left to mark
// it as a real.
TEST(RealFormat, ReadsBackAsTheSameValue) {
  const double values[] = {0.1, 1e-7, 1e300, 1e23, 2.0 / 3.0, 5e-324, 1.7976931348623157e308,
                           -123.456e-200, 4.35, 6.02214076e23, 2147483648.0};
  for (const double value : values) {
    const std::string text = written(CosObject::real(value));
    // PDF number syntax has no exponent, so 1e300 has to be spelled out in full.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // strtod is a second judge beside the project's own parser: if writer and parser erred in the
    // same way, the parse below would still agree, but this check would not.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    const auto parsed = parse_text(text);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << text;
    ASSERT_NE(parsed->as_real(), nullptr) << text;
    EXPECT_EQ(*parsed->as_real(), value) << text;
  }
}

struct TextCase {
  const char* label;
  CosObject object;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

// gtest accepts only letters, digits and underscores in these names, so "most negative" becomes
// "most_negative". Labels in one instantiation must still differ after this, since gtest refuses
// duplicate names.
std::string case_name(const testing::TestParamInfo<TextCase>& info) {
  std::string name;
  for (const char* p = info.param.label; *p != 0; ++p) {
    // The cast matters where char is signed: isalnum is undefined for negative values other than
    // EOF.
    name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  }
  return name;
}

class ObjectText : public testing::TestWithParam<TextCase> {};

TEST_P(ObjectText, IsWrittenExactly) { EXPECT_EQ(written(GetParam().object), GetParam().text); }

// The limits catch narrowing. The integers reach both ends of std::int64_t, and object number
// 4294967295 would not survive a pass through a signed 32-bit type.
INSTANTIATE_TEST_SUITE_P(
    Scalars, ObjectText,
    testing::Values(
        TextCase{"null", CosObject::null(), "null"},
        TextCase{"true", CosObject::boolean(true), "true"},
        TextCase{"false", CosObject::boolean(false), "false"},
        TextCase{"zero", CosObject::integer(0), "0"},
        TextCase{"negative", CosObject::integer(-42), "-42"},
        TextCase{"most negative", CosObject::integer(std::numeric_limits<std::int64_t>::min()),
                 "-9223372036854775808"},
        TextCase{"most positive", CosObject::integer(std::numeric_limits<std::int64_t>::max()),
                 "9223372036854775807"},
        TextCase{"reference", CosObject::reference(12, 0), "12 0 R"},
        TextCase{"reference gen", CosObject::reference(4294967295u, 65535),
                 "4294967295 65535 R"}),
    case_name);

// Pins the choice between literal and hex form. Awkward bytes may make up a quarter of the string:
// one in four stays literal, while two in four or one in three turn to hex. Tab, line feed and
// carriage return do not count, so "\t\t" stays literal, but form feed does, although it has a
// short escape. The hex flag forces hex even for an empty string. Literals such as "A\xE9" "BCD"
// are split because the hex escape would otherwise swallow the letters after it, and explicit
// lengths keep embedded NUL bytes.
INSTANTIATE_TEST_SUITE_P(
    Strings, ObjectText,
    testing::Values(
        TextCase{"escapes", CosObject::string("a(b)c\\"), "(a\\(b\\)c\\\\)"},
        TextCase{"unbalanced", CosObject::string(")("), "(\\)\\()"},
        TextCase{"one awkward in four", CosObject::string(std::string("A\0BC", 4)),
                 "(A\\000BC)"},
        TextCase{"two awkward in four", CosObject::string(std::string("A\0\0B", 4)),
                 "<41000042>"},
        TextCase{"one awkward in three", CosObject::string(std::string("A\0B", 3)), "<410042>"},
        TextCase{"one awkward in five", CosObject::string(std::string("A\xE9" "BCD", 5)),
                 "(A\\351BCD)"},
        TextCase{"empty literal", CosObject::string(""), "()"},
        TextCase{"empty hex", CosObject::string("", true), "<>"},
        TextCase{"hex flag", CosObject::string("AB\xff", true), "<4142FF>"},
        TextCase{"lone awkward byte", CosObject::string("\x01"), "<01>"},
        TextCase{"tab and line feed harmless", CosObject::string("a\tb\nc\rd"),
                 "(a\\tb\\nc\\rd)"},
        TextCase{"form feed awkward", CosObject::string("\f"), "<0C>"},
        TextCase{"form feed escaped", CosObject::string("abc\fdefg"), "(abc\\fdefg)"},
        TextCase{"backspace escaped", CosObject::string("abc\bdefg"), "(abc\\bdefg)"},
        TextCase{"vertical tab octal", CosObject::string("abc\x0b" "defg"), "(abc\\013defg)"},
        TextCase{"all tabs", CosObject::string("\t\t"), "(\\t\\t)"}),
    case_name);

// Spaces, delimiters, the number sign and bytes outside printable ASCII become # and two
// upper-case hex digits. The characters ! and ~, the two ends of the printable range without the
// space, stay as they are. The length 4 keeps the leading NUL in the controls case.
INSTANTIATE_TEST_SUITE_P(
    Names, ObjectText,
    testing::Values(
        TextCase{"plain", CosObject::name("Type"), "/Type"},
        TextCase{"space", CosObject::name("A B"), "/A#20B"},
        TextCase{"slash", CosObject::name("A/B"), "/A#2FB"},
        TextCase{"utf8", CosObject::name("Caf\xC3\xA9"), "/Caf#C3#A9"},
        TextCase{"number sign", CosObject::name("#"), "/#23"},
        TextCase{"delimiters", CosObject::name("%()<>[]{}"), "/#25#28#29#3C#3E#5B#5D#7B#7D"},
        TextCase{"controls", CosObject::name(std::string("\0\x7f~!", 4)), "/#00#7F~!"},
        TextCase{"empty", CosObject::name(""), "/"}),
    case_name);

// A key is followed by a space, but entries need no separator between them, because the slash of
// the next key ends the value before it. An entry whose value is null is written, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Containers, ObjectText,
    testing::Values(
        TextCase{"empty array", CosObject::array({}), "[]"},
        TextCase{"array", CosObject::array({CosObject::integer(1), CosObject::reference(2, 0),
                                            CosObject::name("X")}),
                 "[1 2 0 R /X]"},
        TextCase{"nested array",
                 CosObject::array({CosObject::integer(1),
                                   CosObject::array({CosObject::integer(2)}),
                                   CosObject::name("N")}),
                 "[1 [2] /N]"},
        TextCase{"empty dictionary", CosObject::dictionary({}), "<<>>"},
        TextCase{"page", CosObject::dictionary(dict_of({{"Type", CosObject::name("Page")},
                                                       {"Parent", CosObject::reference(3, 0)}})),
                 "<</Type /Page/Parent 3 0 R>>"},
        TextCase{"nested dictionary",
                 CosObject::dictionary(dict_of(
                     {{"A", CosObject::integer(1)},
                      {"B", CosObject::dictionary(dict_of({{"C", CosObject::boolean(true)}}))}})),
                 "<</A 1/B <</C true>>>>"},
        TextCase{"escaped key", CosObject::dictionary(dict_of({{"A B", CosObject::null()}})),
                 "<</A#20B null>>"}),
    case_name);

TEST(StreamText, LengthIsSetInPlaceAndTheDictionaryIsKept) {
  CosDictionary dict = dict_of({{"Length", CosObject::integer(999)},
                                {"Filter", CosObject::name("FlateDecode")}});
  const CosObject stream =
      CosObject::stream(new_stream(dict, ByteBuffer{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  // The length comes from the ten data bytes and takes the place of 999, ahead of /Filter. The
  // stream's own dictionary must still say 999 afterwards, so writing may not correct the object
  // itself.
  EXPECT_EQ(written(stream),
            "<</Length 10/Filter /FlateDecode>>\nstream\n0123456789\nendstream");
  EXPECT_EQ(dict_get_integer(stream.as_stream()->dict, "Length"), 999);
}

TEST(StreamText, MissingLengthIsAppended) {
  const CosObject stream = CosObject::stream(
      new_stream(dict_of({{"Type", CosObject::name("XObject")}}), ByteBuffer{'a', 'b'}));
  EXPECT_EQ(written(stream), "<</Type /XObject/Length 2>>\nstream\nab\nendstream");
}

TEST(StreamText, EmptyOrInvalidViewIsWrittenAsNoData) {
  CosStream empty;
  EXPECT_EQ(written(CosObject::stream(empty)), "<</Length 0>>\nstream\n\nendstream");
  auto buffer = std::make_shared<const ByteBuffer>(ByteBuffer{'x', 'y', 'z'});
  // The range ends at 9 in a buffer of 3 bytes, so the view is invalid and must give the same text
  // as an empty stream, without reading past the buffer.
  CosStream invalid{CosDictionary{}, SharedBytes(buffer, 2, 9)};
  EXPECT_EQ(written(CosObject::stream(invalid)), "<</Length 0>>\nstream\n\nendstream");
  // The two numbers are a begin and an end offset, not an offset and a length: 1 and 3 select
  // "yz", two bytes.
  CosStream view{CosDictionary{}, SharedBytes(buffer, 1, 3)};
  EXPECT_EQ(written(CosObject::stream(view)), "<</Length 2>>\nstream\nyz\nendstream");
}

TEST(IndirectObject, FramesTheObject) {
  ByteBuffer out;
  write_indirect_object(7, 2, CosObject::integer(5), out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "7 2 obj\n5\nendobj\n");
  out.clear();
  write_indirect_object(1, 0, CosObject::stream(new_stream({}, ByteBuffer{'q'})), out);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "1 0 obj\n<</Length 1>>\nstream\nq\nendstream\nendobj\n");
}

// The leading % must survive, which shows that the writers append. They also put nothing between
// two objects, as "1<<" shows, so a caller that needs a separator adds it.
TEST(IndirectObject, AppendsToWhatIsThere) {
  ByteBuffer out{'%'};
  write_object(CosObject::integer(1), out);
  write_dictionary(dict_of({{"K", CosObject::string("v")}}), out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "%1<</K (v)>>");
}

// Writing renumbered as it goes gives the bytes of writing the renumbered
// copy: references found, missing and of another generation, at every
// depth, a stream's /Length given by reference, missing or direct, and the
// empty map, which maps nothing.
TEST(RenumberedText, IsTheTextOfTheRenumberedCopy) {
  // Keys are object number and generation together, so the entry for 4 0 does not serve a
  // reference to 4 1.
  RenumberMap map;
  map.emplace(CosObjectId{4, 0}, 1u);
  map.emplace(CosObjectId{9, 2}, 7u);
  const auto data = [](std::string_view text) { return ByteBuffer(text.begin(), text.end()); };
  const CosObject objects[] = {
      CosObject::reference(4, 0),
      CosObject::reference(4, 1),
      CosObject::reference(5, 0),
      CosObject::array(
          {CosObject::reference(9, 2), CosObject::integer(3),
           CosObject::array({CosObject::reference(4, 0), CosObject::reference(8, 0)})}),
      CosObject::dictionary(
          dict_of({{"Parent", CosObject::reference(9, 2)},
                   {"Kids", CosObject::array({CosObject::reference(5, 0)})},
                   {"Sub", CosObject::dictionary(dict_of({{"P", CosObject::reference(4, 0)}}))},
                   {"Name", CosObject::name("A B")}})),
      CosObject::stream(new_stream(
          dict_of({{"Length", CosObject::reference(9, 2)}, {"Res", CosObject::reference(4, 0)}}),
          data("q Q"))),
      CosObject::stream(new_stream(dict_of({{"F", CosObject::reference(5, 0)}}), data("abc"))),
      CosObject::stream(new_stream(dict_of({{"Length", CosObject::integer(99)}}), data(""))),
      CosObject::string("(text)"),
      CosObject::real(0.5),
  };
  for (const RenumberMap& used : {map, RenumberMap{}}) {
    for (const CosObject& object : objects) {
      // The expected text takes the two-step way, renumbering a copy and then writing it, so the
      // loop compares two paths with each other and not with fixed text.
      const std::string expected = written(renumber_references(object, used));
      ByteBuffer out{'%'};
      write_object_renumbered(object, used, out);
      EXPECT_EQ(std::string(out.begin(), out.end()), "%" + expected);
      out.clear();
      // The object number 3 is written as given, with generation 0, and is not looked up in the
      // map.
      write_indirect_object_renumbered(3, object, used, out);
      EXPECT_EQ(std::string(out.begin(), out.end()), "3 0 obj\n" + expected + "\nendobj\n");
    }
  }
  ByteBuffer out;
  // A fixed text for both outcomes, since the loop above would also pass if both paths shared an
  // error: 9 2 is in the map and becomes 7 0, while 5 0 is not and becomes null.
  write_object_renumbered(
      CosObject::array({CosObject::reference(9, 2), CosObject::reference(5, 0)}), map, out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "[7 0 R null]");
}

// Whatever is written reads back as the same object, hex flags included.
TEST(ObjectRoundTrip, ParsesBackToTheSameObject) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  // The name leaves out byte 0, which PDF does not allow in names. The string with "\r\n" needs
  // its carriage return escaped, because a reader turns a raw line ending inside a literal string
  // into a line feed. In the 13-byte string only two bytes are awkward, fewer than a quarter, so
  // it takes the literal form with octal escapes.
  const CosObject objects[] = {
      CosObject::string(all_bytes, true),
      CosObject::string("plain (text) with \\ and \r\n and \t", false),
      CosObject::string(std::string("mostly text\0\x01", 13)),
      CosObject::name(all_bytes.substr(1)),
      CosObject::array({CosObject::real(0.25), CosObject::integer(-7), CosObject::boolean(false),
                        CosObject::null(), CosObject::reference(9, 1)}),
      CosObject::dictionary(dict_of({{"Key with space", CosObject::name("V/W")},
                                     {"N", CosObject::array({})},
                                     {"D", CosObject::dictionary({})}})),
  };
  for (const CosObject& object : objects) {
    const std::string text = written(object);
    const auto parsed = parse_text(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(object_eq(*parsed, object)) << text;
  }
}

}  // namespace
}  // namespace varnosta::pdf
