// The font model: splitting shown strings, widths, decoding, encoding, and
// the range table.
#include "fonts/pdf_font.hpp"

#include "base/utf8.hpp"
#include "fonts/font_reader.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

void base_append(std::string& s, char32_t c) { base::append_utf8(s, c); }

PdfFont ranges_font(std::vector<CodeSpaceRange> ranges) {
  PdfFont f = default_helvetica_font();
  f.code_space.kind = CodeSpace::Ranges;
  f.code_space.ranges = std::move(ranges);
  return f;
}

TEST(PdfFont, SplitCharCodes) {
  const PdfFont mixed = ranges_font({{std::string(1, '\0'), "\x80", 1}, {"\x81\x40", "\xFE\xFE", 2}});
  struct Case {
    const PdfFont* font;
    std::string bytes;
    std::vector<CharCode> codes;
  };
  const PdfFont only_two = ranges_font({{"\x81\x40", "\xFE\xFE", 2}});
  PdfFont identity = default_helvetica_font();
  identity.code_space.kind = CodeSpace::TwoByteIdentity;
  const PdfFont one = default_helvetica_font();
  const PdfFont empty_ranges = ranges_font({});
  const Case cases[] = {
      {&mixed, std::string("\x41\x81\x40", 3), {{0x41, 1}, {0x8140, 2}}},
      {&mixed, "\x81", {{0x81, 1}}},
      {&mixed, "\xFF", {{0xFF, 1}}},
      {&only_two, "AB", {{0x4142, 2}}},
      // A ranged code cut short by the end of the string takes what is left.
      {&only_two, "ABC", {{0x4142, 2}, {0x43, 1}}},
      {&identity, "ABC", {{0x4142, 2}, {0x43, 1}}},
      {&one, "AB", {{0x41, 1}, {0x42, 1}}},
      {&empty_ranges, "AB", {{0x41, 1}, {0x42, 1}}},
      {&one, "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_char_codes(*c.font, c.bytes), c.codes);
  // A code longer than four bytes keeps its last four.
  const PdfFont five = ranges_font({{std::string(5, '\0'), std::string(5, '\xFF'), 5}});
  EXPECT_EQ(split_char_codes(five, "\x01\x02\x03\x04\x05"), (std::vector<CharCode>{{0x02030405, 5}}));
}

TEST(PdfFont, CodeWidths) {
  PdfFont simple = default_helvetica_font();
  simple.standard_font = no_standard_font;
  simple.first_char = 32;
  simple.widths.assign(95, 600);
  simple.missing_width = 250;
  EXPECT_DOUBLE_EQ(font_code_width(simple, 31), 0.25);
  EXPECT_DOUBLE_EQ(font_code_width(simple, 127), 0.25);
  EXPECT_DOUBLE_EQ(font_code_width(simple, 32), 0.6);

  PdfFont times = default_helvetica_font();
  times.standard_font = times_roman;
  times.scale = 0.5;  // not applied to standard widths
  EXPECT_DOUBLE_EQ(font_code_width(times, 0x41), 0.722);
  EXPECT_DOUBLE_EQ(font_code_width(times, 300), 500 * 0.5);

  // MacRoman 0xD5 is U+2019, measured in the WinAnsiEncoding column 0x92.
  PdfFont mac = default_helvetica_font();
  mac.unicode_map.encoding_texts[0xD5] = "\u2019";
  EXPECT_DOUBLE_EQ(font_code_width(mac, 0xD5), standard_width(helvetica, 0x92) / 1000.0);
  EXPECT_NE(standard_width(helvetica, 0x92), standard_width(helvetica, 0xD5));

  PdfFont cid = default_helvetica_font();
  cid.is_cid = true;
  cid.missing_width = 1000;
  cid.cid_widths[5] = 300;
  cid.cid_width_ranges.values = {{10, 20, 700}};
  const std::pair<std::uint32_t, std::uint32_t> span{10, 20};
  cid.cid_width_ranges.table = build_range_table(std::span(&span, 1), false);
  EXPECT_DOUBLE_EQ(font_code_width(cid, 5), 0.3);
  EXPECT_DOUBLE_EQ(font_code_width(cid, 15), 0.7);
  EXPECT_DOUBLE_EQ(font_code_width(cid, 21), 1.0);
}

UnicodeMap tounicode(const std::string& text) {
  UnicodeMap map;
  read_tounicode_cmap(text, map);
  return map;
}

TEST(PdfFont, LaterDefinitionsWin) {
  const UnicodeMap range_first =
      tounicode("1 beginbfrange <01> <05> <0041> endbfrange 1 beginbfchar <03> <0058> endbfchar");
  EXPECT_EQ(code_text(range_first, 3), "X");
  EXPECT_EQ(code_text(range_first, 4), "D");
  const UnicodeMap single_first =
      tounicode("1 beginbfchar <03> <0058> endbfchar 1 beginbfrange <01> <05> <0041> endbfrange");
  EXPECT_EQ(code_text(single_first, 3), "C");
  // Above 0xFFFF the breakpoints and the singles map answer.
  const UnicodeMap wide = tounicode(
      "1 beginbfrange <00010000> <00010002> <0041> endbfrange 1 beginbfchar <00010001> <005A> "
      "endbfchar");
  EXPECT_EQ(code_text(wide, 0x10000), "A");
  EXPECT_EQ(code_text(wide, 0x10001), "Z");
  EXPECT_EQ(code_text(wide, 0x10002), "C");
  EXPECT_EQ(code_text(wide, 0x10003), std::nullopt);
}

TEST(PdfFont, DecodeAndEncode) {
  PdfFont f = default_helvetica_font();
  f.unicode_map = tounicode("1 beginbfrange <10> <12> <D83D> endbfrange");
  // Unpaired surrogates decode to U+FFFD, and U+FFFD encodes to the lowest
  // usable code.
  EXPECT_EQ(decode_font_text(f, "\x10\x11\x12"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(encode_text_for_font(f, "\uFFFD"), "\x10");

  PdfFont g = default_helvetica_font();
  g.unicode_map.encoding_texts.clear();
  g.reverse_map.clear();
  g.unicode_map = tounicode("1 beginbfchar <01> <0041> <03> <0043> endbfchar");
  EXPECT_EQ(decode_font_text(g, "\x01\x02\x03"), "AC");  // code 2 has no text
  EXPECT_EQ(decode_font_text(g, "\x02"), "");

  // A character that a reverse entry and a range both show takes the lower.
  PdfFont h = default_helvetica_font();
  h.unicode_map = tounicode("1 beginbfrange <20> <30> <0041> endbfrange");
  h.reverse_map = {{U'B', 0x60}};
  EXPECT_EQ(encode_text_for_font(h, "B"), "\x21");
  EXPECT_EQ(encode_text_for_font(h, "BZ"), std::nullopt);

  // The empty text is always encodable; other text not after a budget
  // refusal.
  PdfFont spent = default_helvetica_font();
  spent.budget_exhausted = true;
  EXPECT_EQ(encode_text_for_font(spent, ""), "");
  EXPECT_EQ(encode_text_for_font(spent, "A"), std::nullopt);
  EXPECT_EQ(encode_text_for_font(default_helvetica_font(), "Hi!"), "Hi!");
}

TEST(PdfFont, CompositeEncodingAndUsability) {
  PdfFont f = default_helvetica_font();
  f.is_cid = true;
  f.code_space.kind = CodeSpace::Ranges;
  f.code_space.ranges = {{std::string(1, '\0'), "\x80", 1}, {"\x81\x40", "\xFE\xFE", 2}};
  f.code_length = 2;
  f.unicode_map = tounicode("1 beginbfchar <41> <0041> endbfchar");
  f.reverse_map = {{U'A', 0x41}};
  // "A" is a one-byte code of that space: written as two bytes it would
  // read back as codes 00 and 41.
  EXPECT_EQ(encode_text_for_font(f, "A"), "A");
  EXPECT_EQ(split_char_codes(f, "A").size(), 1u);

  // A subset composite font without widths: the glyph set decides, else DW.
  PdfFont subset = default_helvetica_font();
  subset.is_cid = true;
  subset.is_subset = true;
  subset.unicode_map = tounicode("1 beginbfrange <0001> <0003> <0041> endbfrange");
  EXPECT_FALSE(code_is_usable(subset, 1, U'A'));
  subset.has_dw = true;
  EXPECT_TRUE(code_is_usable(subset, 1, U'A'));
  subset.glyph_set = {0b100};  // CID 2 only
  EXPECT_FALSE(code_is_usable(subset, 1, U'A'));
  EXPECT_TRUE(code_is_usable(subset, 2, U'B'));
  EXPECT_FALSE(code_is_usable(subset, 200, U'A'));
  EXPECT_FALSE(code_is_usable(subset, 2, U'A'));  // text must match
  PdfFont cid0 = subset;
  cid0.is_subset = false;
  cid0.unicode_map = tounicode("1 beginbfchar <0000> <0041> endbfchar");
  EXPECT_FALSE(code_is_usable(cid0, 0, U'A'));  // CID 0 is notdef

  // Simple fonts: widths decide; a zero-width space only outside subsets.
  PdfFont simple = default_helvetica_font();
  simple.first_char = 32;
  simple.widths = {0, 500};
  EXPECT_TRUE(code_is_usable(simple, 32, U' '));
  EXPECT_TRUE(code_is_usable(simple, 33, U'!'));
  simple.is_subset = true;
  EXPECT_FALSE(code_is_usable(simple, 32, U' '));
  EXPECT_FALSE(code_is_usable(simple, 40, U'('));
}

TEST(PdfFont, EncodingThroughManyRangesUsesTheIndex) {
  // More ranges times characters than a plain scan takes: the index over
  // the destinations must find the same lowest codes, a destination that
  // wraps past FFFF included.
  PdfFont f = default_helvetica_font();
  f.is_cid = true;
  f.code_length = 2;
  f.code_space.kind = CodeSpace::TwoByteIdentity;
  f.reverse_map.clear();
  f.unicode_map.encoding_texts.clear();
  std::string cmap = "2001 beginbfrange\n";
  char line[64];
  for (unsigned i = 0; i < 2000; ++i) {
    std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", 0x100 + i * 16, 0x10F + i * 16,
                  0x4E00 + i * 16);
    cmap += line;
  }
  cmap += "<F000> <F00F> <FFF8>\nendbfrange\n";
  // A second, higher range for the same characters never wins.
  cmap += "1 beginbfrange <FF00> <FF0F> <4E00> endbfrange\n";
  f.unicode_map = tounicode(cmap);
  std::string text;
  std::string expected;
  for (unsigned k = 0; k < 600; ++k) {
    const char32_t c = 0x4E00 + k * 7;
    base_append(text, c);
    const std::uint32_t code = 0x100 + (c - 0x4E00);
    expected += static_cast<char>(code >> 8);
    expected += static_cast<char>(code & 0xFF);
  }
  base_append(text, U'\x03');  // reached through the wrapped range: FFF8 + 11
  expected += "\xF0\x0B";
  EXPECT_EQ(encode_text_for_font(f, text), expected);
}

TEST(RangeTable, OverlapsResolveByListOrder) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> spans = {{5, 10}, {8, 20}};
  EXPECT_EQ(build_range_table(spans, false).breaks,
            (std::vector<RangeBreak>{{5, true, 0}, {11, true, 1}, {21, false, 0}}));
  EXPECT_EQ(build_range_table(spans, true).breaks,
            (std::vector<RangeBreak>{{5, true, 0}, {8, true, 1}, {21, false, 0}}));
  const RangeTable t = build_range_table(spans, false);
  EXPECT_EQ(t.find(4), std::nullopt);
  EXPECT_EQ(t.find(9), 0u);
  EXPECT_EQ(t.find(15), 1u);
  EXPECT_EQ(t.find(21), std::nullopt);
  // An empty interval covers nothing; the top of the key space works.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> odd = {{9, 3}, {4294967290u, 4294967295u}};
  const RangeTable u = build_range_table(odd, false);
  EXPECT_EQ(u.find(5), std::nullopt);
  EXPECT_EQ(u.find(4294967295u), 1u);
}

}  // namespace
}  // namespace varnosta::fonts
