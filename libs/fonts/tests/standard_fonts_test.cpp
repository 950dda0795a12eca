// The standard fonts: widths, WinAnsiEncoding, names, descriptor flags and
// number lists.
#include "fonts/standard_fonts.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

// Fonts are chosen by index: 0 to 3 are the Helvetica faces, 4 to 7 Times, 8 to 11 Courier, 12
// Symbol and 13 ZapfDingbats. A width of 0 stands for a code without a glyph.
TEST(StandardFonts, WidthsOfTellingEntries) {
  struct Case {
    StandardFont font;
    std::uint8_t code;
    std::uint16_t width;
  };
  const Case cases[] = {
      {0, 0x20, 278}, {0, 0x27, 191}, {0, 0x40, 1015}, {0, 0x60, 333}, {0, 0x80, 556},
      {0, 0xA0, 278}, {0, 0xAD, 333}, {1, 0x27, 238}, {4, 0x20, 250},  {4, 0x27, 180},
      {4, 0x99, 980}, {12, 0x61, 631}, {12, 0xA0, 750}, {13, 0x20, 278}, {13, 0x21, 974},
      // codes without a glyph
      {0, 0x1F, 0}, {0, 0x7F, 0}, {0, 0x81, 0}, {0, 0x9D, 0}, {12, 0x80, 0}, {12, 0xFF, 0},
      {13, 0x8E, 0}, {13, 0xA0, 0}, {13, 0xFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standard_width(c.font, c.code), c.width)
        << standard_font_name(c.font) << " code " << int(c.code);
  }
  // Every assigned code of the four Courier faces is 600 wide.
  for (StandardFont f = 8; f <= 11; ++f) {
    // The counter is wider than the code it is cast to, since an 8-bit one would wrap from 255 to
    // 0 and never end the loop.
    for (unsigned code = 0x20; code < 256; ++code) {
      const std::uint16_t w = standard_width(f, static_cast<std::uint8_t>(code));
      EXPECT_TRUE(w == 0 || w == 600) << int(f) << " " << code;
    }
  }
  EXPECT_EQ(standard_font_name(3), "Helvetica-BoldOblique");
  EXPECT_EQ(standard_font_name(13), "ZapfDingbats");
  // 14 is one past the last font and gives an empty name.
  EXPECT_EQ(standard_font_name(14), "");
}

TEST(StandardFonts, TextWidth) {
  EXPECT_EQ(standard_text_width(0, "", 12), 0);
  // Widths are thousandths of the font size: 667 * 10 / 1000 = 6.67.
  EXPECT_DOUBLE_EQ(standard_text_width(0, "A", 10), 6.67);
  struct Case {
    StandardFont font;
    const char* text;
    double width;
  };
  const Case cases[] = {
      {0, "\u20AC", 556}, {0, "\u00E9", 556}, {0, "\t", 278}, {0, "\u00A0", 278},
      {0, "\u0101", 556},  // measured as "?"
      {12, "a", 631},     {13, "!", 974},
  };
  // At size 1000 the result equals the glyph's table width, so the cases can list widths unscaled.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(standard_text_width(c.font, c.text, 1000), c.width) << c.text;
}

TEST(StandardFonts, WinAnsiEncoding) {
  // A tab turns into a space only when a whole string is encoded; win_ansi_code on its own has no
  // code for it.
  EXPECT_EQ(encode_win_ansi("a\tb"), "\x61\x20\x62");
  EXPECT_EQ(encode_win_ansi("\u20AC"), "\x80");
  EXPECT_EQ(encode_win_ansi("\u0100"), "?");
  EXPECT_EQ(encode_win_ansi("\n"), "?");
  EXPECT_EQ(encode_win_ansi("\u00E9\u2122"), "\xE9\x99");
  EXPECT_EQ(win_ansi_code(U'\u00A0'), 0xA0);
  EXPECT_EQ(win_ansi_code(U'\u00AD'), 0xAD);
  EXPECT_EQ(win_ansi_code(U'\u0178'), 0x9F);
  // These are code points, not bytes: byte 0x9F belongs to U+0178, so U+009F itself has no code.
  for (char32_t c : {U'\t', U'\n', U'\r', U'\x7F', U'\x81', U'\x9F'}) {
    EXPECT_EQ(win_ansi_code(c), std::nullopt) << std::uint32_t(c);
  }
  // Decoding doesn't mirror encoding here: U+00A0 encodes to 0xA0, which comes back as a plain
  // space, and 0xAD comes back as a plain hyphen.
  EXPECT_EQ(win_ansi_char(0xA0), U' ');
  EXPECT_EQ(win_ansi_char(0xAD), U'-');
  EXPECT_EQ(win_ansi_char(0x81), 0u);
  EXPECT_EQ(win_ansi_char(0x27), U'\'');
}

TEST(StandardFonts, NearestStandardFont) {
  struct Case {
    const char* name;
    std::optional<StandardFontMatch> match;
  };
  // The index is the family's first face plus 1 for bold and 2 for italic, so Arial,BoldItalic
  // gives 0 + 1 + 2 = 3. Symbol has a single face, so its style is dropped.
  const Case cases[] = {
      {"ABCDEF+Arial,BoldItalic", StandardFontMatch{3, false}},
      {"TimesNewRomanPSMT", StandardFontMatch{4, false}},
      {"LiberationSerif-Bold", StandardFontMatch{5, true}},
      {"Microsoft Sans Serif", std::nullopt},
      {"DejaVuSans", std::nullopt},
      {"CourierNewPS-BoldMT", StandardFontMatch{9, false}},
      {"NotoSansMono", StandardFontMatch{8, true}},
      {"ZapfChancery-MediumItalic", StandardFontMatch{13, false}},
      {"Symbol,Bold", StandardFontMatch{12, false}},
      {"Helvetica+", std::nullopt},
      {"Helvetica-Oblique", StandardFontMatch{2, false}},
      {"Georgia Roman", StandardFontMatch{4, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(standard_font_for_name(c.name), c.match) << c.name;
}

TEST(StandardFonts, DescriptorFlagsAndNumberLists) {
  // Objects are numbered from 1 in the order given, so the array is object 3 and the number 32 is
  // object 4.
  const pdf::CosDocument doc = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "[500 600.5 /x]",
       "32"}));
  // Reals lose their fraction and references are followed. Values outside 32 bits give 0, so -1
  // doesn't wrap to 4294967295.
  const struct {
    pdf::CosObject flags;
    std::uint32_t value;
  } cases[] = {
      {pdf::CosObject::integer(32), 32},         {pdf::CosObject::real(32.9), 32},
      {pdf::CosObject::integer(-1), 0},          {pdf::CosObject::integer(4294967296), 0},
      {pdf::CosObject::name("x"), 0},            {pdf::CosObject::reference(4, 0), 32},
      {pdf::CosObject::integer(4294967295), 4294967295u},
  };
  for (const auto& c : cases) {
    pdf::CosDictionary descriptor;
    pdf::dict_set(descriptor, "Flags", c.flags);
    EXPECT_EQ(font_descriptor_flags(doc, descriptor), c.value);
  }
  EXPECT_EQ(font_descriptor_flags(doc, pdf::CosDictionary{}), 0u);
  const pdf::CosObject list = pdf::CosObject::reference(3, 0);
  // The name /x reads as 0 instead of being skipped, which keeps later entries at their index.
  EXPECT_EQ(read_number_list(doc, &list), (std::vector<double>{500, 600.5, 0}));
  const pdf::CosObject not_array = pdf::CosObject::integer(3);
  EXPECT_TRUE(read_number_list(doc, &not_array).empty());
  EXPECT_TRUE(read_number_list(doc, nullptr).empty());
}

}  // namespace
}  // namespace varnosta::fonts
