// Embedded font programs returned for reuse: unchanged, or with a Unicode
// cmap rebuilt from the PDF's maps; the legacy Thai layout repair; the
// corpus's LibreOffice subsets.
#include "fonts/font_program.hpp"

#include "font_fixtures.hpp"
#include "fonts/font_inspection.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/parsed_font.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// Reads four bytes with the most significant first, the byte order of sfnt files. Each byte is
// widened to 32 bits before the shift, so a top byte of 0x80 or more does not reach the sign bit
// of an int. There is no bounds check: the caller must have at + 3 inside the vector.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Object 3 is the font, object 4 its descriptor and object 5 the program, the numbering that
// font_doc gives its arguments.
TEST(FontProgram, UnicodeProgramsComeBackUnchanged) {
  const auto dejavu = read_bytes(dejavu_sans);
  TOLVANESK_REQUIRE(dejavu, "DejaVu Sans");
  const FontDoc d = font_doc("<< /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /FontDescriptor 4 0 R >>",
                             {"<< /FontFile2 5 0 R >>", stream_body("", as_string(*dejavu))});
  // Comparing the optional with the bytes themselves covers two things at once, since an empty
  // optional is unequal to any vector: there is a result, and it is identical byte for byte.
  EXPECT_EQ(load_embedded_font_program(d.document, d.font), *dejavu);
  // Identity-V without Unicode mappings in the program: nothing.
  const FontDoc vertical =
      font_doc("<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /FontDescriptor 4 0 R >>] >>",
               {"<< /FontFile2 5 0 R >>", stream_body("", as_string(*dejavu).substr(0, 4000))});
  EXPECT_EQ(load_embedded_font_program(vertical.document, vertical.font), std::nullopt);
}

// The program has one cmap subtable, platform 1 encoding 0, which maps code 65 to glyph A. The PDF
// says WinAnsiEncoding, so code 65 is also the character U+0041, and joining the two gives the
// Unicode entry that the test looks for.
TEST(FontProgram, SimpleFontRebuildsFromTheMacintoshSubtable) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes program = make_font(R"({"glyphs": [".notdef", "A", "B"], "boxes": {"A": [0,0,500,700]},
      "cmaps": [{"platform":1,"encoding":0,"format":6,"map":{"65":"A"}}]})");
  const FontDoc d = font_doc(
      "<< /Subtype /TrueType /BaseFont /ABCDEF+Foo /Encoding /WinAnsiEncoding /FirstChar 65 /Widths [500] "
      "/FontDescriptor 4 0 R >>",
      {"<< /Flags 32 /FontFile2 5 0 R >>", stream_body("", as_string(program))});
  const auto rebuilt = load_embedded_font_program(d.document, d.font);
  ASSERT_TRUE(rebuilt);
  // Rounds the old size up to a multiple of four, where the new table starts. A program of 1001
  // bytes gives 1004 / 4 * 4 = 1004, one of 1000 bytes stays at 1000.
  const std::size_t padded = (program.size() + 3) / 4 * 4;
  // The growth is the new cmap alone: 4 bytes of table header, 8 for one encoding record, 16 for
  // the format 12 header and 12 for the single group that holds "A". The table directory does not
  // grow, because the program already had a cmap record that can be pointed at the new table.
  ASSERT_EQ(rebuilt->size(), padded + 28 + 12 * 1);
  // The tables stay where they were, the old cmap table too.
  const auto before = SfntFont::parse(program);
  // The table is a view into `program`, so the distance between the two data pointers is the
  // table's offset in the file. This holds only while `program` is alive and unchanged.
  const auto old_cmap = *before->table(tag_of("cmap"));
  const std::size_t old_offset = static_cast<std::size_t>(old_cmap.data() - program.data());
  EXPECT_TRUE(std::equal(old_cmap.begin(), old_cmap.end(), rebuilt->begin() + static_cast<std::ptrdiff_t>(old_offset)));
  // An sfnt file whose head table carries the right checkSumAdjustment sums to this constant as a
  // whole. The check fails if the adjustment was not computed again after the new table and its
  // directory record were written.
  EXPECT_EQ(sfnt_checksum(*rebuilt), 0xB1B0AFBAu);
  const auto sfnt = SfntFont::parse(*rebuilt);
  ASSERT_TRUE(sfnt);
  // Glyph 1 is "A" because the glyph list starts with .notdef at 0.
  EXPECT_EQ(sfnt->unicode_cmap()->glyph(U'A'), 1u);
  // Looks up the directory record itself, not the table's content, because the next check is about
  // where the record points: to the appended table and no longer to the old one.
  const auto cmap = std::find_if(sfnt->tables().begin(), sfnt->tables().end(),
                                 [](const SfntTable& t) { return t.tag == tag_of("cmap"); });
  EXPECT_EQ(cmap->offset, padded);
  // Without any cmap table the map stays empty and there is no result.
  const Bytes bare = make_font(R"({"glyphs": [".notdef", "A"], "drop": ["cmap"]})");
  const FontDoc e = font_doc("<< /Subtype /TrueType /BaseFont /ABCDEF+Foo /FontDescriptor 4 0 R >>",
                             {"<< /Flags 32 /FontFile2 5 0 R >>", stream_body("", as_string(bare))});
  // The descriptor and program are otherwise like those above, so the absent cmap table is what
  // leaves the simple font without a result.
  EXPECT_EQ(load_embedded_font_program(e.document, e.font), std::nullopt);
}

// The glyph names carry their own index, g5 being glyph 5, and with Identity-H and no CIDToGIDMap
// a code is also the CID and the glyph. So <0005> in the ToUnicode map means glyph 5 throughout
// the test.
TEST(FontProgram, CompositeFontGetsACmapRecord) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes program = make_font(R"({"glyphs": [".notdef", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10"],
      "boxes": {"g5": [0,0,10,10], "g9": [0,0,10,10], "g3": [0,0,10,10]}, "advances": {"g4": 300}, "drop": ["cmap"]})");
  // Codes 5 and 9 both claim U+0041 to show how a duplicate is settled. Code 3 stands for a tab,
  // and code 4 for a space whose glyph has an advance but no box.
  const std::string tounicode = stream_body(
      "", "4 beginbfchar <0005> <0041> <0009> <0041> <0003> <0009> <0004> <0020> endbfchar");
  const FontDoc d = font_doc(
      "<< /Subtype /Type0 /BaseFont /ABCDEF+Foo /Encoding /Identity-H /ToUnicode 6 0 R "
      "/DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor 4 0 R >>] >>",
      {"<< /FontFile2 5 0 R >>", stream_body("", as_string(program)), tounicode});
  pdf::DecodeBudget budget = unlimited_decode_budget();
  const PdfFont f = read_pdf_font(d.document, d.font, budget);
  // The map is read once directly, with the font and budget made here, so that a wrong entry shows
  // up before the rebuilt program is examined.
  const auto maps = read_cid_glyph_map(d.document, d.font, program, f, budget);
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->first, (GlyphMap{{U'A', 5}, {U' ', 4}}));  // the tab never, the lower glyph
  const auto rebuilt = load_embedded_font_program(d.document, d.font);
  ASSERT_TRUE(rebuilt);
  const auto before = SfntFont::parse(program);
  const auto after = SfntFont::parse(*rebuilt);
  ASSERT_TRUE(after);
  // Here the program had no cmap, so the rebuild has to add a directory record as well as a table.
  ASSERT_EQ(after->tables().size(), before->tables().size() + 1);
  // Directory records are 16 bytes each and begin after the 12-byte header, with the tag first.
  // Tags read as big-endian numbers must rise strictly, which rules out both a new record put at
  // the wrong place and a doubled tag. The loop starts at 1 because each record is compared with
  // the one before it.
  for (std::size_t i = 1; i < after->tables().size(); ++i) {
    EXPECT_LT(be32(*rebuilt, 12 + (i - 1) * 16), be32(*rebuilt, 12 + i * 16));
  }
  for (const SfntTable& t : before->tables()) {
    const auto moved = std::find_if(after->tables().begin(), after->tables().end(),
                                    [&](const SfntTable& u) { return u.tag == t.tag; });
    // One more 16-byte record in the directory pushes the old tables back by exactly that much, so
    // a table at offset 300 is found at 316. An offset left as it was would point into the table
    // before it.
    EXPECT_EQ(moved->offset, t.offset + 16);
  }
  EXPECT_EQ(after->unicode_cmap()->glyph(U'A'), 5u);
  // Rebuilds are refused for 256 tables without a cmap, and for too many
  // entries.
  Bytes full(12 + 256 * 16, 0);
  // The table count is a big-endian 16-bit number at offset 4, so a 1 in its high byte means
  // 0x0100. The buffer is just large enough for the header and that many records.
  full[4] = 1;  // 256 tables
  EXPECT_FALSE(rebuild_cmap_table(full, {{U'A', 1}}));
  GlyphMap huge;
  // The upper bound is included, which makes 65537 entries.
  for (char32_t c = 0; c <= 65536; ++c) huge[c] = 1;
  // `program` is const and is used again below, so the rebuild gets a vector of its own.
  Bytes copy = program;
  EXPECT_FALSE(rebuild_cmap_table(copy, huge));
  // A CIDToGIDMap that is another name gives no glyph map.
  const FontDoc foo = font_doc(
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /CIDToGIDMap /Foo >>] >>", {});
  // The program and `f` are the ones that gave a map above; only the document and dictionary
  // differ.
  EXPECT_FALSE(read_cid_glyph_map(foo.document, foo.font, program, f, budget));
}

// A font in the legacy Thai glyph layout, glyphs drawn from Laksaman: U+0E01
// at glyph 214, U+0E2D at 258, the presentation forms at 342..368, no cmap.
const char* legacy_layout_script = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
src = TTFont(sys.argv[1]); cmap = src.getBestCmap(); gs = src.getGlyphSet()
forms = [0x0E10,0x0E34,0x0E35,0x0E36,0x0E37,0x0E48,0x0E49,0x0E4A,0x0E4B,0x0E4C,0x0E48,0x0E49,0x0E4A,0x0E4B,
         0x0E4C,0x0E0D,0x0E31,0x0E4D,0x0E47,0x0E48,0x0E49,0x0E4A,0x0E4B,0x0E4C,0x0E38,0x0E39,0x0E3A]
source = {}
for cp in list(range(0x0E01, 0x0E3B)) + list(range(0x0E3F, 0x0E5C)):
  source[cp - (3371 if cp <= 0x0E3A else 3375)] = cp
for i, cp in enumerate(forms): source[342 + i] = cp
names = ['g%d' % i for i in range(370)]; names[0] = '.notdef'
glyphs = {}; metrics = {}
for i, n in enumerate(names):
  pen = TTGlyphPen(None); adv = 0
  cp = source.get(i)
  if cp in cmap:
    gs[cmap[cp]].draw(pen); adv = gs[cmap[cp]].width
  if i >= 342: adv = adv if i - 342 in (0, 15) else 0
  glyphs[n] = pen.glyph(); metrics[n] = (adv, 0)
fb = FontBuilder(src['head'].unitsPerEm, isTTF=True); fb.setupGlyphOrder(names); fb.setupCharacterMap({})
fb.setupGlyf(glyphs); fb.setupHorizontalMetrics(metrics); fb.setupHorizontalHeader()
fb.setupNameTable({'familyName': 'THSarabunPSK', 'styleName': 'Regular'}); fb.setupOS2(); fb.setupPost()
del fb.font['cmap']
fb.save(sys.argv[2])
)";

// The ToUnicode of a subset in the legacy layout: the Thai block at glyphs
// 214 on, the presentation forms at 342 to 368.
std::string legacy_tounicode() {
  // Two ranges are needed because U+0E3B to U+0E3E have no glyphs. Glyphs 214 to 271 are U+0E01 to
  // U+0E3A, a distance of 3371, and glyphs 272 to 300 are U+0E3F to U+0E5B, a distance of 3375.
  // These are the two distances the font script uses as well.
  std::string cmap = "beginbfrange\n<00D6> <010F> <0E01>\n<0110> <012C> <0E3F>\nendbfrange\nbeginbfchar\n";
  char line[32];
  for (const ThaiPresentationForm& form : thai_presentation_forms()) {
    // Glyph 343 is printed as <0157>. Even two values of eight hex digits would take 23 characters
    // with the terminating zero, so the 32-byte buffer is enough.
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", form.glyph, static_cast<unsigned>(form.thai));
    cmap += line;
  }
  return cmap + "endbfchar\n";
}

// Object 6 is the ToUnicode map and object 7 a stream of 400 zero bytes. Nothing refers to object
// 7 unless the caller passes a /CIDToGIDMap entry as `descendant`, which goes into the descendant
// font's dictionary.
FontDoc legacy_doc(const Bytes& program, const std::string& family, const std::string& descendant = "") {
  return font_doc("<< /Subtype /Type0 /BaseFont /ABCDEF+" + family +
                      " /Encoding /Identity-H /ToUnicode 6 0 R "
                      "/DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor 4 0 R " +
                      descendant + " >>] >>",
                  {"<< /FontFile2 5 0 R >>", stream_body("", as_string(program)),
                   stream_body("", legacy_tounicode()), stream_body("", std::string(400, '\0'))});
}

// A failed script is recorded here, but an EXPECT does not stop the test, so callers must assert
// that the returned bytes are not empty before they use them.
Bytes legacy_program(const base_testing::TempDir& dir) {
  const auto made = run_python(legacy_layout_script, {laksaman, (dir / "legacy.ttf").string()});
  EXPECT_EQ(made.status, 0) << made.output;
  return read_bytes(dir / "legacy.ttf").value_or(Bytes{});
}

TEST(FontProgram, LegacyThaiLayoutRepair) {
  TOLVANESK_REQUIRE(have_fonttools() && read_bytes(laksaman), "fontTools and Laksaman");
  base_testing::TempDir dir("fonts-legacy-thai");
  const Bytes program = legacy_program(dir);
  ASSERT_FALSE(program.empty());
  const auto named = [&](const std::string& family) { return legacy_doc(program, family); };
  const FontDoc d = named("THSarabunPSK");
  const auto rebuilt = load_embedded_font_program(d.document, d.font);
  ASSERT_TRUE(rebuilt);
  const auto font = SfntFont::parse(*rebuilt);
  ASSERT_TRUE(font);
  const auto unicode = font->unicode_cmap();
  ASSERT_TRUE(unicode);
  EXPECT_EQ(unicode->glyph(U'\u0E01'), 214u);
  EXPECT_EQ(unicode->glyph(U'\u0E2D'), 258u);
  const auto loca = font->loca();
  int outlined = 0;
  for (std::uint32_t i = 0; i < 27; ++i) {
    // A form whose glyph came out without an outline is passed over; the count below keeps this
    // from hiding a font in which most forms are missing.
    if (!glyph_has_outline(loca, 342 + i)) continue;
    ++outlined;
    // Row i of the forms is glyph 342 + i and gets the private-use character U+F700 + i, so U+F701
    // leads to glyph 343.
    EXPECT_EQ(unicode->glyph(0xF700 + i), 342 + i) << i;
  }
  EXPECT_GE(outlined, 20);
  // Thai characters keep their own glyphs; only the private-use ones reach
  // the presentation forms.
  EXPECT_FALSE(maps_thai_to_presentation_glyph(*unicode));
  EXPECT_TRUE(ParsedFont::parse(*rebuilt)->outline_reader_opens());
  // Under another family name the layout is not repaired.
  const FontDoc other = named("Other");
  const auto plain = load_embedded_font_program(other.document, other.font);
  ASSERT_TRUE(plain);
  // The other name still gives a program with a Unicode cmap; it only lacks the private-use
  // entries, and a character without an entry reads as glyph 0.
  EXPECT_EQ(SfntFont::parse(*plain)->unicode_cmap()->glyph(0xF700), 0u);
}

// The glyph map of an Identity-H font read directly: the legacy layout
// gets its forms at U+F700 on (glyph and CID alike), another family does
// not, and a CIDToGIDMap that the budget cannot pay for gives none.
TEST(FontProgram, CidGlyphMapOfTheLegacyLayout) {
  TOLVANESK_REQUIRE(have_fonttools() && read_bytes(laksaman), "fontTools and Laksaman");
  base_testing::TempDir dir("fonts-cid-map");
  const Bytes program = legacy_program(dir);
  ASSERT_FALSE(program.empty());
  // Both rounds use the same program and the same ToUnicode map, so the family name alone decides
  // whether the private-use entries appear.
  for (const char* family : {"THSarabunPSK", "Other"}) {
    const FontDoc d = legacy_doc(program, family);
    pdf::DecodeBudget budget = unlimited_decode_budget();
    const PdfFont f = read_pdf_font(d.document, d.font, budget);
    const auto maps = read_cid_glyph_map(d.document, d.font, program, f, budget);
    ASSERT_TRUE(maps) << family;
    EXPECT_EQ(maps->first.at(U'\u0E01'), 214u) << family;
    // U+0E5B is 3675, so it belongs at glyph 300, the last one of the second range.
    EXPECT_EQ(maps->first.at(U'\u0E5B'), 0x0E5Bu - 3375) << family;
    const bool legacy = std::string_view(family) == "THSarabunPSK";
    EXPECT_EQ(maps->first.contains(0xF701), legacy) << family;
    if (legacy) {
      EXPECT_EQ(maps->first.at(0xF701), 343u);
      EXPECT_EQ(maps->second.at(343), 343u);
    }
  }
  // A CIDToGIDMap stream of 400 bytes under a budget of 100.
  const FontDoc mapped = legacy_doc(program, "THSarabunPSK", "/CIDToGIDMap 7 0 R");
  pdf::DecodeBudget open = unlimited_decode_budget();
  // The font is read with the unlimited budget so that `f` is complete. What the small budget then
  // refuses can only be work of the glyph map itself.
  const PdfFont f = read_pdf_font(mapped.document, mapped.font, open);
  pdf::DecodeBudget small = pdf::new_decode_budget(100, 100);
  EXPECT_FALSE(read_cid_glyph_map(mapped.document, mapped.font, program, f, small));
  // Tells a refusal by the budget from a map that failed for another reason. The same call with
  // the open budget succeeds in the next line.
  EXPECT_GT(small.refused, 0u);
  EXPECT_TRUE(read_cid_glyph_map(mapped.document, mapped.font, program, f, open));
}

// The legacy order is accepted only as it stands: every Thai character at
// its place, a program reaching glyph 368, spacing forms only at rows 0
// and 15.
TEST(FontProgram, ThaiGlyphMapRebuild) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // Builds a font of `count` glyphs in which name and index agree, g343 being glyph 343. The boxes
  // give outlines to two Thai letters and to rows 1 and 15 of the forms; `more` adds entries to
  // the advances.
  const auto font = [](int count, const std::string& more) {
    std::string names = "\".notdef\"";
    for (int i = 1; i < count; ++i) names += ",\"g" + std::to_string(i) + "\"";
    return make_font(R"({"glyphs": [)" + names +
                     R"(], "boxes": {"g214": [0,0,400,500], "g258": [0,0,400,500], "g343": [0,0,100,100],
                         "g357": [0,0,400,500]}, "advances": {)" + more + "}}");
  };
  const Bytes layout = font(370, R"("g343": 0)");
  const Bytes spacing_mark = font(370, R"("g343": 300)");
  const Bytes short_font = font(300, "");
  const GlyphMap thai = {{0x0E01, 214}, {0x0E2D, 258}};
  // Only forms with an outline are added: 343 - 342 = 1 gives U+F701 and 357 - 342 = 15 gives
  // U+F70F. Glyph 342 has no box, so U+F700 is absent.
  const GlyphMap expected = {{0x0E01, 214}, {0x0E2D, 258}, {0xF701, 343}, {0xF70F, 357}};
  struct Case {
    const char* name;
    const Bytes* program;
    GlyphMap map;
    std::optional<GlyphMap> result;
  };
  // Each later case departs from the first in its map or its program. U+0E02 does belong at 215
  // (3586 - 3371) and is refused for its missing outline alone, while U+0E3C lies between the two
  // ranges and so has no place at all. A case with nullopt expects a refusal, not an empty map.
  const Case cases[] = {
      {"legacy order", &layout, thai, expected},
      {"other entries are not Thai", &layout, {{0x0E01, 214}, {U'A', 36}}, GlyphMap{{0x0E01, 214}, {0xF701, 343}, {0xF70F, 357}}},
      {"a Thai glyph out of place", &layout, {{0x0E01, 214}, {0x0E2D, 259}}, std::nullopt},
      {"no place for U+0E3C", &layout, {{0x0E01, 214}, {0x0E3C, 201}}, std::nullopt},
      {"no Thai", &layout, {}, std::nullopt},
      {"a glyph without outline", &layout, {{0x0E02, 215}}, std::nullopt},
      {"a spacing mark form", &spacing_mark, thai, std::nullopt},
      {"glyphs end before 368", &short_font, thai, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.program->empty()) << c.name;
    EXPECT_EQ(rebuild_thai_glyph_map(*c.program, c.map), c.result) << c.name;
  }
  EXPECT_FALSE(rebuild_thai_glyph_map(Bytes(64, 0), thai));
}

TEST(FontProgram, LibreOfficeSubsetsOfTheCorpus) {
  const char* files[] = {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                         "pypdf/012-libreoffice-form/libreoffice-form.pdf"};
  std::size_t checked = 0;
  for (const char* relative : files) {
    const auto bytes = read_bytes(corpus_file(relative));
    TOLVANESK_REQUIRE(bytes, relative);
    const auto doc = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(*bytes),
                                        pdf::SecurityCredentials::none());
    ASSERT_TRUE(doc);
    for (const std::uint32_t number : pdf::list_object_numbers(*doc)) {
      const pdf::SharedObject object = pdf::get_object(*doc, number, pdf::object_generation(*doc, number));
      const pdf::CosDictionary* dict = object->as_dictionary();
      if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font") ||
          !dict->get("FontDescriptor")) {
        // Objects that are not fonts, and fonts without a descriptor such as the outer dictionary
        // of a composite font, are left out.
        continue;
      }
      const auto descriptor = resolve_optional_dictionary(*doc, dict->get("FontDescriptor"));
      if (!descriptor || !descriptor->get("FontFile2")) continue;  // not embedded
      const PdfFont f = load_pdf_font(*doc, *dict);
      const auto program = load_embedded_font_program(*doc, *dict);
      ASSERT_TRUE(program) << relative << " " << f.name;
      const auto parsed = ParsedFont::parse(*program);
      ASSERT_TRUE(parsed);
      EXPECT_TRUE(parsed->outline_reader_opens()) << f.name;
      const auto unicode = parsed->sfnt().unicode_cmap();
      ASSERT_TRUE(unicode) << f.name;
      // Every character the font shows maps to a glyph.
      for (std::uint32_t code = f.first_char; code < f.first_char + f.widths.size(); ++code) {
        // Codes without a width are taken as not shown by the font.
        if (f.widths[code - f.first_char] <= 0) continue;
        const auto text = code_text(f.unicode_map, code);
        // Text of several characters, such as a ligature's letters, has no single entry in a cmap
        // and is skipped.
        const auto c = text ? single_char(*text) : std::nullopt;
        if (!c || *c == U' ') continue;
        EXPECT_NE(unicode->glyph(*c), 0u) << f.name << " U+" << std::hex << std::uint32_t(*c);
        ++checked;
      }
    }
  }
  // Guards the loops above against passing because their filters let nothing through.
  EXPECT_GE(checked, 40u);
}

// pdfTeX's Computer Modern subsets carry no /Encoding: their codes are the
// programs' own (TeX's text encoding), where 0x0C draws the fi ligature and
// 0x0E ffi, not StandardEncoding's characters (0x0C has none there).
TEST(FontProgram, TeXSubsetsEncodeTheirCodesThemselves) {
  const auto bytes = read_bytes(corpus_file("pypdf/026-latex-multicolumn/multicolumn.pdf"));
  TOLVANESK_REQUIRE(bytes, "the corpus");
  const auto doc = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(*bytes), pdf::SecurityCredentials::none());
  ASSERT_TRUE(doc);
  std::set<std::string> ligatures;
  std::size_t fonts = 0;
  for (const std::uint32_t number : pdf::list_object_numbers(*doc)) {
    const pdf::SharedObject object = pdf::get_object(*doc, number, pdf::object_generation(*doc, number));
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font") || dict->get("Encoding")) continue;
    const PdfFont f = load_pdf_font(*doc, *dict);
    // A plus sign ends the subset tag, so "+CM" finds tagged names that go on with the Computer
    // Modern prefix.
    if (f.name.find("+CM") == std::string::npos) continue;
    ++fonts;
    EXPECT_EQ(code_text(f.unicode_map, 0x61).value_or(""), "a") << f.name;
    // In TeX's text encoding these five codes are ff, fi, fl, ffi and ffl. A subset need not hold
    // all of them and other fonts use the codes differently, so the texts are gathered over the
    // whole document and looked up only after the loop.
    for (const std::uint32_t code : {0x0B, 0x0C, 0x0D, 0x0E, 0x0F}) {
      if (const auto text = code_text(f.unicode_map, code)) ligatures.insert(*text);
    }
  }
  EXPECT_GE(fonts, 4u);
  EXPECT_TRUE(ligatures.contains("\uFB01")) << "fi";
  EXPECT_TRUE(ligatures.contains("\uFB03")) << "ffi";
}

}  // namespace
}  // namespace varnosta::fonts
