// The Unicode of a drawn glyph by the rules of each font kind, over font
// records built in memory.
#include "text/device.hpp"
#include "text_support.hpp"

#include "tovrin-cmap/cmap.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace ti = tovrin::interpret;
namespace cm = tovrin::cmap;
using varnosta::render::text::glyph_unicode;

cm::CMap parse_map(std::string_view text) {
  static const cm::CMapResolver no_parents =
      cm::make_cmap_resolver([](const cm::CMapName&) { return std::optional<cm::CMapBytes>(); });
  auto map = cm::parse_cmap({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, no_parents);
  EXPECT_TRUE(map) << text;
  return map ? std::move(*map) : cm::CMap{};
}

ti::FontHandle font_of(std::shared_ptr<const ti::TrueTypeFont> tt) {
  auto font = std::make_shared<ti::InterpFont>();
  font->kind = ti::FontKind::TrueType;
  font->truetype = std::move(tt);
  return font;
}
ti::FontHandle font_of(std::shared_ptr<const ti::CidFont> cid) {
  auto font = std::make_shared<ti::InterpFont>();
  font->kind = ti::FontKind::Type0;
  font->cid = std::move(cid);
  return font;
}
ti::FontHandle font_of(std::shared_ptr<const ti::Type3Font> t3) {
  auto font = std::make_shared<ti::InterpFont>();
  font->kind = ti::FontKind::Type3;
  font->type3 = std::move(t3);
  return font;
}

struct Case {
  const char* name;
  ti::FontHandle font;
  std::uint32_t code;
  std::optional<std::u32string> expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ti::InterpGlyph glyph;
    glyph.font = c.font;
    glyph.code = c.code;
    EXPECT_EQ(glyph_unicode(glyph), c.expected) << c.name;
  }
}

const std::optional<std::u32string> none;

// A (1,0) cmap subtable of format 0 sending `code` to `glyph`.
ti::SfntCmapRecord mac_subtable(std::vector<std::uint8_t>& bytes, std::uint8_t code, std::uint8_t glyph) {
  bytes.assign(262, 0);
  bytes[3] = 6;  // length 262 (0x0106)
  bytes[2] = 1;
  bytes[6 + code] = glyph;
  return ti::SfntCmapRecord{1, 0, bytes};
}

TEST(GlyphUnicode, TrueTypeFonts) {
  // ToUnicode results all win, U+0000 included.
  auto mapped = std::make_shared<ti::TrueTypeFont>();
  mapped->to_unicode = parse_map("1 beginbfchar <01> <0000> <02> <00660069> endbfchar");
  mapped->encoding.base = ti::BaseEncoding::WinAnsi;

  // A nonsymbolic font reads its encoding: the second codes of space and
  // hyphen, a Differences entry naming nbspace.
  auto winansi = std::make_shared<ti::TrueTypeFont>();
  winansi->flags = ti::FontFlags{0x20};
  winansi->encoding.base = ti::BaseEncoding::WinAnsi;
  winansi->encoding.differences[0xA1] = "nbspace";
  winansi->encoding.differences[0xA2] = "f_f_i";

  // A symbolic font with the built-in encoding: post-name text of the
  // glyph, else the WinAnsi names (codes below 41 without one give none).
  auto symbolic = std::make_shared<ti::TrueTypeFont>();
  symbolic->glyph_texts[5] = "\xce\xa9";  // the glyph of 0x41 reads U+03A9
  symbolic->gid_cache[0x41] = 5;
  symbolic->gid_cache[0x42] = 6;  // no text: by name
  symbolic->post_names["x"] = 1;

  // Symbolic, no declared encoding and no post names: the Macintosh glyph
  // order names the glyph when it agrees with Mac OS Roman.
  std::vector<std::uint8_t> agree_bytes;
  std::vector<std::uint8_t> differ_bytes;
  auto mac_order = std::make_shared<ti::TrueTypeFont>();
  mac_order->no_declared_encoding = true;
  mac_order->gid_cache[0x80] = 98;  // Adieresis in the Macintosh order
  mac_order->cmap = std::vector<ti::SfntCmapRecord>{mac_subtable(agree_bytes, 0x80, 98)};
  auto mac_differ = std::make_shared<ti::TrueTypeFont>();
  mac_differ->no_declared_encoding = true;
  mac_differ->gid_cache[0x80] = 99;  // Aring: not 0x80's Mac OS Roman name
  mac_differ->cmap = std::vector<ti::SfntCmapRecord>{mac_subtable(differ_bytes, 0x80, 99)};

  // Post names that only repeat the symbol area's code points (uniF061)
  // read as the code in the Symbol font when the file names that one, else
  // as the code's own character.
  const auto symbol_area = [](std::uint8_t standard) {
    auto font = std::make_shared<ti::TrueTypeFont>();
    font->symbol_standard = standard;
    font->glyph_texts[7] = "\xef\x81\xa1";  // U+F061
    font->glyph_texts[8] = "\xef\x80\xab";  // U+F02B
    font->glyph_texts[9] = "\xee\x80\x80";  // U+E000: a private character of the font's own
    font->gid_cache[0x61] = 7;
    font->gid_cache[0x2B] = 8;
    font->gid_cache[0x62] = 9;
    return font;
  };

  // A standard-14 substitute (Helvetica, StandardEncoding) answers alone:
  // its 0xA0 has no name, and no later rule reads it as a space.
  auto substitute = std::make_shared<ti::TrueTypeFont>();
  substitute->standard = ti::standard_font_by_index(0)->type1;

  check({
      {"standard_letter", font_of(substitute), 0x41, U"A"},
      {"standard_fi", font_of(substitute), 0xAE, U"\uFB01"},
      {"standard_unnamed_stops", font_of(substitute), 0xA0, none},
      {"to_unicode_nul_wins", font_of(mapped), 0x01, std::u32string(1, U'\0')},
      {"to_unicode_text", font_of(mapped), 0x02, U"fi"},
      {"to_unicode_miss_reads_encoding", font_of(mapped), 0x41, U"A"},
      {"winansi_a0_space", font_of(winansi), 0xA0, U" "},
      {"winansi_ad_hyphen", font_of(winansi), 0xAD, U"-"},
      {"differences_nbspace", font_of(winansi), 0xA1, U"\u00A0"},
      {"differences_ligature_name", font_of(winansi), 0xA2, U"ffi"},
      {"code_zero_notdef", font_of(winansi), 0x00, none},
      {"post_text", font_of(symbolic), 0x41, U"\u03A9"},
      {"post_text_absent_by_name", font_of(symbolic), 0x42, U"B"},
      {"builtin_low_code", font_of(symbolic), 0x05, none},
      {"builtin_a0", font_of(symbolic), 0xA0, U" "},
      {"mac_order_agrees", font_of(mac_order), 0x80, U"\u00C4"},
      {"mac_order_differs_winansi", font_of(mac_differ), 0x80, U"\u20AC"},
      {"symbol_area_in_symbol", font_of(symbol_area(13)), 0x61, U"\u03B1"},
      {"symbol_area_plus_in_symbol", font_of(symbol_area(13)), 0x2B, U"+"},
      {"symbol_area_in_dingbats", font_of(symbol_area(12)), 0x61, U"a"},
      {"symbol_area_elsewhere", font_of(symbol_area(14)), 0x61, U"a"},
      {"symbol_area_plus_elsewhere", font_of(symbol_area(14)), 0x2B, U"+"},
      {"private_use_outside_the_area", font_of(symbol_area(13)), 0x62, U"\uE000"},
  });
}

TEST(GlyphUnicode, CidFonts) {
  const std::string two_byte = "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
  auto identity = std::make_shared<ti::CidFont>();
  identity->to_unicode_names_identity = true;

  // Keyed by code, a bfchar; a cidchar in the ToUnicode map is read as the
  // character it holds.
  auto by_code = std::make_shared<ti::CidFont>();
  by_code->cmap = parse_map(two_byte + "1 begincidrange <0000> <FFFF> 0 endcidrange");
  by_code->to_unicode = parse_map(two_byte + "1 beginbfchar <0003> <4E2D> endbfchar "
                                  "2 begincidchar <0004> 65 <0005> 55296 endcidchar");

  // Keyed by CID: code 0x0101 has CID 3.
  auto by_cid = std::make_shared<ti::CidFont>();
  by_cid->cmap = parse_map(two_byte + "1 begincidchar <0101> 3 endcidchar");
  by_cid->to_unicode = parse_map(two_byte + "2 beginbfchar <0003> <0042> <0000> <0043> endbfchar");
  by_cid->unicode_by_cid = true;

  check({
      {"identity_letter", font_of(identity), 0x41, U"A"},
      {"identity_cjk", font_of(identity), 0x4E2D, U"\u4E2D"},
      {"identity_supplementary", font_of(identity), 0x1F600, U"\U0001F600"},
      {"identity_surrogate", font_of(identity), 0xD800, none},
      {"identity_control", font_of(identity), 0x1F, none},
      {"identity_c1_control", font_of(identity), 0x85, none},
      {"identity_past_unicode", font_of(identity), 0x110000, none},
      {"bfchar", font_of(by_code), 0x0003, U"\u4E2D"},
      {"cidchar_scalar", font_of(by_code), 0x0004, U"A"},
      {"cidchar_surrogate", font_of(by_code), 0x0005, none},
      {"unmapped", font_of(by_code), 0x0009, none},
      {"by_cid", font_of(by_cid), 0x0101, U"B"},
      {"by_cid_no_cid_is_zero", font_of(by_cid), 0x0202, U"C"},
  });
}

TEST(GlyphUnicode, Type3Fonts) {
  // Names no rule reads that spell their codes: printable ASCII as itself,
  // other codes by the numbers of their names.
  auto spelled = std::make_shared<ti::Type3Font>();
  spelled->encoding.differences = {{65, "g65"}, {200, "g200"}, {66, "Adieresis"}};
  // One control code with such a name turns the numbers off for the font.
  auto control = std::make_shared<ti::Type3Font>();
  control->encoding.differences = {{5, "g5"}, {65, "g1"}, {200, "g200"}};
  // A name whose number is not its code does too.
  auto wrong = std::make_shared<ti::Type3Font>();
  wrong->encoding.differences = {{65, "g1"}, {200, "g200"}};
  auto mapped = std::make_shared<ti::Type3Font>();
  mapped->to_unicode = parse_map("1 beginbfchar <41> <0000> endbfchar");
  mapped->encoding.base = ti::BaseEncoding::WinAnsi;

  check({
      {"ascii_itself", font_of(spelled), 65, U"A"},
      {"glyph_list_name", font_of(spelled), 66, U"\u00C4"},
      {"spelled_code", font_of(spelled), 200, U"\u00C8"},
      {"no_name_ascii", font_of(spelled), 0x7A, U"z"},
      {"no_name_high", font_of(spelled), 0xE0, none},
      {"control_ascii_still_itself", font_of(control), 65, U"A"},
      {"control_turns_numbers_off", font_of(control), 200, none},
      {"wrong_number_turns_numbers_off", font_of(wrong), 200, none},
      {"to_unicode_nul_wins", font_of(mapped), 0x41, std::u32string(1, U'\0')},
      {"winansi_a0_space", font_of(mapped), 0xA0, U" "},
      {"wide_code", font_of(mapped), 300, none},
  });
  EXPECT_TRUE(ti::type3_names_describe_codes(*spelled));
  EXPECT_FALSE(ti::type3_names_describe_codes(*control));
  EXPECT_FALSE(ti::type3_names_describe_codes(*wrong));
}

std::string without_spaces(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f' || c == '\r'; });
  return s;
}

// Non-embedded CID fonts over predefined CMaps read their collections'
// Unicode as pdftotext does.
TEST(GlyphUnicode, CjkPagesAsPdftotextPrintsThem) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Face {
    const char* cmap;
    const char* ordering;
    const char* text;  // hex
  };
  const Face faces[] = {
      {"90ms-RKSJ-H", "Japan1", "93FA967B8CEA"}, {"UniJIS-UCS2-H", "Japan1", "65E5672C8A9E"},
      {"GBK-EUC-H", "GB1", "D6D0CEC441"},        {"KSCms-UHC-H", "Korea1", "C7D1B1B9BEEE"},
      {"ETen-B5-H", "CNS1", "A4A4A4E5"},          {"UniJIS-UCS2-V", "Japan1", "65E5672C"},
  };
  base_testing::TempDir dir("glyph-unicode");
  const std::string path = (dir.path() / "cjk.pdf").string();
  for (const Face& face : faces) {
    const std::string font =
        std::string("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /") + face.cmap +
        " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo "
        "<< /Registry (Adobe) /Ordering (" + face.ordering + ") /Supplement 2 >> "
        "/FontDescriptor << /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >> >>] >>";
    const std::string file =
        render_text_testing::one_page(std::string("BT /F1 12 Tf 72 700 Td <") + face.text + "> Tj ET", "", {}, font);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    const auto theirs = base_testing::run_command("pdftotext -raw " + base_testing::shell_quote(path) + " -");
    ASSERT_EQ(theirs.status, 0) << face.cmap;
    std::string expected = without_spaces(theirs.output);
    // Known difference: poppler's own table gives GBK's one-byte A (CID
    // 846) as the full-width U+FF21; the collection's UCS2 map gives U+0041.
    if (const auto at = expected.find("\uFF21"); at != std::string::npos) expected.replace(at, 3, "A");
    EXPECT_GE(expected.size(), 6u) << face.cmap;  // at least two CJK characters
    EXPECT_EQ(without_spaces(render_text_testing::page_text(file)), expected) << face.cmap;
  }
}

}  // namespace
