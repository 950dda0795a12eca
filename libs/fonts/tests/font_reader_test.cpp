// Reading font dictionaries: metrics of every kind, the Unicode map from
// encodings, Differences and ToUnicode, and what the reader adds around
// them (names, glyph sets, program widths, reverse map, budget mark).
#include "fonts/font_reader.hpp"

#include "base/utf8.hpp"
#include "font_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// A document whose object 3 is the font; `more` are objects 4, 5, ...
PdfFont load(const std::string& font, const std::vector<std::string>& more = {}) {
  // The document lives only inside this function, while the tests go on using the returned font,
  // so what they ask of a PdfFont must not depend on the document.
  const FontDoc d = font_doc(font, more);
  return load_pdf_font(d.document, d.font);
}

TEST(FontMetrics, SimpleFonts) {
  // With neither widths nor a descriptor the reader falls back on its defaults: the index for the
  // standard font of that name, and an ascent and descent of 0.9 and -0.25 em.
  const PdfFont bare = load("<< /Type /Font /BaseFont /Times-Bold >>");
  EXPECT_FALSE(bare.is_cid);
  EXPECT_EQ(bare.standard_font, 5);
  EXPECT_EQ(bare.missing_width, 0);
  EXPECT_EQ(bare.ascent, 0.9);
  EXPECT_EQ(bare.descent, -0.25);
  EXPECT_EQ(load("<< /Type /Font /Subtype /TrueType /BaseFont /Verdana >>").standard_font, 0);
  // Widths of its own take precedence: even a font named Helvetica is then not tied to a standard
  // font.
  const PdfFont widths = load("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [250 300] >>");
  EXPECT_EQ(widths.standard_font, no_standard_font);
  EXPECT_EQ(widths.widths, (std::vector<double>{250, 300}));
  const struct {
    const char* first;
    std::uint32_t value;
  } firsts[] = {{"-5", 0}, {"1e12", 4294967295u}, {"32.9", 32}, {"1000000000000", 4294967295u}};
  // FirstChar is cut to a whole number and held within 32 bits. 32.9 becomes 32, -5 becomes 0 and
  // 1000000000000 becomes 4294967295; a plain wrap would have given 3567587328.
  for (const auto& c : firsts) {
    EXPECT_EQ(load(std::string("<< /Subtype /Type1 /FirstChar ") + c.first + " /Widths [1] >>").first_char,
              c.value)
        << c.first;
  }
  // Flag 64 is the Italic bit and a weight of 600 already counts as bold. The heights are
  // thousandths of an em and are limited: 1800 would be 1.8 and is held at 1.5, and -700 would be
  // -0.7 and is held at -0.6.
  const PdfFont described = load(
      "<< /Subtype /TrueType /Widths [1] /FontDescriptor 4 0 R >>",
      {"<< /MissingWidth 333 /Flags 64 /FontWeight 600 /Ascent 1800 /Descent -700 >>"});
  EXPECT_EQ(described.missing_width, 333);
  EXPECT_TRUE(described.is_italic);
  EXPECT_TRUE(described.is_bold);
  EXPECT_EQ(described.ascent, 1.5);
  EXPECT_EQ(described.descent, -0.6);
  // An ascent of 250 with a descent of 0 is not believed and the defaults stand in for both, while
  // 700 and -200 are taken as written. An angle of -0.1 is still upright and -0.2 is italic. Flag
  // 262144 is ForceBold and must not make the font italic.
  const struct {
    const char* entries;
    double ascent, descent;
    bool italic;
  } descriptors[] = {
      {"/Ascent 250 /Descent 0", 0.9, -0.25, false},
      {"/Ascent 700 /Descent -200 /ItalicAngle -0.1", 0.7, -0.2, false},
      {"/ItalicAngle -0.2", 0.9, -0.25, true},
      {"/Flags 262144", 0.9, -0.25, false},
  };
  for (const auto& c : descriptors) {
    const PdfFont f = load("<< /Subtype /Type1 /Widths [1] /FontDescriptor 4 0 R >>",
                           {std::string("<< ") + c.entries + " >>"});
    // The heights come from a division, so they are compared with a tolerance of a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(f.ascent, c.ascent) << c.entries;
    EXPECT_DOUBLE_EQ(f.descent, c.descent) << c.entries;
    EXPECT_EQ(f.is_italic, c.italic) << c.entries;
  }
  // The same flag does make the font bold, here in a descriptor written directly in the font
  // dictionary instead of by reference.
  EXPECT_TRUE(load("<< /Subtype /Type1 /Widths [1] /FontDescriptor << /Flags 262144 >> >>").is_bold);
}

TEST(FontMetrics, CompositeFonts) {
  // The W array mixes both of its forms. The list from CID 1 gives 500 to CID 1 and 700 to CID 3;
  // /x is no number but still takes up the place of CID 2. Then come two ranges, 10 to 20 and 15
  // to 25, which overlap.
  const PdfFont identity = load(
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
      {"<< /Subtype /CIDFontType2 /DW 500.5 /W [1 [500 /x 700] 10 20 300 15 25 400] >>"});
  EXPECT_TRUE(identity.is_cid);
  EXPECT_EQ(identity.code_space.kind, CodeSpace::TwoByteIdentity);
  EXPECT_TRUE(identity.cid_ranges.empty());
  EXPECT_EQ(identity.missing_width, 500.5);
  EXPECT_TRUE(identity.has_dw);
  EXPECT_EQ(identity.cid_widths.at(1), 500);
  EXPECT_EQ(identity.cid_widths.at(3), 700);
  EXPECT_FALSE(identity.cid_widths.contains(2));
  // CID 18 lies in both ranges and the earlier one wins. CID 21 lies in the second alone.
  EXPECT_EQ(cid_range_width(identity, 18), 300);
  EXPECT_EQ(cid_range_width(identity, 21), 400);
  EXPECT_EQ(identity.code_length, 2u);

  // The default width is a string here, so it counts as absent and 1000 applies. In W the range 1
  // to 5 is read; the /x stands where a CID must start and ends the reading, so the list for CID 2
  // after it is lost.
  const PdfFont ended = load("<< /Subtype /Type0 /DescendantFonts [<< /DW (x) /W [1 5 600 /x 2 [300]] >>] >>");
  EXPECT_EQ(ended.missing_width, 1000);
  EXPECT_FALSE(ended.has_dw);
  EXPECT_EQ(cid_range_width(ended, 3), 600);
  EXPECT_FALSE(ended.cid_widths.contains(2));

  // Code 0x15 lies in both CID ranges. The first gives 1 + 0x15 = 22, the second would give 500 +
  // 5 = 505, and the first one is used. The code space mixes one-byte and two-byte codes.
  const std::string cmap =
      "1 begincodespacerange <00> <80> endcodespacerange 1 begincodespacerange <8140> <9FFC> "
      "endcodespacerange 2 begincidrange <0000> <00FF> 1 <0010> <0020> 500 endcidrange";
  const PdfFont ranged = load("<< /Subtype /Type0 /Encoding 4 0 R /DescendantFonts [] >>",
                              {stream_body("", cmap)});
  EXPECT_EQ(ranged.code_space.kind, CodeSpace::Ranges);
  // With codes of both lengths the font reports the longer one.
  EXPECT_EQ(ranged.code_length, 2u);
  EXPECT_EQ(code_to_cid(ranged, 0x15), 22u);
  // A code outside all CID ranges goes to CID 0.
  EXPECT_EQ(code_to_cid(ranged, 0x200), 0u);
}

// Composite fonts over a predefined CMap, or an embedded one that uses
// it: codes split in its code space, go to the collection's CIDs and read
// as the collection's characters when the font has no ToUnicode map.
TEST(FontMetrics, PredefinedEncodingCMaps) {
  // W gives CIDs 231 to 325 half an em, and DW gives a full em to the rest. This is what the width
  // checks further down rely on.
  const std::string japan1 =
      "<< /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
      "/Supplement 2 >> /DW 1000 /W [231 325 500] >>";
  // The embedded CMap defines nothing itself, so the codes and CIDs expected from it can only come
  // from the one it names with usecmap.
  const std::string used = stream_body("", "/90ms-RKSJ-H usecmap begincmap endcmap");
  // The shown strings are byte strings. The UniJIS one starts with a zero byte and so needs its
  // length given, or it would end up empty.
  const struct {
    const char* encoding;
    std::vector<std::string> more;
    std::string shown;
    std::vector<std::uint32_t> cids;
    const char* text;
  } cases[] = {
      // "A" is one byte, the kanji two.
      {"/90ms-RKSJ-H", {japan1}, "A\x94\xE9\x96\xA7", {264, 3455, 3765}, "A秘密"},
      {"5 0 R", {japan1, used}, "A\x94\xE9\x96\xA7", {264, 3455, 3765}, "A秘密"},
      {"/UniJIS-UCS2-H", {japan1}, std::string("\x00\x41\x79\xD8", 4), {34, 3455}, "A秘"},
      {"/GBK-EUC-H", {"<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) "
                      "/Supplement 2 >> >>"},
       "a\xC3\xDC", {878, 2785}, "a密"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const PdfFont font =
        load(std::string("<< /Subtype /Type0 /Encoding ") + c.encoding + " /DescendantFonts [4 0 R] >>", c.more);
    EXPECT_EQ(font.code_space.kind, CodeSpace::Ranges);
    std::vector<std::uint32_t> cids;
    // The split decides how many bytes make up a code, so one wrong length would shift the CIDs
    // after it too. In 90ms-RKSJ-H the five bytes are one code of one byte and two of two.
    for (const CharCode& code : split_char_codes(font, c.shown)) cids.push_back(code_to_cid(font, code.code));
    EXPECT_EQ(cids, c.cids);
    EXPECT_EQ(decode_font_text(font, c.shown), c.text);
    // Written back, each code takes the bytes of its own length.
    EXPECT_EQ(encode_text_for_font(font, c.text), c.shown);
  }
  // The CID of a half-wide letter takes its width from the W array.
  const PdfFont rksj = load("<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [4 0 R] >>", {japan1});
  // "A" is CID 264, which lies in the range 231 to 325, so its width is 500 / 1000.
  EXPECT_EQ(font_code_width(rksj, 'A'), 0.5);
  // CID 3455 is outside that range and takes the default width.
  EXPECT_EQ(font_code_width(rksj, 0x94E9), 1.0);
  // The collection's text is paid from the budget: one too small reads no
  // text and marks the font.
  {
    // Built by hand and not with load, because the budget has to be passed in.
    const FontDoc d = font_doc("<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [4 0 R] >>", {japan1});
    pdf::DecodeBudget small = pdf::new_decode_budget(4096, 10);
    const PdfFont poor = read_pdf_font(d.document, d.font, small);
    EXPECT_TRUE(poor.budget_exhausted);
    EXPECT_EQ(decode_font_text(poor, "A"), "");
    // Only the text is lost: codes still reach their CIDs with the same small budget.
    EXPECT_EQ(code_to_cid(poor, 'A'), 264u);
  }
  // A name no predefined CMap has keeps two-byte codes.
  EXPECT_EQ(load("<< /Subtype /Type0 /Encoding /No-Such-H /DescendantFonts [4 0 R] >>", {japan1}).code_space.kind,
            CodeSpace::TwoByteIdentity);
}

// A font over a predefined Unicode CMap draws a character only where the
// CMap gives it a CID: a private-use character it leaves out is no text
// the font can draw, whatever the form could write.
TEST(FontMetrics, UnicodeCMapsDrawWhatTheyGiveACid) {
  // The last two rows are about the CMap and not the character. UniGB-UTF8-H draws nothing even
  // for U+4E2D, which the UTF16 and UCS2 forms do draw, and GBK-EUC-H is not keyed by Unicode at
  // all, so it answers no even for a plain "A".
  const struct {
    const char* cmap;
    char32_t c;
    bool draws;
  } cases[] = {
      {"UniGB-UTF16-H", U'\u4E2D', true},     {"UniGB-UTF16-H", U'A', true},
      {"UniGB-UTF16-H", U'\U0010FFFD', false}, {"UniGB-UTF16-H", U'\u00EB', false},
      {"UniGB-UTF16-H", U'\U0001F600', false}, {"UniGB-UCS2-H", U'\u4E2D', true},
      {"UniGB-UCS2-H", U'\U0010FFFD', false},  {"UniJIS-UTF16-H", U'\u7269', true},
      {"UniJIS-UTF16-H", U'\U0010FFFD', false}, {"UniGB-UTF8-H", U'\u4E2D', false},
      {"GBK-EUC-H", U'A', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_cmap_draws(c.cmap, c.c), c.draws) << c.cmap << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

// Object 4 is the one glyph procedure, so each caller passes its stream as the first extra object.
// `extra` adds entries to the font dictionary.
std::string type3(const std::string& matrix, const std::string& extra) {
  return "<< /Subtype /Type3 /FontMatrix " + matrix + " /CharProcs << /a 4 0 R >> " + extra + " >>";
}

TEST(FontMetrics, Type3Extent) {
  // The operands of d1 are the advance (1000 0) and then the glyph's box (0 -200 800 700). The top
  // and bottom, scaled by the matrix, are the extent: 700 * 0.001 = 0.7 and -200 * 0.001 = -0.2.
  // The comment in front of them has to be skipped.
  const std::string d1 = stream_body("", "%comment\n1000 0 0 -200 800 700 d1 0 0 m");
  const PdfFont measured = load(type3("[0.001 0 0 0.001 0 0]", ""), {d1});
  EXPECT_DOUBLE_EQ(measured.scale, 0.001);
  EXPECT_DOUBLE_EQ(measured.ascent, 0.7);
  EXPECT_DOUBLE_EQ(measured.descent, -0.2);
  // d0 gives an advance but no box, so the extent must come from elsewhere: first the font's
  // FontBBox, here 900 and -100.
  const std::string d0 = stream_body("", "1000 0 d0");
  const PdfFont boxed = load(type3("[0.001 0 0 0.001 0 0]", "/FontBBox [0 -100 1000 900]"), {d0});
  EXPECT_DOUBLE_EQ(boxed.ascent, 0.9);
  EXPECT_DOUBLE_EQ(boxed.descent, -0.1);
  // A FontBBox of zeros says nothing about the extent, so the descriptor's ascent and descent are
  // used.
  const PdfFont zero_box = load(
      type3("[0.001 0 0 0.001 0 0]", "/FontBBox [0 0 0 0] /FontDescriptor << /Ascent 800 /Descent -150 >>"),
      {d0});
  EXPECT_DOUBLE_EQ(zero_box.ascent, 0.8);
  EXPECT_DOUBLE_EQ(zero_box.descent, -0.15);
  // A matrix of five numbers is not accepted: the scale is the usual 0.001 and not the 0.002
  // written first. The box from d1 is then not used either; the ascent is the descriptor's 650,
  // and the descent, which it lacks, is the default.
  const PdfFont five = load(type3("[0.002 0 0 0.001 0]", "/FontDescriptor << /Ascent 650 >>"), {d1});
  EXPECT_DOUBLE_EQ(five.scale, 0.001);
  EXPECT_DOUBLE_EQ(five.ascent, 0.65);
  EXPECT_DOUBLE_EQ(five.descent, -0.25);
}

TEST(UnicodeMaps, Encodings) {
  // Without an /Encoding a Helvetica font reads by StandardEncoding, where 0x27 and 0x60 are the
  // curly quotes and not the ASCII marks.
  const PdfFont standard = load("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(code_text(standard.unicode_map, 0x27), "\u2019");
  EXPECT_EQ(code_text(standard.unicode_map, 0x60), "\u2018");
  // Symbol has an encoding of its own, so the standard one must not be put on its codes.
  EXPECT_TRUE(load("<< /Subtype /Type1 /BaseFont /Symbol >>").unicode_map.encoding_texts.empty());
  EXPECT_EQ(code_text(load("<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>").unicode_map, 0x80), "\u20AC");
  // MacRomanEncoding has a second space at 0xCA, which reads as an ordinary space.
  EXPECT_EQ(code_text(load("<< /Subtype /Type1 /Encoding /MacRomanEncoding >>").unicode_map, 0xCA), " ");
  EXPECT_TRUE(load("<< /Subtype /Type1 /Encoding /MacExpertEncoding >>").unicode_map.encoding_texts.empty());
  // A number sets the code and each name after it takes the next one. /bogus names no known
  // character but still uses up code 67, so /D lands on 68.
  const PdfFont differences = load(
      "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [65 /A /B /bogus /D 200 /uni0041 65.0 /Z] >> >>");
  const UnicodeMap& m = differences.unicode_map;
  EXPECT_EQ(code_text(m, 65), "A");
  EXPECT_EQ(code_text(m, 66), "B");
  // WinAnsiEncoding would read 67 as "C". The name in Differences replaces that even though it has
  // no text itself.
  EXPECT_EQ(code_text(m, 67), std::nullopt);
  EXPECT_EQ(code_text(m, 68), "D");
  EXPECT_EQ(code_text(m, 200), "A");
  EXPECT_EQ(code_text(m, 201), "Z");  // the Real does not set the code
  // No integer comes before the name, so counting starts at code 0.
  const PdfFont real_first = load("<< /Subtype /Type1 /Encoding << /Differences [65.0 /A] >> >>");
  EXPECT_EQ(code_text(real_first.unicode_map, 0), "A");
}

// As a ToUnicode map, Identity-H makes the code the character itself, except for control
// characters such as the tab. A simple font is given no ranges from it.
TEST(UnicodeMaps, IdentityToUnicodeOnlyForCompositeFonts) {
  const PdfFont composite = load("<< /Subtype /Type0 /ToUnicode /Identity-H >>");
  EXPECT_EQ(code_text(composite.unicode_map, 0x4E2D), "\u4E2D");
  EXPECT_EQ(code_text(composite.unicode_map, 0x0009), std::nullopt);
  const PdfFont simple = load("<< /Subtype /Type1 /BaseFont /Symbol /ToUnicode /Identity-H >>");
  EXPECT_TRUE(simple.unicode_map.ranges.empty());
}

// A subset tag is six capital letters, a plus sign and a name after it; lower case, a digit, three
// letters or nothing after the plus does not count. Weight and slope are looked for in the name as
// well, where "Black" and "Demi" count as bold.
TEST(FontReader, NamesAndReverseMap) {
  const struct {
    const char* name;
    bool subset, bold, italic;
  } cases[] = {
      {"ABCDEF+Foo", true, false, false}, {"abcdef+Foo", false, false, false},
      {"ABCDEF+", false, false, false},   {"ABCDE1+Foo", false, false, false},
      {"XYZ+Arial-BoldItalic", false, true, true}, {"Arial,Black", false, true, false},
      {"DemiLight", false, true, false},  {"ABCDEF+Bold+Italic", true, true, true},
  };
  for (const auto& c : cases) {
    const PdfFont f = load(std::string("<< /Subtype /Type1 /BaseFont /") + c.name + " /Widths [1] >>");
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.is_subset, c.subset) << c.name;
    EXPECT_EQ(f.is_bold, c.bold) << c.name;
    EXPECT_EQ(f.is_italic, c.italic) << c.name;
  }
  // Codes 0x41 and 0x61 both read as "A", and code 5 reads as the two letters "fi".
  const std::string tounicode = stream_body(
      "", "2 beginbfchar <41> <0041> <61> <0041> endbfchar 1 beginbfchar <05> <00660069> endbfchar");
  std::string widths;
  // 98 widths from code 0 reach up to code 97, which is 0x61, so both codes for "A" have a width
  // and the choice between them is a real one.
  for (int i = 0; i < 98; ++i) widths += "500 ";
  const PdfFont f =
      load("<< /Subtype /Type1 /FirstChar 0 /Widths [" + widths + "] /ToUnicode 4 0 R >>", {tounicode});
  // Of two codes for one character the lower is written. Code 5 stands for two characters and
  // gives no entry for the "f" alone.
  EXPECT_EQ(f.reverse_map.at(U'A'), 0x41u);
  EXPECT_FALSE(f.reverse_map.contains(U'f'));
}

// Two signs are needed together: a name like that of a known legacy family, and a ToUnicode map
// with Devanagari characters. The same Kruti name with a Latin map is not legacy, nor is a font
// simply called Devanagari. #20 in a PDF name is a space.
TEST(FontReader, LegacyDevanagari) {
  const std::string kruti = stream_body("", "1 beginbfchar <6B> <0915> endbfchar");
  const std::string latin = stream_body("", "1 beginbfchar <6B> <006B> endbfchar");
  const std::string range = stream_body("", "1 beginbfrange <10> <20> <0900> endbfrange");
  const struct {
    const char* name;
    const std::string* tounicode;
    bool legacy;
  } cases[] = {
      {"ABCDEF+Kruti#20Dev#20010", &kruti, true}, {"ABCDEF+Kruti#20Dev#20010", &latin, false},
      {"XKruti+Foo", &kruti, true}, {"DV-TTYogesh", &range, true}, {"Devanagari", &kruti, false},
  };
  for (const auto& c : cases) {
    const PdfFont f = load(std::string("<< /Subtype /TrueType /BaseFont /") + c.name +
                               " /Widths [1] /ToUnicode 4 0 R >>",
                           {*c.tounicode});
    EXPECT_EQ(f.is_legacy_indic, c.legacy) << c.name;
  }
}

TEST(FontReader, BudgetRefusalMarksTheFont) {
  const FontDoc d = font_doc("<< /Subtype /Type1 /ToUnicode 4 0 R >>",
                             {stream_body("", "1 beginbfchar <41> <0042> endbfchar")});
  // The budget cannot pay for the ToUnicode stream. The font is still returned, without the map
  // and with the mark, so a caller has to look at budget_exhausted to tell it from a font that has
  // no map.
  pdf::DecodeBudget spent = pdf::new_decode_budget(0, 1);
  const PdfFont f = read_pdf_font(d.document, d.font, spent);
  EXPECT_TRUE(f.budget_exhausted);
  EXPECT_TRUE(f.unicode_map.singles.empty());
  // A font marked this way writes no text, not even a plain letter.
  EXPECT_EQ(encode_text_for_font(f, "A"), std::nullopt);
  EXPECT_EQ(spent.refused, 1u);
  // The same dictionary read through load_pdf_font carries no mark, so the mark belongs to the
  // reading and not to the font.
  EXPECT_FALSE(load_pdf_font(d.document, d.font).budget_exhausted);
  // The encoding is a reference to object 4, which holds the name, so it has to be resolved
  // against a document first.
  EXPECT_TRUE(is_identity_h_encoding(font_doc("<< /Encoding 4 0 R >>", {"/Identity-H"}).document,
                                     font_doc("<< /Encoding 4 0 R >>", {"/Identity-H"}).font));
  EXPECT_FALSE(is_identity_h_encoding(d.document, font_doc("<< /Encoding /Identity-V >>").font));
}

// A TrueType program whose glyphs 0, 3 and 5 have outlines.
Bytes glyph_set_program() {
  // "A" is the seventh name and so glyph 6. The cmap sends U+0042 to g3, a glyph with another
  // name, so a lookup through the cmap can be told from one by glyph name.
  return make_font(R"({"glyphs": [".notdef", "g1", "g2", "g3", "g4", "g5", "A"],
      "boxes": {".notdef": [0,0,500,700], "g3": [0,0,100,100], "g5": [0,0,100,100], "A": [0,0,600,700]},
      "advances": {"A": 611}, "unicode": {"65": "A", "66": "g3"}})");
}

TEST(FontReader, GlyphSetOfSubsetCompositeFonts) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const std::string program = as_string(glyph_set_program());
  const std::string file = stream_body("", program);
  // Object 4 is the program and object 5 a CIDToGIDMap of three two-byte entries: CID 0 to glyph
  // 0, CID 1 to glyph 3, CID 2 to glyph 4. Its length is given because the string contains zero
  // bytes.
  const auto font = [&](const char* name, const std::string& map) {
    return load(std::string("<< /Subtype /Type0 /BaseFont /") + name +
                    " /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 " + map +
                    " /FontDescriptor << /FontFile2 4 0 R >> >>] >>",
                {file, stream_body("", std::string("\x00\x00\x00\x03\x00\x04", 6))});
  };
  // Glyphs 0, 3, 5 and 6 (A) have outlines.
  EXPECT_EQ(font("ABCDEF+Foo", "").glyph_set, (std::vector<std::uint64_t>{0b1101001}));
  EXPECT_EQ(font("ABCDEF+Foo", "/CIDToGIDMap /Identity").glyph_set, (std::vector<std::uint64_t>{0b1101001}));
  // The set has one bit per CID, not per glyph. CIDs 0 and 1 reach glyphs with outlines and set
  // bits 0 and 1; CID 2 reaches glyph 4, which has none.
  EXPECT_EQ(font("ABCDEF+Foo", "/CIDToGIDMap 5 0 R").glyph_set, (std::vector<std::uint64_t>{0b11}));
  // A map that is a number cannot be followed, and an empty set says that nothing is known about
  // the glyphs. A font without a subset tag gets the same empty set.
  EXPECT_TRUE(font("ABCDEF+Foo", "/CIDToGIDMap 7").glyph_set.empty());
  EXPECT_TRUE(font("Foo", "").glyph_set.empty());
}

TEST(FontReader, WidthsFromAnEmbeddedProgram) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes program = glyph_set_program();
  const std::string file = stream_body("", as_string(program));
  // The font has no Widths. Although it is called Helvetica, its embedded program is measured, and
  // the table then covers all 256 codes from 0.
  const PdfFont f = load("<< /Subtype /TrueType /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                         "/FontDescriptor << /Flags 32 /FontFile2 4 0 R >> >>",
                         {file});
  ASSERT_EQ(f.widths.size(), 256u);
  EXPECT_EQ(f.first_char, 0u);
  // The advance of 611 units is divided by the 1000 units of the em. Helvetica's own "A" would be
  // 0.667.
  EXPECT_DOUBLE_EQ(font_code_width(f, 0x41), 0.611);
  EXPECT_DOUBLE_EQ(font_code_width(f, 0x42), 0.5);  // g3 by the program's cmap
  EXPECT_DOUBLE_EQ(font_code_width(f, 0x43), 0.5);  // notdef in a font that is no subset
  // units per em 0: the widths stay empty and the standard widths measure.
  Bytes broken = program;
  const std::string_view head_tag = "head";
  // Finds the first "head" in the file, which is its record in the table directory, since the
  // directory comes before the tables.
  const auto head = std::search(broken.begin(), broken.end(), head_tag.begin(), head_tag.end());
  ASSERT_NE(head, broken.end());
  const std::size_t record = static_cast<std::size_t>(head - broken.begin());
  // A directory record holds the tag, a checksum, the offset and the length, four bytes each, so
  // the offset is in bytes 8 to 11, most significant first.
  const std::size_t offset = std::size_t{broken[record + 8]} << 24 | std::size_t{broken[record + 9]} << 16 |
                             std::size_t{broken[record + 10]} << 8 | broken[record + 11];
  // The units per em are the two bytes at offset 18 of the head table.
  broken[offset + 18] = 0;
  broken[offset + 19] = 0;
  const PdfFont g = load("<< /Subtype /TrueType /BaseFont /Helvetica /FontDescriptor << /FontFile2 4 0 R >> >>",
                         {stream_body("", as_string(broken))});
  EXPECT_TRUE(g.widths.empty());
  // 667 is the width of "A" in the standard Helvetica, which the font's name leads to once its
  // program cannot be measured.
  EXPECT_DOUBLE_EQ(font_code_width(g, 0x41), 0.667);
}

// A bare CFF program with the glyphs .notdef, A, C and space.
Bytes cff_subset_program() {
  base_testing::TempDir dir("fonts-cff");
  // fontTools builds a whole OpenType font first; the script then copies out its CFF table alone,
  // the form in which a Type1C font file is embedded. The space gets an advance but no outline.
  const auto result = run_python(R"(import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont
names = ['.notdef', 'A', 'C', 'space']
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({})
strings = {}
for n in names:
    pen = T2CharStringPen(500, None)
    if n != 'space':
        pen.moveTo((0, 0)); pen.lineTo((0, 700)); pen.lineTo((400, 700)); pen.closePath()
    strings[n] = pen.getCharString()
fb.setupCFF('Fix', {'FullName': 'Fix'}, strings, {})
fb.setupHorizontalMetrics({n: (500, 0) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Fix', 'styleName': 'Regular'})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1] + '.otf')
open(sys.argv[1], 'wb').write(TTFont(sys.argv[1] + '.otf').reader['CFF '])
)",
                                 {(dir / "fix.cff").string()});
  EXPECT_EQ(result.status, 0) << result.output;
  return read_bytes(dir / "fix.cff").value_or(Bytes{});
}

TEST(FontReader, SubsetSimpleFontsUseOnlyTheirProgramsGlyphs) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const std::string file = stream_body("/Subtype /Type1C", as_string(cff_subset_program()));
  // The widths run from code 32 to 90 and so cover each code in the cases. Whether a code is
  // usable must therefore follow from the glyphs and not from a missing width.
  const std::string widths = " /FirstChar 32 /Widths [" + [] {
    std::string w;
    for (int i = 32; i <= 90; ++i) w += " 500";
    return w;
  }() + "]";
  const auto font = [&](const char* name, const char* encoding) {
    return load(std::string("<< /Subtype /Type1 /BaseFont /") + name + encoding + widths +
                    " /FontDescriptor << /Flags 32 /FontFile3 4 0 R >> >>",
                {file});
  };
  // The code and the character are given separately because Differences can part them: with 65 set
  // to /C, code 'A' draws U+0043.
  const struct {
    const char* name;
    const char* encoding;
    std::uint32_t code;
    char32_t c;
    bool usable;
  } cases[] = {
      // The program's own encoding (standard): B has no glyph.
      {"ABCDEF+Fix", "", 'A', U'A', true},
      {"ABCDEF+Fix", "", 'B', U'B', false},
      {"ABCDEF+Fix", "", 'C', U'C', true},
      // A space needs no glyph to be drawn, a missing one still spaces.
      {"ABCDEF+Fix", "", ' ', U' ', true},
      {"ABCDEF+Fix", " /Encoding /WinAnsiEncoding", 'B', U'B', false},
      {"ABCDEF+Fix", " /Encoding /WinAnsiEncoding", 'C', U'C', true},
      // Differences name the glyphs: 65 is C, 66 is A, 67 is Z (missing).
      {"ABCDEF+Fix", " /Encoding << /Differences [65 /C /A /Z] >>", 'A', U'C', true},
      {"ABCDEF+Fix", " /Encoding << /Differences [65 /C /A /Z] >>", 'B', U'A', true},
      {"ABCDEF+Fix", " /Encoding << /Differences [65 /C /A /Z] >>", 'C', U'Z', false},
      {"ABCDEF+Fix", " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /C] >>", 'B', U'B', false},
      // Not a subset: the whole font is taken to be there.
      {"Fix", "", 'B', U'B', true},
  };
  for (const auto& c : cases) {
    const PdfFont f = font(c.name, c.encoding);
    EXPECT_EQ(code_is_usable(f, c.code, c.c), c.usable) << c.name << c.encoding << " code " << c.code;
  }
  const PdfFont subset = font("ABCDEF+Fix", "");
  EXPECT_FALSE(subset.reverse_map.contains(U'B'));
  // The codes written are the letters' own, as the program uses the standard encoding. One letter
  // without a glyph makes the whole text fail; it is not left out.
  EXPECT_EQ(encode_text_for_font(subset, "CA"), "CA");
  EXPECT_FALSE(encode_text_for_font(subset, "CAB"));
  // A program that does not read leaves every code drawn.
  const PdfFont broken = load(std::string("<< /Subtype /Type1 /BaseFont /ABCDEF+Fix") + widths +
                                  " /FontDescriptor << /FontFile3 4 0 R >> >>",
                              {stream_body("/Subtype /Type1C", "not a font")});
  // With an empty set there is nothing to rule a code out by, so "B" is usable here though the
  // readable subset above refuses it.
  EXPECT_TRUE(broken.glyph_set.empty());
  EXPECT_TRUE(code_is_usable(broken, 'B', U'B'));
}

// Subset fonts of the corpus. pdfTeX lists a Type 1 subset's glyphs in the
// descriptor's /CharSet: a letter code is usable exactly when its glyph is
// there, though the widths give every code of the range a width. Every
// character that pdftotext reads from a page drawn in one subset font
// stays usable in it.
TEST(FontReader, SubsetSimpleFontsOfTheCorpus) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const struct {
    const char* file;
    bool one_font;  // the page's text is all in one font
  } files[] = {
      {"pypdf/026-latex-multicolumn/multicolumn.pdf", false},
      {"pypdf/003-pdflatex-image/pdflatex-image.pdf", false},
      {"pypdf/001-trivial/minimal-document.pdf", true},
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", true},
  };
  std::size_t letters = 0, missing = 0;
  for (const auto& c : files) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_bytes(corpus_file(c.file));
    TOLVANESK_REQUIRE(bytes, c.file);
    const auto doc =
        pdf::open_document(std::make_shared<const pdf::ByteBuffer>(*bytes), pdf::SecurityCredentials::none());
    ASSERT_TRUE(doc);
    // Takes the first page only and writes the text to standard output, where run_command picks it
    // up.
    const std::string page_text =
        base_testing::run_command("pdftotext -l 1 " + base_testing::shell_quote(corpus_file(c.file)) + " -").output;
    for (const std::uint32_t number : pdf::list_object_numbers(*doc)) {
      const pdf::SharedObject object = pdf::get_object(*doc, number, pdf::object_generation(*doc, number));
      const pdf::CosDictionary* dict = object->as_dictionary();
      if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font")) continue;
      const auto descriptor = resolve_optional_dictionary(*doc, dict->get("FontDescriptor"));
      if (!descriptor) continue;
      const PdfFont f = load_pdf_font(*doc, *dict);
      // Fonts with a descriptor in these files are all expected to be tagged subsets. One that is
      // not would count as complete and make the checks below meaningless.
      ASSERT_TRUE(f.is_subset) << f.name;
      if (c.one_font) {
        // The loop has no step of its own: decode_utf8_lossy moves `pos` past the character it
        // reads. The bytes from `at` to `pos` are then that one character in UTF-8.
        for (std::size_t pos = 0; pos < page_text.size();) {
          const std::size_t at = pos;
          const char32_t ch = base::decode_utf8_lossy(page_text, pos);
          // Leaves out spaces along with line ends and form feeds, which come from the tool's page
          // layout and need not be text in the font.
          if (ch <= U' ') continue;
          EXPECT_TRUE(encode_text_for_font(f, page_text.substr(at, pos - at))) << f.name << " U+" << std::hex
                                                                               << std::uint32_t(ch);
        }
      }
      const pdf::CosObject* charset = descriptor->get("CharSet");
      if (charset == nullptr || charset->as_string() == nullptr) continue;
      // CharSet is a run of names such as /A/AE/B. The added slash closes the last one, so a
      // search for "/A/" finds the glyph A and never the start of /AE.
      const std::string names = base::utf8_lossy(charset->as_string()->bytes) + "/";
      for (char letter : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
        const bool there = names.find(std::string("/") + letter + "/") != std::string::npos;
        // Both directions are checked: a listed letter must be usable, and an unlisted one must
        // not be.
        EXPECT_EQ(code_is_usable(f, static_cast<unsigned char>(letter), static_cast<char32_t>(letter)), there)
            << f.name << " " << letter;
        ++letters;
        missing += there ? 0 : 1;
      }
    }
  }
  // 52 letters for at least eight fonts. The next line demands that many of the letters are
  // missing, or the test would show nothing about refusals.
  EXPECT_GE(letters, 52u * 8);
  EXPECT_GE(missing, 100u);
}

// A subset that shows "f" only inside its "ff" and "fi" ligatures, as
// LibreOffice writes one: text with those letters is written with the
// ligature codes, the fewest of them; text whose every letter has a code
// of its own is written as before, and a lone "f" still has none. The
// FixedPitch and Serif flags of its descriptor are read.
TEST(FontMetrics, LigaturesStandForLettersWithoutACodeOfTheirOwn) {
  // The codes are 1 "o", 2 "ff", 3 "i", 4 "fi", 5 "c" and 6 "e". There is none for "f" alone.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> "
      "<FF> "
      "endcodespacerange 6 beginbfchar <01> <006F> <02> <00660066> <03> <0069> <04> <00660069> "
      "<05> <0063> "
      "<06> <0065> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  // Flags 3 is FixedPitch (1) and Serif (2) together.
  const PdfFont lig = load(
      "<< /Subtype /TrueType /BaseFont /BAAAAA+DejaVuSerif /FirstChar 1 /LastChar 6 "
      "/Widths [600 700 300 600 500 500] /ToUnicode 4 0 R /FontDescriptor << /Flags 3 >> >>",
      {stream_body("", cmap)});
  EXPECT_TRUE(lig.is_fixed_pitch);
  EXPECT_TRUE(lig.is_serif);
  // In "offf" the "ff" code covers two letters and leaves one "f" that nothing can write, so the
  // whole text is refused.
  const struct {
    const char* text;
    std::optional<std::string> shown;
  } cases[] = {
      {"oice", "\x01\x03\x05\x06"},
      {"office", "\x01\x02\x03\x05\x06"},  // "ff" then "i": one ligature, not "f" and "fi"
      {"fie", "\x04\x06"},
      {"of", std::nullopt},
      {"offf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_text_for_font(lig, c.text), c.shown) << c.text;
  // This lists the ligatures found in the text even where they overlap: "ff" and "fi" share a
  // letter in "office", and the written form above uses only the first. "fee" has an "f" but
  // neither pair, so its list is empty.
  EXPECT_EQ(ligature_codes(lig, "office"),
            (std::map<std::string, std::uint32_t>{{"ff", 2}, {"fi", 4}}));
  EXPECT_EQ(ligature_codes(lig, "fee"), (std::map<std::string, std::uint32_t>{}));
  // A font with its own "f" keeps writing it letter by letter.
  const std::string own_f =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
      "<00> <FF> endcodespacerange 3 beginbfchar <01> <006F> <02> <00660066> <03> <0066> "
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  // Flags 32 is Nonsymbolic and sets neither of the two bits read above.
  const PdfFont both = load(
      "<< /Subtype /TrueType /BaseFont /BAAAAA+DejaVuSerif /FirstChar 1 /LastChar 3 "
      "/Widths [600 700 300] /ToUnicode 4 0 R /FontDescriptor << /Flags 32 >> >>",
      {stream_body("", own_f)});
  EXPECT_FALSE(both.is_fixed_pitch || both.is_serif);
  // Code 2 would be shorter for "ff", but once each letter has its own code the ligature is not
  // used.
  EXPECT_EQ(encode_text_for_font(both, "off"), "\x01\x03\x03");
}

}  // namespace
}  // namespace varnosta::fonts
