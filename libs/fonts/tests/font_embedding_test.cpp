// Embedding checks, family names and coverage; Type0 embedding with its
// CMaps, widths and key order; reuse of fonts and font programs.
#include "fonts/font_embedding.hpp"

#include "font_fixtures.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/filters.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

// Searches the table directory, whose 16-byte records follow a 12-byte header; a record has its
// tag at 0 and the table's offset, big-endian, at 8. A missing tag gives 0, so callers that add to
// the result need a font that has the table, or they would write into the header.
std::size_t table_offset(const Bytes& font, const char* tag) {
  for (std::size_t at = 12; at + 16 <= font.size(); at += 16) {
    if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(at))) {
      return std::size_t{font[at + 8]} << 24 | std::size_t{font[at + 9]} << 16 |
             std::size_t{font[at + 10]} << 8 | font[at + 11];
    }
  }
  return 0;
}

// The tag of a table record renamed, so that the table is gone.
Bytes rename_table(Bytes font, const char* from, const char* to) {
  for (std::size_t at = 12; at + 16 <= font.size(); at += 16) {
    if (std::equal(from, from + 4, font.begin() + static_cast<std::ptrdiff_t>(at))) {
      // Four bytes change; offsets, lengths and the file size stay, so the other tables are still
      // found where they were.
      std::copy(to, to + 4, font.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return font;
}

TEST(EmbeddingChecks, Messages) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const auto dejavu = read_bytes(dejavu_sans);
  const auto serif = read_bytes(dejavu_serif);
  const auto cff = read_bytes(urw_dingbats);
  TOLVANESK_REQUIRE(dejavu && serif && cff, "fonts-dejavu-core and fonts-urw-base35");
  base_testing::TempDir dir("fonts-checks");
  // A collection of two faces and a variable font, made by fontTools.
  auto made = run_python(
      "import sys\n"
      "from fontTools.ttLib import TTFont, TTCollection\n"
      "from fontTools.fontBuilder import FontBuilder\n"
      "c = TTCollection(); c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]; c.save(sys.argv[3])\n"
      "f = TTFont(sys.argv[1]); fb = FontBuilder(font=f)\n"
      "fb.setupFvar([('wght', 100, 400, 900, 'Weight')], [])\n"
      "f.save(sys.argv[4])\n",
      {dejavu_sans, dejavu_serif, (dir / "pair.ttc").string(), (dir / "var.ttf").string()});
  // Both files are read back and dereferenced below, so a failed script has to end the test here.
  ASSERT_EQ(made.status, 0) << made.output;
  Bytes fs_type = *dejavu;
  // fsType is the big-endian 16-bit field 8 bytes into OS/2, so the bytes 00 04 make 0x0004. The
  // next two variants write one of the two bytes and keep the font's own value in the other.
  fs_type[table_offset(fs_type, "OS/2") + 8] = 0x00;
  fs_type[table_offset(fs_type, "OS/2") + 9] = 0x04;
  Bytes editable = *dejavu;
  editable[table_offset(editable, "OS/2") + 9] = 0x08;
  Bytes no_subsetting = *dejavu;
  no_subsetting[table_offset(no_subsetting, "OS/2") + 8] = 0x01;
  Bytes big = *dejavu;
  // 16 MiB is 16 x 1048576 = 16777216 bytes, so this is one byte over and `exact` is on the limit.
  // The zeros go after the tables, which keeps the offsets right.
  big.resize(16777217, 0);
  Bytes exact = *dejavu;
  exact.resize(16777216, 0);
  // Eleven bytes are one short of the 12-byte header and get the collection's message. The renamed
  // tables keep their data, but losing the tag is enough to count as absent.
  const struct {
    const char* name;
    Bytes font;
    std::optional<std::string> message;
  } cases[] = {
      {"DejaVu Sans", *dejavu, std::nullopt},
      {"OpenType CFF", *cff, std::nullopt},
      {"exactly 16 MiB", exact, std::nullopt},
      {"over 16 MiB", big, "the selected font exceeds 16 MiB"},
      {"collection", *read_bytes(dir / "pair.ttc"),
       "select a standalone TrueType/OpenType font (not a font collection)"},
      {"eleven bytes", Bytes(11, 0), "select a standalone TrueType/OpenType font (not a font collection)"},
      {"variable", *read_bytes(dir / "var.ttf"),
       "select a static instance of this variable font before embedding"},
      {"CFF2 only", rename_table(*cff, "CFF ", "CFF2"),
       "the selected font has no usable TrueType/CFF outlines and metrics"},
      {"no hmtx", rename_table(*dejavu, "hmtx", "hmtX"),
       "the selected font has no usable TrueType/CFF outlines and metrics"},
      {"fsType 0x0004", fs_type, "this font's embedding permissions prohibit editable outline embedding"},
      {"fsType 0x0008", editable, std::nullopt},
      {"fsType 0x0100", no_subsetting, std::nullopt},
      {"no OS/2", rename_table(*dejavu, "OS/2", "OS/3"), std::nullopt},
      {"no cmap", rename_table(*dejavu, "cmap", "cmaq"),
       "the selected font has no Unicode mapping or valid units per em"},
      {"no maxp", rename_table(*dejavu, "maxp", "maxq"),
       "the selected font maps Unicode to a glyph outside its program"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_font_for_embedding(c.font), c.message) << c.name;
  }
  // A short fvar is no variable font.
  Bytes short_fvar = rename_table(*dejavu, "gasp", "fvar");
  // The bytes of gasp now carry the fvar tag and do not bring the variable font message. That gasp
  // itself is gone does not matter either.
  EXPECT_EQ(check_font_for_embedding(short_fvar), std::nullopt);
}

TEST(EmbeddingChecks, MappingCountsAndUnitsPerEm) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // Maps `count` code points from U+10000 up to one glyph, so the mappings grow while the font
  // keeps its two glyphs. These code points need more than 16 bits, hence the format 12 table.
  const auto font = [](int count) {
    std::string glyphs = "[\".notdef\", \"a\"]";
    std::string map;
    for (int i = 0; i < count; ++i) map += (i ? "," : "") + std::string("\"") + std::to_string(0x10000 + i) + "\": \"a\"";
    return make_font(R"({"glyphs": )" + glyphs + R"(, "boxes": {"a": [0,0,10,10]}, "cmaps": [
        {"platform":3,"encoding":10,"format":12,"map":{)" + map + "}}]}");
  };
  EXPECT_EQ(check_font_for_embedding(font(65534)), std::nullopt);
  EXPECT_EQ(check_font_for_embedding(font(65535)),
            "the selected font has too many Unicode mappings for one PDF font");
  Bytes zero = font(3);
  const std::size_t head = table_offset(zero, "head");
  // unitsPerEm is the 16-bit field 18 bytes into head. Widths are scaled by dividing by it, so 0
  // is unusable.
  zero[head + 18] = 0;
  zero[head + 19] = 0;
  EXPECT_EQ(check_font_for_embedding(zero), "the selected font has no Unicode mapping or valid units per em");
}

TEST(EmbeddingChecks, FamilyNamesAndCoverage) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes font = make_font(R"({"glyphs": [".notdef", "A", "tab"], "boxes": {"A": [0,0,10,10]},
      "family": "Example Serif", "unicode": {"65": "A"}})");
  auto names = font_family_name(font);
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(names->first, "Example Serif");
  EXPECT_EQ(names->second, "ExampleSerif-Regular");
  // Line breaks need no glyph, as this font maps neither of them. A tab does need one, and the
  // glyph named "tab" does not help, because no code point maps to it.
  EXPECT_EQ(font_covers_text(font, "A\nA\r"), true);
  EXPECT_EQ(font_covers_text(font, "\n\n"), true);
  EXPECT_EQ(font_covers_text(font, ""), true);
  EXPECT_EQ(font_covers_text(font, "A\t"), false);
  // Bytes that are no font do not even cover the empty text.
  EXPECT_EQ(font_covers_text(Bytes(20, 0), ""), false);
  // Without a PostScript name the family without spaces stands in.
  base_testing::TempDir dir("fonts-names");
  write_bytes(dir / "in.ttf", font);
  ASSERT_EQ(run_python("import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                       "f['name'].names = [n for n in f['name'].names if n.nameID != 6]\nf.save(sys.argv[2])\n",
                       {(dir / "in.ttf").string(), (dir / "out.ttf").string()})
                .status,
            0);
  names = font_family_name(*read_bytes(dir / "out.ttf"));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->second, "ExampleSerif");
}

// Decodes at most 16 MiB. `value` must not be null and must lead to a stream. A failed decode
// comes back as an empty string, which the callers' searches and size checks then reject.
std::string stream_text(const pdf::CosDocument& doc, const pdf::CosObject* value) {
  const pdf::SharedObject object = pdf::resolve_object(doc, *value);
  const auto data = pdf::decode_stream(*object->as_stream(), 1 << 24);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// Serializes the object, so that key order and number formatting can be checked as text.
std::string object_text(const pdf::CosObject& object) {
  pdf::ByteBuffer out;
  pdf::write_object(object, out);
  return std::string(out.begin(), out.end());
}

TEST(FontEmbedding, TrueTypeForm) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes font = make_font(R"({"glyphs": [".notdef", "space", "A", "B"], "upem": 2048,
      "advances": {"A": 1229, "space": 512}, "boxes": {"A": [0,0,1000,1400]},
      "unicode": {"32": "space", "65": "A", "66": "B"}})");
  pdf::CosDocument doc = pdf::new_document();
  pdf::CosDictionary resources;
  std::vector<FontMapping> mappings;
  // With the one below this makes 102 mappings, more than the 100 entries of one bfchar block.
  // Codes follow the list position from 1, so the emoji gets code 1 and the last entry 102 = 0x66.
  // Equal mappings are not merged.
  for (int i = 0; i < 101; ++i) mappings.push_back({i == 0 ? "\U0001F600" : "A", 2});
  mappings.push_back({"", 1});
  // The space and U+00CD are dropped from BaseFont, while FontFamily keeps the name as given.
  auto name = embed_font(doc, resources, font, "My Font-Bold \u00CDtalic", mappings);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "VNFull0");
  const auto type0 = resolve_optional_dictionary(doc, resources.get("VNFull0"));
  ASSERT_TRUE(type0);
  EXPECT_TRUE(object_text(pdf::CosObject::dictionary(*type0))
                  .starts_with("<</Type /Font/Subtype /Type0/BaseFont /MyFont-Boldtalic/Encoding "
                               "/Identity-H/DescendantFonts ["));
  const std::string unicode = stream_text(doc, type0->get("ToUnicode"));
  EXPECT_NE(unicode.find("/CMapName /VNUnicode def\n/CMapType 2 def\n"), std::string::npos);
  EXPECT_NE(unicode.find("100 beginbfchar\n<0001> <D83DDE00>\n"), std::string::npos);
  // The second block holds codes 101 and 102; the mapping without text is still listed, with an
  // empty string.
  EXPECT_NE(unicode.find("endbfchar\n2 beginbfchar\n<0065> <0041>\n<0066> <>\nendbfchar\n"), std::string::npos);
  const pdf::SharedObject kids = pdf::resolve_object(doc, *type0->get("DescendantFonts"));
  const auto cid_font = resolve_optional_dictionary(doc, &kids->as_array()->front());
  ASSERT_TRUE(cid_font);
  std::vector<std::string> keys;
  for (const auto& e : cid_font->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "BaseFont", "CIDSystemInfo",
                                            "FontDescriptor", "CIDToGIDMap", "W"}));
  const std::string w = object_text(*cid_font->get("W"));
  // Widths are in thousandths of the em: 1229 x 1000 / 2048 = 600.09765625, unrounded. The leading
  // 1 is the first code, and the closing 250 is the space glyph of the last mapping, 512 x 1000 /
  // 2048.
  EXPECT_TRUE(w.starts_with("[1 [600.09765625 600.09765625")) << w;
  EXPECT_TRUE(w.ends_with(" 250]]")) << w;
  const std::string map = stream_text(doc, cid_font->get("CIDToGIDMap"));
  // Two bytes for each code from 0 to 102. Code 0 has no mapping and goes to glyph 0; code 1 goes
  // to glyph 2, high byte first.
  EXPECT_EQ(map.size(), 2u * 103);
  EXPECT_EQ(map.substr(0, 4), std::string("\x00\x00\x00\x02", 4));
  const auto descriptor = resolve_optional_dictionary(doc, cid_font->get("FontDescriptor"));
  EXPECT_EQ(descriptor->get("FontFamily")->as_string()->bytes, "My Font-Bold \u00CDtalic");
  EXPECT_NE(descriptor->get("FontFile2"), nullptr);
  // The font reads back: its codes decode to the mappings' texts.
  const PdfFont read = load_pdf_font(doc, *type0);
  // The length is given because the codes contain zero bytes, at which a plain literal would end.
  EXPECT_EQ(decode_font_text(read, std::string("\x00\x01\x00\x02", 4)), "\U0001F600A");
  EXPECT_DOUBLE_EQ(font_code_width(read, 2), 0.60009765625);
}

TEST(FontEmbedding, ErrorsChangeNothing) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  // With two glyphs, glyph 1 is the last one available and glyph 2 is out of range. The advance of
  // 20000 makes glyph 1 itself unacceptable.
  const Bytes font = make_font(R"({"glyphs": [".notdef", "A"], "boxes": {"A": [0,0,10,10]},
      "advances": {"A": 20000}, "unicode": {"65": "A"}})");
  const struct {
    const char* name;
    std::vector<FontMapping> mappings;
    const char* family;
    // Some rows break two rules and so fix the order of the checks: "long text" and "too many" use
    // glyph 1 with its invalid advance, yet report the budget.
    const char* message;
  } cases[] = {
      {"glyph 0", {{"A", 0}}, "F", "font contains an unavailable shaped glyph"},
      {"glyph count", {{"A", 2}}, "F", "font contains an unavailable shaped glyph"},
      {"glyph limit", {{"A", 65536}}, "F", "font glyph limit"},
      {"advance", {{"A", 1}}, "F", "font contains an invalid advance"},
      {"long text", {{std::string(4097, 'a'), 1}}, "F", "shaped font mapping exceeds its budget"},
      {"family", {}, "\u00CD \u00CD", "the font family name is invalid"},
      {"long family", {}, "", "the font family name is invalid"},
      {"too many", std::vector<FontMapping>(65535, {"A", 1}), "F", "shaped font mapping exceeds its budget"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument doc = pdf::new_document();
    pdf::CosDictionary resources;
    // An empty family in the table stands for 129 characters, so that row tests the length.
    const std::string family = std::string(c.family).empty() ? std::string(129, 'x') : c.family;
    auto name = embed_font(doc, resources, font, family, c.mappings);
    ASSERT_FALSE(name) << c.name;
    EXPECT_EQ(name.error(), c.message) << c.name;
    // A refused font leaves neither a resource entry nor stray objects: the count must equal that
    // of a new document.
    EXPECT_TRUE(resources.empty());
    EXPECT_EQ(doc.objects().size(), pdf::new_document().objects().size()) << c.name;
  }
  // 4096 bytes of text and 65534 mappings are accepted.
  const Bytes fine = make_font(R"({"glyphs": [".notdef", "A"], "boxes": {"A": [0,0,10,10]}, "unicode": {"65": "A"}})");
  pdf::CosDocument doc = pdf::new_document();
  pdf::CosDictionary resources;
  std::vector<FontMapping> many(65534, {"A", 1});
  many.front().text = std::string(4096, 'a');
  EXPECT_TRUE(embed_font(doc, resources, fine, "F", many));
}

TEST(FontEmbedding, ReuseOfFontsAndPrograms) {
  const auto dejavu = read_bytes(dejavu_sans);
  const auto cff = read_bytes(urw_dingbats);
  TOLVANESK_REQUIRE(dejavu && cff, "fonts-dejavu-core and fonts-urw-base35");
  // One TrueType and one CFF program, each in its own document, so that the names start at VNFull0
  // again.
  for (const Bytes* font : {&*dejavu, &*cff}) {
    pdf::CosDocument doc = pdf::new_document();
    pdf::CosDictionary resources;
    auto first = check_and_embed_font(doc, resources, *font, "Family");
    ASSERT_TRUE(first) << first.error();
    const std::size_t objects = doc.objects().size();
    auto again = check_and_embed_font(doc, resources, *font, "Family");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(doc.objects().size(), objects);
    // Other mappings: new font objects, the same program stream.
    const std::vector<FontMapping> one = {{"x", 3}};
    auto other = embed_font(doc, resources, *font, "Family", one);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, "VNFull1");
    // Goes from the Type0 font through its first descendant to the descriptor, and returns the
    // reference to the program stream, under FontFile2 for TrueType and FontFile3 for CFF. Equal
    // references show that one stream is shared; equal contents would not.
    const auto program_of = [&](const std::string& name) {
      const auto type0 = resolve_optional_dictionary(doc, resources.get(name));
      const pdf::SharedObject kids = pdf::resolve_object(doc, *type0->get("DescendantFonts"));
      const auto cid = resolve_optional_dictionary(doc, &kids->as_array()->front());
      const auto descriptor = resolve_optional_dictionary(doc, cid->get("FontDescriptor"));
      const pdf::CosObject* file = descriptor->get("FontFile2");
      if (file == nullptr) file = descriptor->get("FontFile3");
      return *file->as_reference();
    };
    EXPECT_EQ(program_of("VNFull0"), program_of("VNFull1"));
    EXPECT_EQ(doc.objects().size(), objects + 5);
  }
}

TEST(FontReuse, CandidatesAndDecodeLimits) {
  TOLVANESK_REQUIRE(have_fonttools(), "fontTools");
  const Bytes font = make_font(R"({"glyphs": [".notdef", "A"], "boxes": {"A": [0,0,10,10]}, "unicode": {"65": "A"}})");
  const std::string data(font.begin(), font.end());
  // Streams holding the program: without VNFullFont, with a real Length1,
  // and sixteen decoys with the right Length1 and other bytes.
  std::string decoy = data;
  // Changes one bit and keeps the length, so a decoy can be told apart by its decoded bytes alone.
  decoy.back() ^= 1;
  // An object's number is its position in this list plus 1: the decoys are 3 to 18, the stream
  // without VNFullFont is 19 and the one with the real Length1 is 20.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < 16; ++i) {
    bodies.push_back(stream_body("/VNFullFont true /Length1 " + std::to_string(font.size()), decoy));
  }
  bodies.push_back(stream_body("/Length1 " + std::to_string(font.size()), data));
  bodies.push_back(stream_body("/VNFullFont true /Length1 " + std::to_string(font.size()) + ".0", data));
  const pdf::CosDocument doc = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  // The match counts decodes across a search and is left at the limit here, so the next search
  // gets a new one.
  FontProgramMatch match{font, {}, 0};
  EXPECT_EQ(find_font_program(doc, {}, match), std::nullopt);  // the 17th decode is refused
  EXPECT_EQ(match.decodes, 16u);
  FontProgramMatch fresh{font, {}, 0};
  fresh.decodes = 0;
  fresh.results.clear();
  // Without the decoys the two streams become objects 3 and 4. The hit is 4: object 3 has the
  // right bytes but lacks VNFullFont, and a Length1 written as a real number still counts.
  bodies.erase(bodies.begin() + 2, bodies.begin() + 18);
  const pdf::CosDocument plain = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  EXPECT_EQ(find_font_program(plain, {}, fresh), (pdf::CosObjectId{4, 0}));
  // Only keys that start with VNFull are candidates, at most 256 of them.
  pdf::CosDictionary resources;
  for (int i = 0; i < 300; ++i) pdf::dict_set(resources, "VNFull" + std::to_string(i), pdf::CosObject::null());
  // Refers to the very stream found above, yet its key is one letter short of the prefix.
  pdf::dict_set(resources, "VNFul", pdf::CosObject::reference(4, 0));
  FontProgramMatch none{font, {}, 0};
  EXPECT_EQ(find_reusable_font(plain, resources, "F", none, {}, ""), std::nullopt);
}

}  // namespace
}  // namespace varnosta::fonts
