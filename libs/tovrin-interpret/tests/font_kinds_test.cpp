/*
 * Checks how PDF font dictionaries are loaded and how character codes turn into glyph ids,
 * advances, texts and placed glyphs, for TrueType, CID and Type 3 fonts. The font tests write a
 * few PDF objects as strings into an ObjectFile, take a font dictionary out by object number, load
 * it in a new context and query the handle. Font programs come from a generated TrueType file or
 * an installed OpenType one. Asking a Type 3 font for a glyph id or width fills its caches, so the
 * order of those expectations matters. The last test builds a whole PDF and compares the command
 * line tool's text with pdftotext's.
 */
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "interpret_test_support.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace tovrin::interpret {
namespace {

using testing::ObjectFile;
using testing::stream_body;

// Each call makes its own shared caches, so nothing loaded through one context can answer for
// another. That matters because the tests reuse the same object numbers for different fonts.
std::unique_ptr<InterpContext> fresh_context(InterpSettings settings = default_settings()) {
  return context_new(Matrix::identity(), Rect{0, 0, 612, 792}, nullptr, std::move(settings), create_shared_caches());
}

// The dictionary is returned by copy, so it outlives the local object it was read from. An object
// that is not a dictionary gives an empty one, which a test then sees as a font without entries
// rather than as a crash.
syntax::SyntaxDict dict_of(const ObjectFile& file, int number) {
  const auto object = file.object(number);
  return object.as_dict() ? *object.as_dict() : syntax::SyntaxDict{};
}

std::string fonts_tool_path() { return std::string(TOLVANESK_BIN_DIR) + "/tovrin-fonts"; }

// The buffer starts at zlib's upper bound for the input, and compress then overwrites size with
// the length it really wrote. Without the resize the stream would carry trailing zero bytes. The
// result is in zlib format, which is what /FlateDecode reads.
std::string deflated(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------- TrueType

// Small TrueType programs made with fontTools: glyphs .notdef, A, B, Euro
// (ids 0 to 3), with the cmap subtables a mode names.
constexpr const char* make_font_py = R"(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
mode, out = sys.argv[1], sys.argv[2]
names = ['.notdef', 'A', 'B', 'Euro']
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({})
def box():
    p = TTGlyphPen(None); p.moveTo((0, 0)); p.lineTo((500, 0)); p.lineTo((500, 700)); p.closePath(); return p.glyph()
fb.setupGlyf({n: box() for n in names})
fb.setupHorizontalMetrics({n: (250 + 100 * i, 0) for i, n in enumerate(names)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'T', 'styleName': 'R'})
fb.setupOS2()
fb.setupPost(keepGlyphNames=(mode == 'ms-symbol'))
def sub(fmt, platform, encoding, mapping):
    s = CmapSubtable.newSubtable(fmt); s.platformID = platform; s.platEncID = encoding; s.language = 0; s.cmap = mapping
    return s
cmap = fb.font['cmap']
if mode == 'ms-symbol':
    cmap.tables = [sub(4, 3, 0, {0xF041: 'A', 0xF042: 'B', 0xF080: 'Euro'})]
elif mode == 'variation':
    v = CmapSubtable.newSubtable(14); v.platformID = 0; v.platEncID = 5; v.language = 0; v.cmap = {}
    v.uvsDict = {0xFE00: [(0x8FBB, 'B')], 0xFE01: [(0x8FBB, None)]}
    cmap.tables = [sub(4, 3, 1, {0x8FBB: 'A'}), v]
elif mode == 'unicode':
    # (3,0) before (3,1); the (3,1) subtable sends U+0041 to B.
    cmap.tables = [sub(4, 3, 0, {0xF041: 'A'}), sub(4, 3, 1, {0x41: 'B', 0x20AC: 'Euro'})]
else:
    cmap.tables = [sub(0, 1, 0, {0x41: 'A', 0x42: 'B', 219: 'Euro'})]
fb.save(out)
)";

// Runs the script above in a temporary directory and returns the font file's bytes. A failed run
// gives an empty string, so callers assert that the program is not empty before using it. The
// advances are 250, 350, 450 and 550 for glyphs 0 to 3 at 1000 units per em, which lets a test
// tell the glyph from its width.
std::string make_font(const std::string& mode) {
  base_testing::TempDir dir;
  const std::string script = (dir.path() / "make.py").string();
  const std::string out = (dir.path() / "f.ttf").string();
  // The stream is a temporary that closes at the end of this statement, so the script is fully on
  // disk before Python opens it.
  std::ofstream(script) << make_font_py;
  const auto r = base_testing::run_command("/usr/bin/python3 " + script + " " + mode + " " + out, 60,
                                           base_testing::ErrorOutput::inherited);
  if (r.status != 0) return {};
  return base_testing::read_file_text(out);
}

// Crosses three cmap layouts with different /Flags values, since the flags decide whether a code
// is looked up directly or through its glyph name. Each row is a program, a flags value, a code
// and the glyph id expected for it.
TEST(TrueTypeFonts, FlagsPathsAndSubtables) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fontTools");
  const std::string symbol = make_font("ms-symbol");  // (3,0) at U+F041 up, post names
  const std::string mac = make_font("mac");           // (1,0) only, no post names
  const std::string unicode = make_font("unicode");   // (3,0) then (3,1), no post names
  ASSERT_FALSE(unicode.empty());
  ASSERT_FALSE(symbol.empty());
  ASSERT_FALSE(mac.empty());
  struct Case {
    const char* program;
    const char* flags;
    std::uint8_t code;
    std::uint32_t glyph;
  };
  // Code 0x80 is Euro in WinAnsiEncoding, so it separates the two paths. In the mac program, flags
  // 32 go from the name Euro to Mac code 219 and find glyph 3, while flags 4 look up 0x80 itself
  // and find nothing. The value 160 is 128 + 32: the undefined bit 128 voids the whole entry, so
  // the font is treated as symbolic despite bit 32.
  const Case cases[] = {
      // Symbolic (4, none, or an undefined bit): the code itself, on the
      // 0xF000 page too.
      {"symbol", "4", 0x41, 1},
      {"symbol", "", 0x42, 2},
      {"symbol", "160", 0x80, 3},
      {"symbol", "4", 0x43, 0},
      // Nonsymbolic (32, or 32 with Symbolic): by name; no (3,1) or (1,0)
      // subtable here, so the post names find A and Euro.
      {"symbol", "32", 0x41, 1},
      {"symbol", "36", 0x80, 3},
      {"symbol", "32", 0x00, 0},
      // The (1,0) subtable: by Mac code for names, by the code itself for
      // symbolic fonts.
      {"mac", "32", 0x41, 1},
      {"mac", "32", 0x80, 3},  // Euro is Mac code 219
      {"mac", "4", 0x41, 1},
      {"mac", "4", 0x80, 0},
      {"mac", "160", 0x42, 2},
      // A numbered name that neither cmap nor post resolves.
      {"mac", "32", 0x50, 2},
      {"mac", "32", 0x51, 0},
      // Records in table order: the (3,0) subtable's U+F041 before the
      // (3,1) subtable's U+0041; by name, (3,1) maps A to B and Euro.
      {"unicode", "4", 0x41, 1},
      {"unicode", "32", 0x41, 2},
      {"unicode", "32", 0x80, 3},
      {"unicode", "4", 0x80, 0},
  };
  for (const Case& c : cases) {
    const std::string which = c.program;
    const std::string& program = which == "symbol" ? symbol : which == "mac" ? mac : unicode;
    // An empty flags string leaves /Flags out of the descriptor altogether, which is the "none"
    // case of the table.
    const std::string flags = *c.flags ? std::string("/Flags ") + c.flags : "";
    // The Differences start at 80, which is 0x50. That code gets the name g2, read as glyph number
    // 2, and 0x51 gets g4294967296, one more than 32 bits can hold, which ends as glyph 0.
    ObjectFile f({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Test /Encoding << /BaseEncoding "
                      "/WinAnsiEncoding /Differences [80 /g2 /g4294967296] >> /FontDescriptor 6 0 R >>"},
                  {6, "<< /Type /FontDescriptor " + flags + " /FontFile2 7 0 R >>"},
                  {7, stream_body("", program)}});
    auto context = fresh_context();
    const FontSlot slot = load_font_slot(*context, dict_of(f, 5));
    ASSERT_EQ(slot.state, FontSlotState::Loaded);
    ASSERT_EQ(slot.font->kind, FontKind::TrueType);
    ASSERT_TRUE(slot.font->truetype->embedded());
    SCOPED_TRACE(std::string(c.program) + " flags " + c.flags + " code " + std::to_string(c.code));
    EXPECT_EQ(font_code_to_glyph(*slot.font, c.code), c.glyph);
    // Asked again, the cached answer.
    EXPECT_EQ(font_code_to_glyph(*slot.font, c.code), c.glyph);
    // No Widths: the program's advance of that glyph.
    EXPECT_FLOAT_EQ(glyph_width(*slot.font, c.code, context->shared_limits()), 250 + 100 * static_cast<float>(c.glyph));
  }
  // Post names give glyph texts; no post names give none.
  ObjectFile f({{5, "<< /Type /Font /Subtype /TrueType /FontDescriptor 6 0 R >>"},
                {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
                {7, stream_body("", symbol)}});
  auto context = fresh_context();
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->truetype);
  // Glyph 3 is named Euro in the post table of the ms-symbol program, and that name supplies the
  // text. Glyph 0 is .notdef, which stands for no character.
  EXPECT_EQ(glyph_text(*font, 3).value_or(""), "\u20AC");
  EXPECT_EQ(glyph_text(*font, 0), std::nullopt);
  EXPECT_TRUE(font->truetype->no_declared_encoding);
}

// An OpenType program with CFF outlines maps codes by glyph name through
// its CFF table, even under a symbolic Flags value.
TEST(TrueTypeFonts, CffOutlinesMapByName) {
  const std::string otf = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";
  TOLVANESK_REQUIRE(std::filesystem::exists(otf), "TeX Gyre Heros (fonts-texgyre)");
  // Code 65 is named B on purpose. A lookup of the code in the cmap would find the letter A, so
  // only a lookup by name can give the glyph expected below.
  ObjectFile f({{5, "<< /Type /Font /Subtype /TrueType /Encoding << /Differences [65 /B /uni0041] >> "
                    "/FontDescriptor 6 0 R >>"},
                {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
                {7, stream_body("", base_testing::read_file_text(otf))}});
  auto context = fresh_context();
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->truetype && font->truetype->cff_program);
  const auto b = font->truetype->cff_program->glyph_by_name("B");
  // Glyph 0 is also the answer for a code that maps to nothing. Requiring another id here keeps
  // the next comparison from passing when both lookups fail.
  ASSERT_TRUE(b && *b != 0);
  EXPECT_EQ(font_code_to_glyph(*font, 65), *b);
  EXPECT_EQ(font_code_to_glyph(*font, 66), 0u);  // uni0041 names no glyph of the program; the cmap is not asked
  EXPECT_FALSE(glyph_outline(*font, *b, 65).empty());
}

// Variation sequences: a non-default mapping gives its glyph, a default one
// the base cmap's, an unknown selector nothing.
TEST(TrueTypeFonts, VariationSequences) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fontTools");
  const std::string program = make_font("variation");
  ASSERT_FALSE(program.empty());
  const auto records = read_sfnt_cmap(std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  // fontTools writes the records sorted: (0,5) first, then (3,1).
  ASSERT_EQ((*records)[0].platform, 0);
  EXPECT_EQ(sfnt_cmap_lookup((*records)[1], 0x8FBB), 1u);
  // The base cmap sends U+8FBB to glyph 1. Selector U+FE00 lists the glyph B for it, so the answer
  // is 2. Selector U+FE01 lists the character without a glyph, which means the base mapping, so
  // the answer is 1. A selector that is not listed, or a character the selector does not cover,
  // gives no value instead of falling back to the base glyph.
  EXPECT_EQ(sfnt_variation_lookup(*records, 0x8FBB, 0xFE00, 1), 2u);
  EXPECT_EQ(sfnt_variation_lookup(*records, 0x8FBB, 0xFE01, 1), 1u);
  EXPECT_EQ(sfnt_variation_lookup(*records, 0x8FBB, 0xFE02, 1), std::nullopt);
  EXPECT_EQ(sfnt_variation_lookup(*records, 0x4E00, 0xFE00, 1), std::nullopt);
  EXPECT_EQ(sfnt_cmap_lookup((*records)[0], 0x8FBB), std::nullopt);  // format 14 is never a base lookup
}

TEST(TrueTypeFonts, SubstitutesAndEncodingDeclarations) {
  // Object 7 is present but cannot be parsed as a font, and object 9 names no font file at all.
  // Both must end in a standard font picked from the name and descriptor, not in a failed load.
  ObjectFile f({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FontDescriptor 6 0 R >>"},
                {6, "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >>"},
                {7, stream_body("", "these bytes are no font program")},
                {8, "<< /Type /Font /Subtype /TrueType /BaseFont /Garamond /FontDescriptor 9 0 R >>"},
                {9, "<< /Type /FontDescriptor /Flags 98 /ItalicAngle -12 >>"}});
  auto context = fresh_context();
  const FontHandle arial = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(arial && arial->truetype);
  ASSERT_FALSE(arial->truetype->embedded());
  EXPECT_EQ(arial->truetype->standard->standard, 1);  // Helvetica-Bold
  EXPECT_NE(font_code_to_glyph(*arial, 'A'), 0u);
  // The dictionary gives no /Widths, so 722 is the width of A in Helvetica-Bold's own metrics.
  EXPECT_FLOAT_EQ(glyph_width(*arial, 'A', context->shared_limits()), 722);
  const FontHandle garamond = load_font(*context, dict_of(f, 8));
  ASSERT_TRUE(garamond && garamond->truetype);
  // Garamond is not a standard name, so the descriptor decides. Flags 98 is 64 + 32 + 2: italic,
  // nonsymbolic and serif.
  EXPECT_EQ(garamond->truetype->standard->standard, 10);  // serif italic: Times-Italic
  EXPECT_EQ(vertical_origin_displacement(*garamond, 'A'), (std::pair<double, double>{0, 0}));
}

TEST(TrueTypeFonts, NamesAndTexts) {
  // The uni form is read four hex digits at a time, and a remainder is a value of its own:
  // uni00411 is 0041 and then 1, giving A and U+0001. A suffix after a dot is dropped and
  // underscores join parts, so f_i.liga is fi. One unknown or empty part, as in a_foo or a__b,
  // voids the whole name. Lower-case hex digits and surrogates such as D800 are refused.
  const std::pair<const char*, std::optional<std::string>> texts[] = {
      {"uni0041", "A"},         {"uni00410042", "AB"}, {"uni00411", "A\x01"}, {"f_i.liga", "fi"},
      {"a_foo", std::nullopt},  {"uni00e9", std::nullopt}, {".notdef", std::nullopt}, {"u1F600", "\U0001F600"},
      {"a__b", std::nullopt},   {"uniD800", std::nullopt}, {"Euro", "\u20AC"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(post_name_text(name), text) << name;
  // After the g comes an optional plus sign and at least one decimal digit. The value must fit 32
  // bits: 4294967295 is accepted and 4294967296 gives no number, where wrapping would have turned
  // it into glyph 0.
  const std::pair<const char*, std::optional<std::uint32_t>> numbers[] = {
      {"g37", 37}, {"g+5", 5}, {"g", std::nullopt}, {"g+", std::nullopt}, {"g-", std::nullopt},
      {"g4294967296", std::nullopt}, {"g4294967295", 4294967295u}, {"gx1", std::nullopt},
  };
  for (const auto& [name, number] : numbers) EXPECT_EQ(numbered_glyph_name(name), number) << name;
  // Flags with an undefined bit count as absent.
  ObjectFile f({{5, "<< /Flags 32 >>"}, {6, "<< /Flags 160 >>"}, {7, "<< /Flags 262144 >>"}, {8, "<< >>"}});
  // font_flags_of takes a pointer, so the dictionaries are kept in named variables that live
  // through the checks. Bit 128 in the 160 of object 6 is undefined, whereas 262144 is a single
  // defined high bit and comes back unchanged.
  const auto d5 = dict_of(f, 5), d6 = dict_of(f, 6), d7 = dict_of(f, 7), d8 = dict_of(f, 8);
  EXPECT_TRUE(font_flags_of(&d5)->nonsymbolic());
  EXPECT_FALSE(font_flags_of(&d6).has_value());
  EXPECT_EQ(font_flags_of(&d7)->bits, 262144u);
  EXPECT_FALSE(font_flags_of(&d8).has_value());
}

// ------------------------------------------------------------------- CID

std::string type0_with(const std::string& descendant_entries, const std::string& encoding = "/Identity-H") {
  // The extra entries land inside the descendant CIDFont dictionary, where /W, /DW, /W2, /DW2 and
  // /CIDToGIDMap belong. The encoding is pasted in as it stands, so a name needs its slash, and a
  // caller can also pass something that is no name, as the vertical metrics test does with 12. No
  // font file is given, so these fonts need a substitute.
  return "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding " + encoding +
         " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> " +
         descendant_entries + " >>] >>";
}

TEST(CidFonts, WidthsAndVerticalMetrics) {
  struct Case {
    const char* w;
    std::vector<std::pair<std::uint32_t, float>> widths;
  };
  // A width applies to a list of CIDs from a start or to an inclusive range, and other CIDs get
  // /DW or 1000. CIDs end at 65535: in the second row the third width would fall on 65536 and is
  // dropped, not wrapped to 0. A malformed item ends the reading but keeps what came before, so
  // CID 9 stays at 400 in the fourth row. A reversed range such as 7 to 5 sets nothing.
  const Case cases[] = {
      {"/W [1 [500 600] 10 12 700]", {{1, 500}, {2, 600}, {10, 700}, {12, 700}, {3, 1000}, {13, 1000}}},
      {"/W [65534 [1 2 3]]", {{65534, 1}, {65535, 2}, {0, 1000}}},
      {"/W [5 7 (x)]", {{5, 1000}, {6, 1000}}},
      {"/W [5 [300] 9 [400] (x) 9 [500]]", {{5, 300}, {9, 400}}},
      {"/DW 250 /W [7 5 100]", {{5, 250}, {7, 250}}},
      // A later entry wins where they overlap; an earlier one keeps the
      // rest.
      {"/W [0 100 1 50 60 2 55 [3 4]]", {{0, 1}, {49, 1}, {50, 2}, {55, 3}, {56, 4}, {57, 2}, {60, 2}, {61, 1}}},
      {"/W [0 65535 500 70000 80000 9]", {{0, 500}, {65535, 500}}},
  };
  for (const Case& c : cases) {
    ObjectFile f({{5, type0_with(c.w)}});
    auto context = fresh_context();
    const FontHandle font = load_font(*context, dict_of(f, 5));
    ASSERT_TRUE(font && font->cid) << c.w;
    for (const auto& [cid, width] : c.widths) EXPECT_FLOAT_EQ(cid_width(*font->cid, cid), width) << c.w << " " << cid;
  }
  // Vertical writing: W2 entries, else DW2; the origin moves by (-vx, -vy)
  // or half the width across and DW2's vy.
  ObjectFile f({{5, type0_with("/W [1 [600]] /W2 [1 [-900 300 800] 10 12 -500 250 850] /DW2 [870 -990]",
                               "/Identity-V")},
                {6, type0_with("/W [1 [600]]", "/Identity-V")},
                {7, type0_with("", "12")}});
  auto context = fresh_context();
  const FontHandle v = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(v && v->cid);
  EXPECT_TRUE(font_is_vertical(*v));
  EXPECT_EQ(cid_glyph_advance(*v->cid, 1), (std::pair<double, double>{0, -900}));
  EXPECT_EQ(cid_glyph_advance(*v->cid, 11), (std::pair<double, double>{0, -500}));
  EXPECT_EQ(cid_glyph_advance(*v->cid, 2), (std::pair<double, double>{0, -990}));
  // A /W2 entry lists the vertical advance first and then the origin's x and y. For CID 1 that is
  // -900, 300 and 800, so the advance is -900 downwards and the origin moves by (-300, -800).
  EXPECT_EQ(vertical_origin_displacement(*v, 1), (std::pair<double, double>{-300, -800}));
  EXPECT_EQ(vertical_origin_displacement(*v, 12), (std::pair<double, double>{-250, -850}));
  // This font has neither /W2 nor /DW2, so the defaults 880 and -1000 apply. CID 1 is 600 wide, so
  // its origin moves by half of that across and by 880 down, giving (-300, -880).
  const FontHandle plain = load_font(*context, dict_of(f, 6));
  ASSERT_TRUE(plain && plain->cid);
  EXPECT_EQ(cid_glyph_advance(*plain->cid, 5), (std::pair<double, double>{0, -1000}));
  EXPECT_EQ(vertical_origin_displacement(*plain, 1), (std::pair<double, double>{-300, -880}));
  // An Encoding that is a number fails the load: the default font.
  EXPECT_EQ(load_font_slot(*context, dict_of(f, 7)).state, FontSlotState::Fallback);
}

TEST(CidFonts, LargeWidthArraysStayIntervals) {
  // 100,000 entries of "0 65535 500": one interval, not 6.5 billion
  // insertions.
  std::string w = "/W [";
  for (int i = 0; i < 100000; ++i) w += "0 65535 500 ";
  w += "]";
  // The substring starts after the four characters of "/W [" and takes 100,000 entries of 12
  // characters each, which leaves out the closing bracket. Reused as /W2 the same numbers are read
  // in groups of five, so the ranges no longer line up with the triples. Nothing is asserted about
  // them beyond the font still loading.
  ObjectFile f({{5, type0_with(w + " /W2 [" + w.substr(4, 1200000) + "]")}});
  auto context = fresh_context();
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->cid);
  // Identical ranges must replace one another instead of piling up. The size of the map then
  // follows the distinct ranges and not the length of the array.
  EXPECT_EQ(font->cid->widths.intervals.size(), 1u);
  EXPECT_FLOAT_EQ(cid_width(*font->cid, 40000), 500);
}

TEST(CidFonts, CidToGidAndCollections) {
  // The map in object 6 holds big-endian pairs of bytes: 00 07 for CID 0 and 00 09 for CID 1. The
  // fifth byte is half an entry, so CID 2 gives glyph 0. The string is built with an explicit
  // length because its first byte is zero and would otherwise end it.
  ObjectFile f({{5, type0_with("/CIDToGIDMap 6 0 R")},
                {6, stream_body("", std::string("\x00\x07\x00\x09\x01", 5))},
                {7, type0_with("/CIDToGIDMap 8 0 R")},
                {8, stream_body("", "")},
                {9, type0_with("/CIDToGIDMap /Identity")},
                {10, type0_with("", "/GBK-EUC-H")},
                {11, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H /DescendantFonts "
                     "[<< /Subtype /CIDFontType2 /BaseFont /ABCDEF+Arial,Bold /CIDSystemInfo << /Registry (Adobe) "
                     "/Ordering (Identity) >> >>] >>"},
                {12, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
                     "[<< /Subtype /CIDFontType2 /BaseFont /Arial-Black >>] >>"},
                {13, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
                     "[<< /Subtype /CIDFontType2 /BaseFont /TimesNewRomanPSMT-BoldItalic >>] >>"}});
  auto context = fresh_context();
  const FontHandle mapped = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(mapped && mapped->cid);
  EXPECT_FALSE(mapped->cid->cid_to_gid.identity);
  EXPECT_EQ(map_cid_to_gid(*mapped->cid, 0), 7u);
  EXPECT_EQ(map_cid_to_gid(*mapped->cid, 1), 9u);
  EXPECT_EQ(map_cid_to_gid(*mapped->cid, 2), 0u);
  const FontHandle empty = load_font(*context, dict_of(f, 7));
  ASSERT_TRUE(empty && empty->cid);
  // An empty map stream is still a map that covers nothing. Treating it as identity would send CID
  // 5 to glyph 5 instead of 0.
  EXPECT_FALSE(empty->cid->cid_to_gid.identity);
  EXPECT_EQ(map_cid_to_gid(*empty->cid, 5), 0u);
  EXPECT_TRUE(load_font(*context, dict_of(f, 9))->cid->cid_to_gid.identity);

  // Non-embedded: a substitute from the resolver; the descendant's
  // collection gives the Unicode map keyed by CID.
  EXPECT_TRUE(mapped->cid->substituted);
  EXPECT_TRUE(mapped->cid->cjk_collection);
  EXPECT_TRUE(mapped->cid->unicode_by_cid);
  ASSERT_TRUE(mapped->cid->to_unicode);
  // The CMap's own collection overrides the descendant's.
  const FontHandle gb = load_font(*context, dict_of(f, 10));
  ASSERT_TRUE(gb && gb->cid && gb->cid->collection);
  EXPECT_EQ(gb->cid->collection->collection, cmap::Collection::AdobeGB1);
  // The result is the code and the number of bytes used. In this encoding D6 opens a two-byte code
  // and 41 stands alone, so a string can mix both lengths.
  EXPECT_EQ(next_char_code(*gb, std::vector<std::uint8_t>{0xD6, 0xD0}, 0), (std::pair<std::uint32_t, std::uint32_t>{0xD6D0, 2}));
  EXPECT_EQ(next_char_code(*gb, std::vector<std::uint8_t>{0x41}, 0), (std::pair<std::uint32_t, std::uint32_t>{0x41, 1}));

  // A code in a codespace range that no mapping covers is still read at
  // its length (and has no CID); bytes outside every range go one by one.
  ObjectFile g({{5, "<< /Type /Font /Subtype /Type0 /Encoding 6 0 R /DescendantFonts [<< /Subtype /CIDFontType0 >>] >>"},
                {6, stream_body("", "begincmap 2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange "
                                    "1 begincidrange <8140> <817e> 633 endcidrange endcmap")}});
  const FontHandle spaced = load_font(*context, dict_of(g, 5));
  ASSERT_TRUE(spaced && spaced->cid);
  // These bytes are read from offsets 0, 2 and 4, each offset being the last one plus the length
  // just returned. FEFE is in the two-byte range without a CID. 8141 is one past the start of the
  // CID range, so it gets 633 + 1 = 634. FF opens no range and is used up as code 0 with length 1,
  // so reading still moves forward.
  const std::vector<std::uint8_t> shown{0xFE, 0xFE, 0x81, 0x41, 0xFF};
  EXPECT_EQ(next_char_code(*spaced, shown, 0), (std::pair<std::uint32_t, std::uint32_t>{0xFEFE, 2}));
  EXPECT_EQ(cid_of_code(*spaced->cid, 0xFEFE), std::nullopt);
  EXPECT_EQ(next_char_code(*spaced, shown, 2), (std::pair<std::uint32_t, std::uint32_t>{0x8141, 2}));
  EXPECT_EQ(cid_of_code(*spaced->cid, 0x8141), 634u);
  EXPECT_EQ(next_char_code(*spaced, shown, 4), (std::pair<std::uint32_t, std::uint32_t>{0, 1}));

  const FontHandle arial = load_font(*context, dict_of(f, 11));
  ASSERT_TRUE(arial && arial->cid);
  // The subset prefix ABCDEF+ must not hide the name Arial,Bold. Arial-Black below begins with the
  // same family name but is a different face, so matching by prefix alone would be wrong.
  EXPECT_TRUE(arial->cid->standard_glyph_names);
  EXPECT_TRUE(arial->cid->to_unicode_names_identity);
  EXPECT_FALSE(arial->cid->cjk_collection);
  EXPECT_FALSE(load_font(*context, dict_of(f, 12))->cid->standard_glyph_names);
  EXPECT_TRUE(load_font(*context, dict_of(f, 13))->cid->standard_glyph_names);
}

// ---------------------------------------------------------------- Type 3

TEST(Type3Fonts, SyntheticIdsAndAdvances) {
  // The first number before d0 or d1 is the advance in glyph space. With a font matrix of 0.01, an
  // advance of 500 becomes 5 text units, reported in thousandths as 5000. The /MissingWidth of 33
  // goes through the same matrix and gives 330.
  const std::string d0 = "500 0 d0 0 0 100 100 re f";
  const std::string d1 = "700 0 0 0 100 100 d1";
  ObjectFile f({{5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                    "/Encoding << /Differences [65 /a /b /a /.notdef /notdef /c /d] >> /MissingWidth 33 "
                    "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R /x 9 >> >>"},
                {6, stream_body("", d0)},
                {7, stream_body("", d1)},
                {8, stream_body("", "0 0 m")},
                {10, "<< /Type /Font /Subtype /Type3 /FirstChar 65 /LastChar 66 /Widths [40 50] /MissingWidth 7 "
                     "/Encoding << /Differences [65 /a] >> /CharProcs << /a 6 0 R >> >>"}});
  int warnings = 0;
  InterpSettings settings = default_settings();
  // Only FontNotLoaded is counted, so other warnings cannot disturb the totals. The sink holds a
  // reference to the counter, which is declared before the context and so outlives it.
  settings.warning_sink = std::make_shared<const WarningSink>([&](InterpWarning w) {
    if (w == InterpWarning::FontNotLoaded) ++warnings;
  });
  auto context = fresh_context(settings);
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->type3);
  EXPECT_EQ(warnings, 1);
  load_font(*context, dict_of(f, 5));
  EXPECT_EQ(warnings, 2);  // at every selection
  const Type3Font& t = *font->type3;
  EXPECT_EQ(t.char_procs.size(), 3u);  // /x is no stream
  // Ids in the order codes are first mapped; a shared name shares its id.
  EXPECT_EQ(font_code_to_glyph(*font, 66), 1u);  // b
  // Code 66 was asked first and took id 1, so the name a gets id 2 although its code is lower.
  // Reordering these expectations would change the ids.
  EXPECT_EQ(font_code_to_glyph(*font, 65), 2u);  // a
  EXPECT_EQ(font_code_to_glyph(*font, 67), 2u);  // a again
  EXPECT_EQ(font_code_to_glyph(*font, 68), 3u);  // .notdef is a name of its own
  EXPECT_EQ(font_code_to_glyph(*font, 69), 0u);  // notdef
  EXPECT_EQ(font_code_to_glyph(*font, 1), 0u);   // no name
  EXPECT_EQ(glyph_name_of_id(t, 3).value_or(""), ".notdef");
  // Advances from d0 and d1 through the font matrix; no d0/d1, no
  // procedure or no name: MissingWidth of the dictionary.
  EXPECT_FLOAT_EQ(glyph_width(*font, 65, context->shared_limits()), 5000);
  EXPECT_FLOAT_EQ(glyph_width(*font, 66, context->shared_limits()), 7000);
  EXPECT_FLOAT_EQ(glyph_width(*font, 70, context->shared_limits()), 330);
  EXPECT_FLOAT_EQ(glyph_width(*font, 71, context->shared_limits()), 330);
  EXPECT_FLOAT_EQ(glyph_width(*font, 1, context->shared_limits()), 330);
  // These states exist only after the width calls above. Code 70 has a procedure that was read and
  // has no d0 or d1, so its answer is final. Code 71 names a procedure that is not in /CharProcs,
  // and it stays open.
  EXPECT_EQ(t.advance_cache[70].state, 0);
  EXPECT_EQ(t.advance_cache[71].state, 2);  // no procedure: asked again later

  // Widths present: procedures are not read.
  const FontHandle widths = load_font(*context, dict_of(f, 10));
  ASSERT_TRUE(widths && widths->type3);
  EXPECT_EQ(warnings, 2);
  EXPECT_FLOAT_EQ(glyph_width(*widths, 65, context->shared_limits()), 40);
  // Code 70 lies outside /FirstChar to /LastChar, so it takes /MissingWidth. This dictionary has
  // no /FontMatrix, and its widths come out unchanged.
  EXPECT_FLOAT_EQ(glyph_width(*widths, 70, context->shared_limits()), 7);
  EXPECT_TRUE(widths->type3->measured.empty());
}

TEST(Type3Fonts, BudgetRetriesAndSharedProcedures) {
  // A procedure that decodes to more than the budget left: one decode for
  // the whole font, however many codes and glyphs reach it.
  std::string diffs;
  for (int c = 0; c < 256; ++c) diffs += " /n" + std::to_string(c);
  std::string procs;
  for (int c = 0; c < 256; ++c) procs += " /n" + std::to_string(c) + " 6 0 R";
  // The stream is small when compressed but unpacks to 200,000 spaces before the d0 operator, far
  // past the budget of 1000 set below. The advance is therefore out of reach, and the width must
  // fall back to the /MissingWidth of 9.
  const std::string big = deflated(std::string(200000, ' ') + "500 0 d0");
  ObjectFile f({{5, "<< /Type /Font /Subtype /Type3 /MissingWidth 9 /Encoding << /Differences [0" + diffs +
                        "] >> /CharProcs <<" + procs + " >> >>"},
                {6, stream_body("/Filter /FlateDecode", big)},
                {7, "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /a] >> /CharProcs << /a 8 0 R >> >>"},
                {8, stream_body("/Filter /FlateDecode", deflated("250 0 d0"))}});
  auto context = fresh_context();
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->type3);
  const std::shared_ptr<RunLimits>& limits = context->shared_limits();
  limits->decode_budget = 1000;
  // The cast wraps the counter at 256, so every code is asked about 390 times. Without a
  // remembered failure each call would start the decode again.
  for (int i = 0; i < 100000; ++i) EXPECT_FLOAT_EQ(glyph_width(*font, static_cast<std::uint8_t>(i), limits), 9) << i;
  // One measurement for the shared procedure, every code settled.
  ASSERT_EQ(font->type3->measured.size(), 1u);
  // The entry exists but holds no advance: the refusal itself is remembered under the shared
  // procedure, and that is what spares the other 255 names a decode.
  EXPECT_FALSE(font->type3->measured.begin()->second.has_value());
  for (int c = 0; c < 256; ++c) EXPECT_EQ(font->type3->advance_cache[c].state, 0) << c;
  EXPECT_EQ(limits->decode_budget, 1000u);

  // A spent budget refuses the decode; the code is measured once the
  // budget is back.
  const FontHandle small = load_font(*context, dict_of(f, 7));
  ASSERT_TRUE(small && small->type3);
  // A budget of zero is a different case from a procedure too large for what is left. The refusal
  // says nothing about the procedure, so the code stays in state 2 and is not settled at 0.
  // Otherwise the width would remain 0 after the budget returns.
  limits->decode_budget = 0;
  EXPECT_FLOAT_EQ(glyph_width(*small, 65, limits), 0);
  EXPECT_EQ(small->type3->advance_cache[65].state, 2);
  EXPECT_TRUE(limits->limit_flag);
  limits->decode_budget = RunLimits::initial_decode_budget;
  EXPECT_FLOAT_EQ(glyph_width(*small, 65, limits), 250);
  EXPECT_EQ(limits->decode_budget, RunLimits::initial_decode_budget);
}

// The width of a Type 3 code is measured against the limits of the run that
// asks for it: with two page contexts alive on one thread, the one whose
// budget is spent is refused (and flagged) and the other, fresh, measures.
TEST(Type3Fonts, WidthsAreMeasuredAgainstTheAskingRunsLimits) {
  ObjectFile f({{5, "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /a] >> /CharProcs << /a 6 0 R >> >>"},
                {6, stream_body("/Filter /FlateDecode", deflated("250 0 d0"))}});
  auto spent = fresh_context();
  auto fresh = fresh_context();
  // The font is loaded through one context and measured through both, so the limits must come from
  // the argument of glyph_width. A font that kept the limits of its loading run would refuse the
  // other run too.
  const FontHandle font = load_font(*spent, dict_of(f, 5));
  ASSERT_TRUE(font && font->type3);
  spent->limits().decode_budget = 0;
  EXPECT_FLOAT_EQ(glyph_width(*font, 65, spent->shared_limits()), 0);
  EXPECT_TRUE(spent->limits().limit_flag);
  EXPECT_FALSE(fresh->limits().limit_flag);
  EXPECT_EQ(fresh->limits().decode_budget, RunLimits::initial_decode_budget);

  // Shown through the text operators of the fresh run, the code is measured
  // and charged to that run alone while the spent one stays spent.
  NullDevice device;
  fresh->state().font = font;
  fresh->state().font_size = 10;
  show_string(*fresh, device, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("A"), 1));
  // The advance of 250 thousandths at size 10 moves the text matrix by 0.25 * 10 = 2.5. This also
  // shows that the earlier refusal did not fix the width at 0.
  EXPECT_DOUBLE_EQ(fresh->state().text_matrix.e, 2.5);
  EXPECT_GT(fresh->limits().decode_charged, 0u);
  EXPECT_EQ(spent->limits().decode_budget, 0u);
  EXPECT_EQ(spent->limits().decode_charged, 0u);
}

}  // namespace
}  // namespace tovrin::interpret

namespace tovrin::interpret {
namespace {

// ------------------------------------------------- placing glyphs, names

TEST(GlyphPlacement, TransformsAndType3Contexts) {
  struct Case {
    float size, scaling, rise;
    Matrix tm;
    double x, y;
    Matrix expected;
  };
  // Size, horizontal scaling and rise form a matrix that is applied before the text matrix, with
  // glyph units divided by 1000. In the third row the rise of 3 passes through the text matrix: x
  // is 3 * 0.5 + 10 = 11.5 and y is 3 * 2 + 20 = 26. In the last row the origin shift scales with
  // the size: -300 / 1000 * 10 = -3 and -880 / 1000 * 10 = -8.8.
  const Case cases[] = {
      {12, 100, 0, Matrix::identity(), 0, 0, {0.012, 0, 0, 0.012, 0, 0}},
      {12, 50, 0, Matrix::identity(), 0, 0, {0.006, 0, 0, 0.012, 0, 0}},
      {12, 100, 3, {1, 0, 0.5, 2, 10, 20}, 0, 0, {0.012, 0, 0.006, 0.024, 11.5, 26}},
      {10, 100, 0, Matrix::identity(), -300, -880, {0.01, 0, 0, 0.01, -3, -8.8}},
  };
  for (const Case& c : cases) {
    auto context = context_new(Matrix::identity(), Rect{0, 0, 10, 10}, nullptr, default_settings(),
                               create_shared_caches());
    InterpGraphicsState& gs = context->state();
    gs.font_size = c.size;
    gs.horizontal_scaling = c.scaling;
    gs.rise = c.rise;
    gs.text_matrix = c.tm;
    const PlacedGlyph g = draw_glyph_run(FontKind::Type1, nullptr, 5, 65, *context, c.x, c.y, {});
    const auto parts = [](const Matrix& m) { return std::array<double, 6>{m.a, m.b, m.c, m.d, m.e, m.f}; };
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(parts(g.transform)[i], parts(c.expected)[i], 1e-9) << c.size << " " << i;
    EXPECT_EQ(g.glyph, 5u);
    EXPECT_EQ(g.code, 65u);
    EXPECT_FALSE(g.type3);
  }
  ObjectFile f({{5, "<< /Type /Font /Subtype /Type3 /FirstChar 65 /LastChar 65 /Widths [1] /CharProcs << >> >>"}});
  auto context = fresh_context();
  const FontHandle font = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(font && font->type3);
  // The alpha is set before the glyph is placed, because placing a Type 3 glyph copies the
  // graphics state into it. The change made further down must then leave the glyph's value alone.
  context->state().fill_alpha = 0.5F;
  const PlacedGlyph g = draw_glyph_run(FontKind::Type3, font, 1, 65, *context, 0, 0, {});
  ASSERT_TRUE(g.type3);
  EXPECT_EQ(g.type3->font, font->type3);
  EXPECT_EQ(g.type3->depth, 1u);
  EXPECT_EQ(g.type3->code, 65u);
  EXPECT_EQ(g.type3->caches, context->caches());
  EXPECT_FLOAT_EQ(g.type3->state.fill_alpha, 0.5F);
  // The copy is the glyph's own.
  context->state().fill_alpha = 1;
  EXPECT_FLOAT_EQ(g.type3->state.fill_alpha, 0.5F);
}

TEST(ColourSpacesByName, NamesAndAbbreviations) {
  // These names stand for a space without further parameters, so CalCMYK is taken as DeviceCMYK
  // while CalRGB gives none. Near misses such as Gray and DG are refused, not guessed.
  const std::pair<const char*, std::optional<ColorFamily>> names[] = {
      {"G", ColorFamily::DeviceGray},     {"DeviceGray", ColorFamily::DeviceGray}, {"RGB", ColorFamily::DeviceRGB},
      {"DeviceRGB", ColorFamily::DeviceRGB}, {"CMYK", ColorFamily::DeviceCMYK},  {"CalCMYK", ColorFamily::DeviceCMYK},
      {"DeviceCMYK", ColorFamily::DeviceCMYK}, {"Pattern", ColorFamily::Pattern}, {"Gray", std::nullopt},
      {"DG", std::nullopt},               {"I", std::nullopt},                    {"CalRGB", std::nullopt},
  };
  for (const auto& [name, family] : names) {
    const ColorSpaceHandle space = new_color_space_from_name(name);
    // A null handle is turned into an empty optional, so refused names and found families go
    // through one comparison.
    EXPECT_EQ(space ? std::optional<ColorFamily>(space->family) : std::nullopt, family) << name;
  }
}

}  // namespace
}  // namespace tovrin::interpret

namespace tovrin::interpret {
namespace {

// Drops ASCII white space only, including the form feed pdftotext writes after a page. Working
// byte by byte does not harm UTF-8, since the bytes of a multi-byte character are never below
// 0x80.
std::string non_space(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out.push_back(c);
  }
  return out;
}

// Non-embedded CID fonts over five predefined CMaps: the text the tool
// reads through the collection maps is pdftotext's.
TEST(CidFontTool, PredefinedCMapsTextMatchesPdftotext) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Face {
    const char* cmap;
    const char* ordering;
    const char* text;  // hex
  };
  const Face faces[] = {
      {"90ms-RKSJ-H", "Japan1", "93FA967B8CEA"},
      {"UniJIS-UCS2-H", "Japan1", "65E5672C8A9E"},
      {"GBK-EUC-H", "GB1", "D6D0CEC441"},
      {"KSCms-UHC-H", "Korea1", "C7D1B1B9BEEE"},
      {"ETen-B5-H", "CNS1", "A4A4A4E5"},
      {"UniJIS-UCS2-V", "Japan1", "65E5672C"},
  };
  syntax::testing::PdfBuilder b;
  std::string fonts;
  std::string content = "BT\n";
  // Font objects are numbered from 10 so that they stay clear of the catalog, page tree, page and
  // content stream at 1 to 4. The same number also makes the resource name, such as F10.
  int number = 10;
  int y = 700;
  for (const Face& face : faces) {
    const std::string name = "F" + std::to_string(number);
    fonts += "/" + name + " " + std::to_string(number) + " 0 R ";
    b.add(number, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /") + face.cmap +
                      " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo "
                      "<< /Registry (Adobe) /Ordering (" + face.ordering + ") /Supplement 2 >> "
                      "/FontDescriptor << /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >> >>] >>");
    content += "/" + name + " 12 Tf 1 0 0 1 72 " + std::to_string(y) + " Tm <" + face.text + "> Tj\n";
    y -= 40;
    ++number;
  }
  content += "ET\n";
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
               ">> >> /Contents 4 0 R >>");
  b.add(4, stream_body("", content));
  base_testing::TempDir dir;
  const std::string pdf = (dir.path() / "cjk.pdf").string();
  // The temporary stream closes here, before either tool opens the file. Binary mode keeps the
  // bytes as built, because the cross-reference table holds byte offsets.
  std::ofstream(pdf, std::ios::binary) << b.finish_table();
  const auto ours = base_testing::run_command(fonts_tool_path() + " show " + pdf + " 1 --text", 60,
                                              base_testing::ErrorOutput::inherited);
  ASSERT_EQ(ours.status, 0);
  // With -raw, pdftotext keeps the order of the content stream. Its layout analysis could
  // otherwise reorder the vertical line, and the comparison is on exact strings.
  const auto theirs = base_testing::run_command("pdftotext -raw " + pdf + " -");
  ASSERT_EQ(theirs.status, 0);
  std::string expected = non_space(theirs.output);
  // Known difference: poppler's own CID-to-Unicode table gives GBK's
  // one-byte A (CID 846) as the full-width U+FF21; the collection's UCS2
  // CMap, which we follow, gives U+0041.
  if (const auto at = expected.find("\uFF21"); at != std::string::npos) expected.replace(at, 3, "A");
  ASSERT_GE(expected.size(), 40u);  // 18 CJK characters and an A, three bytes each
  EXPECT_EQ(non_space(ours.output), expected);
  // Matching text alone would not show how the fonts were loaded. The listing confirms that the
  // collection name is put together from registry, ordering and supplement, and that the writing
  // mode follows the CMap.
  const auto list = base_testing::run_command(fonts_tool_path() + " list " + pdf);
  EXPECT_NE(list.output.find("Type0 Sfnt cmap 90ms-RKSJ-H wmode H collection Adobe-Japan1-2 substituted"),
            std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("cmap UniJIS-UCS2-V wmode V"), std::string::npos) << list.output;
}

}  // namespace
}  // namespace tovrin::interpret
