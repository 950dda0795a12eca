// Glyph names as text, and the lookups through a simple TrueType font's
// cmap subtables, glyph names and Macintosh glyph order.
#include "fonts/glyph_names.hpp"

#include "font_fixtures.hpp"
#include "fonts/sfnt_font.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// Each table row pins one rule for turning a glyph name into text. The four digits after "uni"
// repeat, so "uni00410042" gives two characters, while "u" takes a single longer number: "u00410"
// is U+0410, not "A" followed by a zero. Lowercase hex, a surrogate, a value above 10FFFF and the
// empty part after the underscore in "A_" each give nullopt instead of partial text.
TEST(GlyphNames, Text) {
  const struct {
    const char* name;
    std::optional<std::string> text;
  } cases[] = {
      {"A", "A"},          {"uni0041", "A"},        {"uni00410042", "AB"}, {"u1F600", "\U0001F600"},
      {"u00410", "\u0410"}, {"f_i", "fi"},          {"fi", "\uFB01"},      {"a.sc", "a"},
      {"A.swash", "A"},    {"hyphen", "-"},         {"minus", "\u2212"},   {"nbspace", "\u00A0"},
      {"sfthyphen", "\u00AD"}, {"Euro", "\u20AC"}, {".notdef", std::nullopt}, {".null", std::nullopt},
      {"uni00e9", std::nullopt}, {"uniD800", std::nullopt}, {"A_", std::nullopt},
      {"u110000", std::nullopt},
      // Names beyond the Latin set, by the glyph list: Greek, Cyrillic, and
      // what TeX's fonts draw (ligatures, math symbols).
      {"Alpha", "\u0391"}, {"afii10017", "\u0410"}, {"ff", "\uFB00"}, {"ffi", "\uFB03"},
      {"asteriskmath", "\u2217"}, {"Alpha_ffi", "\u0391\uFB03"},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_text(c.name), c.text) << c.name;
  // The single-character lookup refuses a name that stands for two characters, though the text
  // lookup above gives "fi" for it.
  EXPECT_EQ(glyph_name_char("f_i"), std::nullopt);
  EXPECT_EQ(glyph_name_char("dotlessi"), U'\u0131');
  EXPECT_EQ(mac_glyph_name(0), ".notdef");
  EXPECT_EQ(mac_glyph_name(172), "nonbreakingspace");
  // The standard Macintosh order holds 258 names, so 257 is the last valid index.
  EXPECT_EQ(mac_glyph_name(257), "dcroat");
  EXPECT_EQ(mac_roman_char(0xCA), U' ');
  EXPECT_EQ(mac_roman_char(0xDB), U'\u20AC');
  EXPECT_EQ(mac_roman_char(0xF0), U'\uF8FF');
  // Standard encoding differs from ASCII here: 0x27 is the curly right quote, not the straight
  // apostrophe.
  EXPECT_EQ(standard_encoding_char(0x27), U'\u2019');
}

TEST(GlyphNames, HexPacking) {
  const std::uint8_t digits[] = {4, 1, 4};
  // An odd digit count is padded with a zero low digit: 4, 1, 4 becomes 0x41, 0x40.
  EXPECT_EQ(pack_hex_digits(digits), "\x41\x40");
  // The explicit length 3 keeps the zero bytes, which would otherwise end the string at once. The
  // lone last byte still yields a unit.
  EXPECT_EQ(pack_be_u16(std::string("\x00\x41\x00", 3), 8), (std::vector<std::uint16_t>{0x0041, 0x0000}));
  // The second argument caps the units returned: six bytes hold three, but only two come back.
  EXPECT_EQ(pack_be_u16("abcdef", 2).size(), 2u);
}

// A font whose code 0x41 reaches glyph "A.swash" through each kind of
// subtable the lookups know.
std::string spec(const std::string& cmaps, int post = 2) {
  return R"({"glyphs": [".notdef", "A.swash", "B"], "boxes": {"A.swash": [0,0,500,700]},
             "post": )" + std::to_string(post) + R"(, "cmaps": [)" + cmaps + "]}";
}

TEST(GlyphNames, ProgramLookups) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // 61505 is 0xF041, that is 0xF000 + 0x41, the range where symbol subtables place their codes.
  // Code 0x41 therefore reaches glyph 1 only when the last argument is true.
  const Bytes symbolic = make_font(spec(R"({"platform":3,"encoding":0,"format":4,"map":{"61505":"A.swash"}})"));
  const auto s = SfntFont::parse(symbolic);
  ASSERT_TRUE(s);
  EXPECT_EQ(simple_truetype_glyph(*s, 0x41, true), 1u);
  EXPECT_EQ(simple_truetype_glyph(*s, 0x41, false), std::nullopt);

  const Bytes named = make_font(spec(R"({"platform":1,"encoding":0,"format":0,"map":{"65":"A.swash"}})"));
  const auto n = SfntFont::parse(named);
  ASSERT_TRUE(n);
  // Name indexes from 258 up point into the font's own list, less 258. Code 0x41 maps to glyph 1,
  // whose index 258 picks "A.swash", which reads as "A".
  PostNames post{0x00020000, {0, 258, 259}, {"A.swash", "B"}};
  EXPECT_EQ(post_name_unicode(*n, post, 0x41), (std::pair<std::uint32_t, std::string>{0x41, "A"}));
  post.version = 0x00030000;
  EXPECT_EQ(post_name_unicode(*n, post, 0x41), (std::pair<std::uint32_t, std::string>{0x41, "A"}));
  // Glyph "B" has a name, but the cmap has no entry for 0x42, so there is no glyph to look up.
  EXPECT_EQ(post_name_unicode(*n, post, 0x42), std::nullopt);
}

TEST(GlyphNames, MacintoshOrder) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // Glyph 36 is A in the standard Macintosh order.
  std::string glyphs = R"([".notdef")";
  // With .notdef at 0, "g36" lands at glyph 36. Such names spell no character, so the answer has
  // to come from the glyph's position.
  for (int i = 1; i < 40; ++i) glyphs += ", \"g" + std::to_string(i) + "\"";
  glyphs += "]";
  // The Macintosh subtable stays fixed at g36; only the glyph that the Unicode subtable gives for
  // U+0041 varies.
  const auto font = [&](const char* unicode_glyph) {
    return make_font(R"({"glyphs": )" + glyphs + R"(, "boxes": {"g36": [0,0,500,700]}, "cmaps": [
        {"platform":1,"encoding":0,"format":6,"map":{"65":"g36"}},
        {"platform":3,"encoding":1,"format":4,"map":{"65":")" + unicode_glyph + R"("}}]})");
  };
  const Bytes agree = font("g36");
  const auto a = SfntFont::parse(agree);
  ASSERT_TRUE(a);
  EXPECT_EQ(mac_order_unicode(*a, 0x41), (std::pair<std::uint32_t, std::string>{0x41, "A"}));
  // Position 36 still suggests "A", but U+0041 now leads to glyph 37, and that disagreement
  // withdraws the answer.
  const Bytes differ = font("g37");
  const auto d = SfntFont::parse(differ);
  ASSERT_TRUE(d);
  EXPECT_EQ(mac_order_unicode(*d, 0x41), std::nullopt);
}

// The inputs fail at successive checks: 11 bytes miss the 12-byte header, two have refused tags,
// and the last announces two 16-byte table records but holds one byte after the header.
TEST(SfntFont, Directory) {
  const struct {
    Bytes bytes;
    const char* error;
  } cases[] = {
      {Bytes(11, 0), "the font data is too short"},
      {Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}, "the font data is a font collection"},
      {Bytes{'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}, "the font data is not a TrueType or OpenType font"},
      {Bytes{0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1}, "the font's table directory is cut off"},
  };
  for (const auto& c : cases) {
    const auto font = SfntFont::parse(c.bytes);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error(), c.error);
  }
  // A valid tag with zero tables still parses, so callers must cope with a font that has no glyphs
  // and no cmap.
  const Bytes empty{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0};
  const auto font = SfntFont::parse(empty);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyph_count(), 0u);
  EXPECT_FALSE(font->unicode_cmap().has_value());
}

}  // namespace
}  // namespace varnosta::fonts
