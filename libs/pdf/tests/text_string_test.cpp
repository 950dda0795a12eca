/*
 * Checks the conversion between UTF-8 and the bytes of PDF text strings in both directions.
 * Encoding tables are compared as hex, so a failure shows the exact bytes; decoding tables are
 * also run through the direct comparison, which has to agree with the decoder. The last test
 * chains encoder and decoder and expects the starting text back, apart from leading byte-order
 * marks.
 */
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

// Takes ints so that values above 0x7F need no cast in the tables. Zero bytes are kept, which a
// plain string literal would cut off.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string hex(std::string_view s) {
  std::string out;
  // The unsigned type matters: a negative char such as 0xFE would shift to a negative index into
  // the digits.
  for (unsigned char c : s) {
    static const char* digits = "0123456789ABCDEF";
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(EncodeTextString, PlainAsciiStaysAndEverythingElseIsUtf16) {
  // The emoji is U+1F600: less 0x10000 that is 0xF600, whose top ten bits 0x3D give D83D and low
  // ten bits 0x200 give DE00.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello", "48 65 6C 6C 6F"},
      {"a\tb\nc\rd ~", "61 09 62 0A 63 0D 64 20 7E"},
      {"", ""},
      {"Ol\xC3\xA1", "FE FF 00 4F 00 6C 00 E1"},
      {std::string("\x01", 1), "FE FF 00 01"},
      {"\x7F", "FE FF 00 7F"},
      {"\xF0\x9F\x98\x80", "FE FF D8 3D DE 00"},
      {"\xEF\xBB\xBF" "A", "FE FF FE FF 00 41"},
      // Bytes that are not UTF-8 count as U+FFFD.
      {"A\xFF", "FE FF 00 41 FF FD"},
  };
  for (const auto& [text, expected] : cases) {
    const CosString s = encode_text_string(text);
    EXPECT_EQ(hex(s.bytes), expected) << text;
    EXPECT_FALSE(s.hex);
  }
}

TEST(DecodeTextString, ChoosesTheEncodingFromTheBytes) {
  // Without a mark, valid UTF-8 wins over PDFDocEncoding: C3 A9 stays as it is, while a lone E9 is
  // read as PDFDocEncoding and gives the same letter. An unpaired surrogate becomes one U+FFFD and
  // the unit after it is still read; an odd last byte is dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {bytes({0xFE, 0xFF}), ""},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), "A"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x41}), "\xEF\xBF\xBD" "A"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D}), "\xEF\xBF\xBD"},
      {bytes({0xFE, 0xFF, 0xDE, 0x00}), "\xEF\xBF\xBD"},
      {bytes({0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41}), "A"},
      {bytes({0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41}), "A"},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0xFE, 0xFF}), "A\xEF\xBB\xBF"},
      {bytes({0xEF, 0xBB, 0xBF, 0x41, 0xFF, 0x42}), "A\xEF\xBF\xBD" "B"},
      {bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}), "A"},
      {bytes({0xC3, 0xA9}), "\xC3\xA9"},
      {bytes({0xE9}), "\xC3\xA9"},
      {bytes({0x80}), "\xE2\x80\xA2"},
      {bytes({0x9F}), "\xEF\xBF\xBD"},
      {bytes({0xA0}), "\xE2\x82\xAC"},
      {bytes({0x9E}), "\xC5\xBE"},
      {bytes({0x18}), "\xCB\x98"},
      {bytes({0x1F}), "\xCB\x9C"},
      {bytes({0x7F, 0xAD}), "\x7F\xC2\xAD"},
      {bytes({0x41, 0x00, 0x42}), std::string("A\0B", 3)},
      {"", ""},
      // A lone FE is PDFDocEncoding, not a byte-order mark.
      {bytes({0xFE}), "\xC3\xBE"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decode_text_string(input), expected) << hex(input);
    EXPECT_TRUE(text_string_eq(input, expected)) << hex(input);
  }
}

TEST(TextStringChars, ReportsTheEncodingChosen) {
  using E = TextStringChars::Encoding;
  // Pure ASCII reports PdfDoc although it is valid UTF-8 too, and C3 alone is a cut-off sequence,
  // so it falls back to PdfDoc.
  const std::vector<std::pair<std::string, E>> cases = {
      {bytes({0xFE, 0xFF}), E::Utf16Be},
      {bytes({0xEF, 0xBB, 0xBF}), E::Utf8Lenient},
      {bytes({0xC3, 0xA9}), E::Utf8},
      {"plain", E::PdfDoc},
      {bytes({0xC3}), E::PdfDoc},
  };
  for (const auto& [input, encoding] : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(input.data());
    EXPECT_EQ(TextStringChars(std::span(p, input.size())).encoding(), encoding) << hex(input);
  }
}

TEST(TextStringEq, ComparesWithoutDecodingFirst) {
  EXPECT_TRUE(text_string_eq(bytes({0xFE, 0xFF, 0x00, 0x41}), "A"));
  EXPECT_TRUE(text_string_eq("A", "A"));
  EXPECT_FALSE(text_string_eq(bytes({0xFE, 0xFF, 0x00, 0x41}), "AB"));
  EXPECT_FALSE(text_string_eq(bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), "A"));
  // The right side is taken literally, so its mark counts as a character.
  EXPECT_FALSE(text_string_eq("A", "\xEF\xBB\xBF" "A"));
  EXPECT_TRUE(text_string_eq("", ""));
  EXPECT_FALSE(text_string_eq("", "A"));
  // Decoded text is always UTF-8, so text that is not never matches.
  EXPECT_FALSE(text_string_eq(bytes({0xFE, 0xFF, 0xFF, 0xFD}), "\xFF"));
}

TEST(TextStringRoundTrip, EveryTextComesBackExceptLeadingByteOrderMarks) {
  const std::vector<std::string> texts = {
      "Hello", "", "tab\there", "Ol\xC3\xA1", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC", std::string("\x01\x00x", 3), "\x18\x7F", "A\xEF\xBB\xBF"};
  for (const auto& text : texts) {
    EXPECT_EQ(decode_text_string(encode_text_string(text).bytes), text) << text;
  }
  // The encoder writes both marks after its own FE FF, and the decoder drops the whole run.
  EXPECT_EQ(decode_text_string(encode_text_string("\xEF\xBB\xBF\xEF\xBB\xBF" "A").bytes), "A");
}

}  // namespace
}  // namespace varnosta::pdf
