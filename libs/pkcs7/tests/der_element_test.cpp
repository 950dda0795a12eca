/*
 * Exercises the element reader, the OCTET STRING and integer readers, the time field parser and
 * the encoders with short hand-written byte strings. Failing inputs are matched by their exact
 * message, so a change of wording in the library breaks these tests. The inputs are named
 * variables wherever the elements are used later, because elements only point into them. Two
 * helpers generate nested input to probe the depth limits from both sides.
 */
#include "pkcs7/der_element.hpp"
#include "pkcs7/der_encoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::pkcs7;
using Octets = std::vector<std::uint8_t>;

// One input for read_der_element and what is expected of it. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores and must be unique.
struct ReadCase {
  const char* name;
  Octets input;
  bool lenient;
  const char* error;  // nullptr when the read succeeds
};

class ReadDerElement : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadDerElement, GivesTheElementOrTheMessage) {
  const ReadCase& c = GetParam();
  auto read = read_der_element(c.input, c.lenient, 0);
  if (c.error == nullptr) {
    ASSERT_TRUE(read) << read.error().message;
  } else {
    ASSERT_FALSE(read);
    // Compares the kind as well as the message, through DerError's defaulted equality.
    EXPECT_EQ(read.error(), DerError::malformed(c.error));
  }
}

// Each failing case gets past the checks that come before the one it names. In stray_octet, for
// example, the outer header is accepted and the error comes from reading the lone 05 as an inner
// element. huge_length uses the four length octets still allowed, five_length_octets one more. The
// last two cases fix that lengths longer than necessary are read, not refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDerElement,
    testing::Values(
        ReadCase{"empty", {}, false, "truncated DER"},
        ReadCase{"high_tag", {0x1F, 0x01, 0x00}, false, "multi-byte DER tags are not supported"},
        ReadCase{"no_length", {0x30}, false, "truncated DER length"},
        ReadCase{"indefinite_strict", {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, false,
                 "indefinite lengths are not allowed in DER"},
        ReadCase{"indefinite_primitive", {0x04, 0x80, 0x01, 0x00, 0x00}, true,
                 "an indefinite length needs a constructed element"},
        ReadCase{"no_end_of_contents", {0x30, 0x80, 0x02, 0x01, 0x05}, true,
                 "an indefinite length with no end-of-contents"},
        ReadCase{"stray_octet", {0x30, 0x80, 0x05}, true, "truncated DER length"},
        ReadCase{"five_length_octets", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, false,
                 "unsupported DER length"},
        ReadCase{"short_length_octets", {0x30, 0x82, 0x01}, false, "unsupported DER length"},
        ReadCase{"past_the_end", {0x30, 0x05, 0x02, 0x01, 0x05}, false, "DER element runs past the end"},
        ReadCase{"huge_length", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, false, "DER element runs past the end"},
        ReadCase{"non_minimal_length", {0x30, 0x81, 0x03, 0x02, 0x01, 0x05}, false, nullptr},
        ReadCase{"zero_padded_length", {0x04, 0x83, 0x00, 0x00, 0x01, 0xAA}, false, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// Follows the spans of one read: the contents leave out the header, the encoding includes it, and
// the rest starts right after the element.
TEST(ReadDerElement, KeepsContentsEncodingAndRest) {
  const Octets input{0x30, 0x03, 0x02, 0x01, 0x05, 0xEE};
  auto read = read_der_element(input, false, 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(Octets(read->element.contents.begin(), read->element.contents.end()), (Octets{0x02, 0x01, 0x05}));
  EXPECT_EQ(read->element.encoding.size(), 5u);
  EXPECT_EQ(read->element.tag, 0x30);
  EXPECT_FALSE(read->element.lenient);
  EXPECT_EQ(Octets(read->rest.begin(), read->rest.end()), Octets{0xEE});

  // Of these seven octets, two are the header and two the end-of-contents, which leaves three for
  // the contents.
  const Octets ber{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00};
  auto lenient = read_der_exact(ber, true);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->contents.size(), 3u);
  EXPECT_EQ(lenient->encoding.size(), 7u);
  EXPECT_TRUE(lenient->lenient);
  auto children = read_der_children(*lenient);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 1u);
  EXPECT_EQ((*children)[0].tag, 0x02);
  // The child has a definite length, yet carries the flag inherited from its parent.
  EXPECT_TRUE((*children)[0].lenient);

  // The first NULL is a complete element, so read_der_exact fails only because two octets remain.
  const Octets two_nulls{0x05, 0x00, 0x05, 0x00};
  EXPECT_EQ(read_der_exact(two_nulls, false).error().message, "trailing bytes after DER element");
}

// n indefinite-length SEQUENCEs, each inside the last, each closed.
Octets nested_indefinite(std::size_t n) {
  Octets out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {0x30, 0x80});
  // A NULL as the innermost element; its 05 00 is read as an element and is not taken for an
  // end-of-contents.
  out.insert(out.end(), {0x05, 0x00});
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {0x00, 0x00});
  return out;
}

// The outermost element is scanned at depth 0, so the 48th is at depth 47 and still passes, while
// the 49th reaches depth 48 and fails.
TEST(ReadDerElement, NestsFortyEightIndefiniteLengthsAndNoMore) {
  const Octets deepest = nested_indefinite(48);
  const Octets too_deep = nested_indefinite(49);
  EXPECT_TRUE(read_der_exact(deepest, true));
  auto deeper = read_der_exact(too_deep, true);
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "BER elements nested too deeply");
  // Definite lengths around them do not count.
  Octets wrapped = nested_indefinite(48);
  // The size is taken before the insertion: 48 * 2 + 2 + 48 * 2 = 194 octets, so the header is 30
  // 82 00 C2. The outer element is then cut out by that length without entering the levels inside.
  wrapped.insert(wrapped.begin(), {0x30, 0x82, static_cast<std::uint8_t>(wrapped.size() >> 8),
                                   static_cast<std::uint8_t>(wrapped.size())});
  EXPECT_TRUE(read_der_exact(wrapped, true));
}

// n constructed OCTET STRINGs (indefinite) around one primitive segment.
Octets nested_segments(std::size_t n) {
  Octets out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {0x24, 0x80});
  // The primitive segment holds the single octet AB, so a successful join has size 1 however deep
  // the nesting.
  out.insert(out.end(), {0x04, 0x01, 0xAB});
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {0x00, 0x00});
  return out;
}

// Covers joining in order, the refusal of constructed strings on strict elements, the level limit
// and the context that opens each message.
TEST(ReadOctetString, JoinsSegmentsSixteenLevelsDeep) {
  const Octets segmented{0x24, 0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC, 0x00, 0x00};
  auto element = read_der_exact(segmented, true);
  ASSERT_TRUE(element);
  auto octets = read_octet_string(*element, "eContent");
  ASSERT_TRUE(octets);
  EXPECT_TRUE(octets->joined());
  EXPECT_EQ(Octets(octets->bytes().begin(), octets->bytes().end()), (Octets{0xAA, 0xBB, 0xCC}));

  // The same segments under a definite length of 7. The element itself reads well in strict mode;
  // it is read_octet_string that refuses tag 0x24, since the element is not lenient.
  const Octets strict{0x24, 0x07, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC};
  auto definite = read_der_exact(strict, false);
  ASSERT_TRUE(definite);
  EXPECT_EQ(read_octet_string(*definite, "eContent").error().message,
            "eContent: expected an OCTET STRING, found tag 0x24");

  // With 16 the constructed elements take levels 1 to 16, and the primitive one inside returns
  // before the level is compared. With 17 the innermost constructed element is at level 17 and
  // fails.
  const Octets sixteen_levels = nested_segments(16);
  const Octets seventeen_levels = nested_segments(17);
  auto sixteen = read_der_exact(sixteen_levels, true);
  ASSERT_TRUE(sixteen);
  auto read = read_octet_string(*sixteen, "eContent");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes().size(), 1u);
  // Seventeen indefinite lengths are well below the element reader's own limit, so this read
  // succeeds and the failure belongs to the OCTET STRING reader alone.
  auto seventeen = read_der_exact(seventeen_levels, true);
  ASSERT_TRUE(seventeen);
  EXPECT_EQ(read_octet_string(*seventeen, "eContent").error().message,
            "eContent: OCTET STRING segments nested too deeply");

  const Octets sequence{0x30, 0x00};
  EXPECT_EQ(read_octet_string(*read_der_exact(sequence, false), "sid").error().message,
            "sid: expected an OCTET STRING, found tag 0x30");
}

// Every input is a well-formed element, so a refusal comes from read_small_integer. The two
// nine-octet cases differ in the first octet: 00 leaves eight octets of value, the largest that
// fits, while 01 would need a 65th bit. The padded 00 05 is accepted as 5.
TEST(ReadSmallInteger, TakesNonNegativeValuesOfSixtyFourBits) {
  struct Case {
    Octets input;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {{0x02, 0x01, 0x05}, 5},
      {{0x02, 0x02, 0x00, 0x05}, 5},
      {{0x02, 0x01, 0xFF}, std::nullopt},
      {{0x02, 0x00}, std::nullopt},
      {{0x02, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFFFFull},
      {{0x02, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
      {{0x04, 0x01, 0x05}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto element = read_der_exact(c.input, false);
    ASSERT_TRUE(element);
    auto value = read_small_integer(*element);
    if (c.value) {
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().message, "expected a small non-negative INTEGER");
    }
  }
}

TEST(ParseTimeField, ReadsDecimalSlicesInsideTheText) {
  // The slice is "03": the end is exclusive and the leading zero does not matter.
  EXPECT_EQ(parse_time_field("240305", 2, 4).value(), 3u);
  EXPECT_EQ(parse_time_field("+5", 0, 2).value(), 5u);
  // In order: an end past the text, a letter, a minus sign, a plus sign with no digits, a start in
  // the middle of a two-octet UTF-8 character, and a number too large for 32 bits.
  for (auto [text, start, end] : {std::tuple{"2403", 2, 6}, {"24x3", 2, 4}, {"24-3", 2, 4}, {"+", 0, 1},
                                  {"\xC3\xA9", 1, 2}, {"99999999999", 0, 11}}) {
    auto value = parse_time_field(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().message, "time");
  }
}

// The lengths 200, 256 and 300 lie on both sides of the step from one length octet to two; 256
// also shows that a zero low octet is kept. The integers cover a 00 that has to be added, an empty
// value and a zero that is dropped.
TEST(DerEncoder, WritesShortestLengthsAndUnsignedIntegers) {
  const Octets two_hundred = encode_der_element(0x04, Octets(200, 0));
  // One tag octet, two length octets (81 C8) and 200 of contents.
  EXPECT_EQ(two_hundred.size(), 203u);
  EXPECT_EQ(Octets(two_hundred.begin(), two_hundred.begin() + 3), (Octets{0x04, 0x81, 0xC8}));
  const Octets long_form = encode_der_element(0x04, Octets(300, 0));
  EXPECT_EQ(Octets(long_form.begin(), long_form.begin() + 4), (Octets{0x04, 0x82, 0x01, 0x2C}));
  const Octets big = encode_der_element(0x04, Octets(256, 0));
  EXPECT_EQ(Octets(big.begin(), big.begin() + 4), (Octets{0x04, 0x82, 0x01, 0x00}));
  EXPECT_EQ(encode_der_unsigned_integer(Octets{0x00, 0x00, 0x80}), (Octets{0x02, 0x02, 0x00, 0x80}));
  EXPECT_EQ(encode_der_unsigned_integer(Octets{}), (Octets{0x02, 0x01, 0x00}));
  EXPECT_EQ(encode_der_unsigned_integer(Octets{0x00, 0x7F}), (Octets{0x02, 0x01, 0x7F}));
  const std::vector<Octets> items{{0x02, 0x01, 0x05}, {0x05, 0x00}};
  EXPECT_EQ(encode_der_sequence(items), (Octets{0x30, 0x05, 0x02, 0x01, 0x05, 0x05, 0x00}));
  // What the encoder writes, the strict reader reads back.
  auto back = read_der_exact(long_form, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->contents.size(), 300u);
}

}  // namespace
