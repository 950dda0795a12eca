// Type 3 fallback fonts: glyph procedures from a face made with fontTools,
// the fonts and ToUnicode maps the writer adds, the spans of text over them,
// the faces and refusals for a text, and Hebrew and Japanese text drawn from
// injected faces and read back by pdftotext.
#include "edit/fallback_fonts.hpp"

#include "base/utf8.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "edit/fallback_faces.hpp"
#include "edit/logical_order.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "page_fixture.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit {
namespace {

// Checks the Type 3 fallback fonts from the single glyph up to a saved page. Small helpers read
// CosDocument objects back, so the tests compare exact dictionary values and stream text instead
// of rendered output. The lower tests hand the writer or the encoders made-up glyphs and code
// maps, while the face tests go through type3_fallback_font, which picks a face for the text and
// fills the page's Font dictionary. The face providers and the font checkout switch are global to
// the process, so each test that changes them restores them through a destructor. The last test
// follows the whole path: choose a face, encode, draw, save, and read the text back with
// pdftotext.
constexpr const char* python = "/usr/bin/python3";
constexpr const char* noto_hebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
constexpr const char* ipaex_mincho = "/usr/share/fonts/opentype/ipaexfont-mincho/ipaexm.ttf";

// A file that can't be opened gives an empty vector, not an error; made_face's caller and
// InjectedFaces::present() rely on that to notice a missing font.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns the stream's stored bytes without applying any filter, so an exact text match also shows
// that the stream was written uncompressed. A missing value or an object that is no stream gives
// an empty string.
std::string stream_text(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (!resolved || resolved->as_stream() == nullptr) return {};
  const auto bytes = resolved->as_stream()->data.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Looks only at a dictionary stored directly under the key; a reference is not followed and counts
// as missing. The static empty dictionary lets calls be chained without null checks. The result
// points into the parent, so it must not be used once the parent is moved or changed.
const pdf::CosDictionary& dict_of(const pdf::CosDictionary& dict, std::string_view key) {
  static const pdf::CosDictionary empty;
  const pdf::CosObject* value = dict.get(key);
  return value != nullptr && value->as_dictionary() != nullptr ? *value->as_dictionary() : empty;
}

// Takes integers and reals alike, because a width may be stored as either. Items of another type
// are skipped, so a size check on the result counts numeric entries only.
std::vector<double> numbers(const pdf::CosDictionary& dict, std::string_view key) {
  std::vector<double> out;
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr || value->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *value->as_array()) {
    if (const auto* r = item.get_if<double>()) out.push_back(*r);
    if (const auto* i = item.get_if<std::int64_t>()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

pdf::CosDictionary resolved_dict(const pdf::CosDocument& document, const pdf::CosObject* value) {
  // The holder keeps the resolved object alive while its dictionary is cloned; the caller gets a
  // copy that doesn't depend on it.
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary{};
}

FallbackGlyph glyph(char32_t c, std::uint8_t code, double advance = 0.5) {
  return {fmt::format("{} 0 0 0 0 0 d1\nf\n", advance * 1000), advance, c, code};
}

// Glyphs numbered as type3_fallback_font numbers them.
std::vector<FallbackGlyph> numbered(std::size_t count, std::size_t per_font) {
  std::vector<FallbackGlyph> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Codes run from 1 to per_font and then start over, while the characters keep rising: with 240
    // per font, index 239 gets code 240 and index 240 gets code 1. Code 0 is never given out.
    out.push_back(glyph(static_cast<char32_t>(0x100 + i), static_cast<std::uint8_t>(i % per_font + 1)));
  }
  return out;
}

TEST(FallbackFonts, WriterCutsGlyphsIntoNamedFonts) {
  const fonts::BuiltinFace inter = fonts::builtin_inter_faces(false).front();
  // This face carries Inter's own font data under another family name, so the VNJp names and the
  // descriptor values expected for it can't come from the font program.
  const fonts::BuiltinFace mincho{"IPAexMincho", "Regular", {}, inter.data};
  struct Case {
    const char* name;
    std::size_t glyphs;
    std::uint64_t per_font;
    const fonts::BuiltinFace* face;
    std::vector<std::string> taken;
    std::vector<std::string> names;
    std::vector<std::int64_t> last_chars;
  };
  // last_chars holds the glyph count of each font: 241 glyphs at 240 a font leave 1 for the
  // second. A limit of 0 acts as 1, so three glyphs make three fonts, and an empty glyph list
  // succeeds without adding a font.
  const std::vector<Case> cases = {
      {"241 Inter glyphs", 241, 240, &inter, {}, {"VNLat", "VNLat1"}, {240, 1}},
      {"after VNJp and VNJp1", 2, 240, &mincho, {"VNJp", "VNJp1"}, {"VNJp2"}, {2}},
      {"0 per font", 3, 0, &inter, {}, {"VNLat", "VNLat1", "VNLat2"}, {1, 1, 1}},
      {"no glyphs", 0, 240, &inter, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = edit_testing::page_document("");
    pdf::CosDictionary fonts;
    // Null values are enough here: a resource name counts as taken because its key exists,
    // whatever it holds, which moves the next font on to VNJp2.
    for (const std::string& key : c.taken) pdf::dict_set(fonts, key, pdf::CosObject::null());
    // The clamp numbers the glyphs the way the writer cuts them and keeps a per_font of 0 from
    // reaching the remainder in numbered().
    const auto glyphs = numbered(c.glyphs, std::clamp<std::uint64_t>(c.per_font, 1, 240));
    auto set = write_fallback_type3_fonts(document, fonts, *c.face, false, glyphs, c.per_font);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->names, c.names);
    // Advances are collected over the whole set, one for each glyph, not font by font.
    ASSERT_EQ(set->advances.size(), c.glyphs);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const pdf::CosDictionary& font = dict_of(fonts, c.names[i]);
      // Since FirstChar is 1, LastChar equals the number of glyphs in the font, and Widths and
      // CharProcs must have exactly that many entries; a shorter Widths array would leave the last
      // codes without a width.
      EXPECT_EQ(pdf::dict_get_integer(font, "LastChar"), c.last_chars[i]);
      EXPECT_EQ(pdf::dict_get_integer(font, "FirstChar"), 1);
      EXPECT_EQ(numbers(font, "Widths").size(), static_cast<std::size_t>(c.last_chars[i]));
      EXPECT_EQ(dict_of(font, "CharProcs").size(), static_cast<std::size_t>(c.last_chars[i]));
      EXPECT_EQ(pdf::dict_get_name(font, "Name"), c.face == &inter ? "VNLatin" : "VNJapanese");
      const pdf::CosDictionary descriptor = resolved_dict(document, font.get("FontDescriptor"));
      // In a PDF font descriptor 4 is the Symbolic flag and 2 the Serif flag, so the Japanese face
      // is marked as both.
      EXPECT_EQ(pdf::dict_get_integer(descriptor, "Flags"), c.face == &inter ? 4 : 6);
      EXPECT_EQ(pdf::dict_get_name(descriptor, "FontName"), c.face == &inter ? "Inter-Regular" : "IPAexMincho-Regular");
    }
    if (c.glyphs == 241) {
      // The map gives a font index and a code. U+01EF is the last glyph of font 0 and U+01F0 the
      // first of font 1, so a mistake of one at the cut shows up here.
      EXPECT_EQ(set->code_map.at(0x100 + 239), (std::pair<std::size_t, std::uint8_t>{0, 240}));
      EXPECT_EQ(set->code_map.at(0x100 + 240), (std::pair<std::size_t, std::uint8_t>{1, 1}));
      const pdf::CosDictionary& first = dict_of(fonts, "VNLat");
      // Glyph names are a g and the code as two uppercase hex digits, so code 240 is gF0.
      EXPECT_NE(dict_of(first, "CharProcs").get("gF0"), nullptr);
      const auto* differences = dict_of(first, "Encoding").get("Differences")->as_array();
      // The array starts with the first code and the names follow it, hence 241 items for 240
      // glyphs, with the last name at index 240.
      ASSERT_EQ(differences->size(), 241u);
      EXPECT_TRUE((*differences)[240].is_name("gF0"));
    }
  }
}

TEST(FallbackFonts, ToUnicodeMapsEveryGlyphInOneBlock) {
  // A supplementary character as its surrogate pair, and a selector's empty
  // glyph of advance 0 that still gets a code, a procedure and a width.
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  std::vector<FallbackGlyph> glyphs = {glyph(0x05D0, 1), glyph(0x1F600, 2, 1.2345),
                                       {"0 0 0 0 0 0 d1\n", 0, 0xFE0F, 3}};
  // The face is Inter, yet the font is expected as VNHe: the true flag selects the Hebrew names,
  // not the face passed in.
  auto set = write_fallback_type3_fonts(document, fonts, fonts::builtin_inter_faces(false).front(), true, glyphs, 240);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->names, std::vector<std::string>{"VNHe"});
  const pdf::CosDictionary& font = dict_of(fonts, "VNHe");
  EXPECT_EQ(pdf::dict_get_name(font, "Name"), "VNHebrew");
  // The bytes are compared whole and in code order. For U+1F600, subtracting 0x10000 leaves
  // 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
  EXPECT_EQ(stream_text(document, font.get("ToUnicode")),
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
            "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n3 beginbfchar\n<01> <05D0>\n<02> <D83DDE00>\n"
            "<03> <FE0F>\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  // Widths are rounded to whole thousandths: 1.2345 em is 1234.5 and becomes 1235.
  EXPECT_EQ(numbers(font, "Widths"), (std::vector<double>{500, 1235, 0}));
  EXPECT_EQ(stream_text(document, dict_of(font, "CharProcs").get("g03")), "0 0 0 0 0 0 d1\n");
  const pdf::SharedObject proc = pdf::resolve_object(document, *dict_of(font, "CharProcs").get("g02"));
  ASSERT_NE(proc->as_stream(), nullptr);
  EXPECT_EQ(proc->as_stream()->dict.size(), 1u);  // Length only, unfiltered
  EXPECT_EQ(numbers(font, "FontBBox"), (std::vector<double>{0, -300, 1000, 1000}));
}

// A face of its own: a Cyrillic zhe (advance 600, ink 50 to 450), a
// Cyrillic ze whose ink is wider than its advance, a Latin a, a space
// without contours and an A of 257 contours; 1000 units per em.
std::vector<std::uint8_t> made_face(const base_testing::TempDir& dir) {
  const auto script = dir / "face.py";
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before Python starts.
  std::ofstream(script) << R"(import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
def boxes(rects):
    pen = TTGlyphPen(None)
    for x0, y0, x1, y1 in rects:
        pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
    return pen.glyph()
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(['.notdef', 'space', 'zhe', 'ze', 'a', 'A'])
fb.setupCharacterMap({0x20: 'space', 0x436: 'zhe', 0x437: 'ze', 0x61: 'a', 0x41: 'A'})
fb.setupGlyf({'.notdef': boxes([]), 'space': boxes([]), 'zhe': boxes([(50, 0, 450, 700)]),
              'ze': boxes([(0, 0, 450, 700)]), 'a': boxes([(50, -10, 450, 500)]),
              'A': boxes([(i * 2, 0, i * 2 + 1, 1) for i in range(257)])})
fb.setupHorizontalMetrics({'.notdef': (500, 0), 'space': (600, 0), 'zhe': (600, 50), 'ze': (400, 0),
                           'a': (500, 50), 'A': (600, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Test Face', 'styleName': 'Regular'})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
)";
  const auto made = base_testing::run_command(std::string(python) + " " + script.string() + " " +
                                              (dir / "face.ttf").string());
  // ASSERT macros can't be used in a function that returns a value. After a failed run the code
  // goes on and returns whatever the file holds, which is nothing if it was never written; the
  // caller's check on an empty program then stops the test.
  EXPECT_EQ(made.status, 0) << made.output;
  return file_bytes(dir / "face.ttf");
}

TEST(FallbackFonts, GlyphProcedures) {
  TOLVANESK_REQUIRE(base_testing::run_command(std::string(python) + " -c 'import fontTools'").status == 0, "fontTools");
  const base_testing::TempDir dir("fallback-face");
  const std::vector<std::uint8_t> program = made_face(dir);
  ASSERT_FALSE(program.empty());
  const fonts::BuiltinFace face{"Test Face", "Regular", {}, program};
  struct Case {
    char32_t c;
    std::string procedure;  // empty: no usable glyph
    double advance;
  };
  // The zhe has 400 units of ink, so it gets 400 + 100 = 500 in place of 600; its ink already
  // starts at 50 and stays put. The ze has 450 units of ink in an advance of 400 and is left
  // alone. The space keeps its 600 with an empty box, and b is not in the character map.
  const Case cases[] = {
      // Re-spaced: the ink moves to start 0.05 em in and the advance shrinks
      // to the ink width and 0.1 em.
      {0x436, "500 0 50 0 450 700 d1\n50 0 m\n50 700 l\n450 700 l\n450 0 l\nh\nf\n", 0.5},
      // An advance no larger than the ink keeps its place.
      {0x437, "400 0 0 0 450 700 d1\n0 0 m\n0 700 l\n450 700 l\n450 0 l\nh\nf\n", 0.4},
      {U'a', "500 0 50 -10 450 500 d1\n50 -10 m\n50 500 l\n450 500 l\n450 -10 l\nh\nf\n", 0.5},
      {U' ', "600 0 0 0 0 0 d1\nf\n", 0.6},
      {U'b', "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    const auto procedure = fallback_glyph_procedure(face, c.c);
    ASSERT_TRUE(procedure) << procedure.error();
    // There are two kinds of "no": a character the face lacks is a successful call holding no
    // value, while a glyph that can't be written is an error, as with the A below.
    if (c.procedure.empty()) {
      EXPECT_FALSE(*procedure);
      continue;
    }
    ASSERT_TRUE(*procedure);
    EXPECT_EQ((*procedure)->first, c.procedure);
    EXPECT_DOUBLE_EQ((*procedure)->second, c.advance);
  }
  // The A is mapped and has an outline, but its 257 contours are refused; the message names the
  // face and the character so that it can be shown as it is.
  const auto complex = fallback_glyph_procedure(face, U'A');
  ASSERT_FALSE(complex);
  EXPECT_EQ(complex.error(), "the Test Face fallback glyph U+0041 is too complex");
}

TEST(FallbackFonts, SpansChangeWithTheFontAndAroundSelectors) {
  FallbackFontSet set;
  set.names = {"VNLat", "VNLat1"};
  // The z points at font index 2 while names has only indexes 0 and 1, to test a map that doesn't
  // match its set.
  set.code_map = {{U'a', {0, 1}}, {U'b', {0, 2}}, {0xFE0F, {0, 3}}, {U'c', {1, 1}}, {U'z', {2, 1}}};
  const FallbackFontEncoder encoder(set);
  const TextPieceEncoder& pieces = encoder;
  // The selector becomes a piece of its own, marked by the leading true, although all three
  // characters use VNLat; a and b are therefore not joined across it.
  EXPECT_EQ(pieces.encode_pieces("a\uFE0Fb"),
            (std::vector<EncodedPiece>{{false, 0, "VNLat", "\x01"}, {true, 0, "VNLat", "\x03"},
                                       {false, 0, "VNLat", "\x02"}}));
  // Neighbours in one font share a piece. The c switches to VNLat1 and the last b switches back,
  // which starts a new piece and keeps the text in order.
  EXPECT_EQ(pieces.encode_pieces("abcb"), (std::vector<EncodedPiece>{{false, 0, "VNLat", "\x01\x02"},
                                                                      {false, 0, "VNLat1", "\x01"},
                                                                      {false, 0, "VNLat", "\x02"}}));
  // Empty text is encodable and gives an empty list, unlike nullopt, which means that some
  // character can't be written.
  EXPECT_EQ(pieces.encode_pieces(""), std::vector<EncodedPiece>{});
  // One unencodable character refuses the whole text; the piece for a is not returned by itself.
  EXPECT_EQ(pieces.encode_pieces("ad"), std::nullopt);  // d has no code
  EXPECT_EQ(pieces.encode_pieces("z"), std::nullopt);   // a font the set does not have
  const fonts::PdfFont helvetica = fonts::default_helvetica_font();
  const SingleFontEncoder single(helvetica, "F1");
  // With a single font the text stays in one piece, space included, and a character outside the
  // font's encoding gives nullopt.
  EXPECT_EQ(single.encode_pieces("ab c"), (std::vector<EncodedPiece>{{false, 0, "F1", "ab c"}}));
  EXPECT_EQ(single.encode_pieces("\u03A9"), std::nullopt);
}

// Builds the expected refusal from the character and its U+ label, so that several cases can share
// the long wording, which is compared in full.
std::string paragraph_font_message(std::string_view c, std::string_view code) {
  return fmt::format(
      "the paragraph's font has no glyph for {} ({}) and this build has no fallback font for it; choose a font "
      "that has it (Load font\u2026 or Installed fonts\u2026), or use an official release, which includes "
      "Varnosta's fallback fonts (to build them in, set VARNO_FONTS_DIR to a varno-fonts checkout)",
      c, code);
}

// These messages are matched word for word, so a change to the wording in the library has to be
// made here too.
const std::string japanese =
    "this text needs Varnosta's Japanese fallback font, which this build doesn't include (official releases do; "
    "to build it in, set VARNO_FONTS_DIR to a varno-fonts checkout)";
const std::string hebrew =
    "this text needs Varnosta's Hebrew fallback font (Noto Sans Hebrew), which this build doesn't include (to "
    "build it in, set VARNO_FONTS_DIR to a varno-fonts checkout that has it)";
const std::string niqqud = "Hebrew points (niqqud) can't be written into a PDF yet; type the text without them";

TEST(FallbackFaces, RefusalsOfThisBuild) {
  // Turns the optional fonts off, so the refusals don't depend on how the build was configured.
  fonts::set_font_checkout_for_testing(false);
  // The destructor puts the setting back even when a failing ASSERT leaves the test early;
  // otherwise later tests in the same process would run without the checkout.
  struct Restore {
    ~Restore() { fonts::set_font_checkout_for_testing(true); }
  } restore;
  struct Case {
    const char* text;
    std::string message;  // empty: written in Inter
  };
  // Points are checked before the missing face: one anywhere in the text gives the niqqud message,
  // even with a letter that would need the Hebrew face. U+FB1E counts as a point, while U+FB2A, a
  // letter with its dot built in, counts as a letter.
  const std::vector<Case> cases = {
      {"\u05D0\u05D1", hebrew},
      {"\u05B0 a \u05D0", niqqud},  // a point before the letter
      {"\uFB2A", hebrew},
      {"\uFB1E", niqqud},
      {"\u30AB", japanese},
      {"\u65E5\u672C", japanese},
      {"\u2603", paragraph_font_message("\u2603", "U+2603")},
      {"a\u2603\uFE0F", paragraph_font_message("\u2603", "U+2603")},  // the selector takes no part
      {"\u20AC \u00E9 a\uFE0F", ""},
      {"\u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0438\u0437\u043D\u044C \u011E\u00FC\u00E7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pdf::CosDocument document = edit_testing::page_document("");
    pdf::CosDictionary fonts;
    const auto set = type3_fallback_font(document, fonts, c.text, 0, false, 240);
    if (c.message.empty()) {
      ASSERT_TRUE(set) << set.error().text();
      EXPECT_EQ(set->name, "Inter");
      EXPECT_EQ(set->names, std::vector<std::string>{"VNLat"});
      // Encoding the same text again shows that each character in it, the selector included, got a
      // code.
      EXPECT_TRUE(encode_with_fallback_fonts(*set, c.text));
    } else {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().text(), c.message);
      // A refusal must leave the page's Font dictionary untouched, with no half-added font.
      EXPECT_TRUE(fonts.empty());
    }
  }
  // The explanations on their own: one kana among other missing
  // characters, a missing character that WinAnsiEncoding has.
  const std::vector<char32_t> with_kana = {0x2603, 0x30A2, 0x0416};
  // A single kana anywhere in the list decides the message; the snowman before it and the Cyrillic
  // letter after it don't.
  EXPECT_EQ(explain_missing_glyphs(with_kana), japanese);
  const std::vector<char32_t> euro = {0x20AC};
  EXPECT_EQ(explain_missing_glyphs(euro), japanese);
  const fonts::BuiltinFace inter = fonts::builtin_inter_faces(false).front();
  // The same call gives different messages by character: a Han character asks for the Japanese
  // font, and any other missing one here names the face that was tried.
  EXPECT_EQ(missing_fallback_glyph_error(inter, 0x4E00), japanese);
  EXPECT_EQ(missing_fallback_glyph_error(inter, 0x2603),
            "the Inter fallback font has no glyph for \u2603 (U+2603), and no fallback face covers the text; choose "
            "a font that has it (Load font\u2026 or Installed fonts\u2026), or use an official release, which "
            "includes Varnosta's fallback fonts (to build them in, set VARNO_FONTS_DIR to a varno-fonts checkout)");
  EXPECT_EQ(japanese_fallback_font_error(), japanese);
  EXPECT_EQ(fallback_face_for_char(0x3042).error(), japanese);
  EXPECT_EQ(fallback_face_for_char(0x2603).error(), paragraph_font_message("\u2603", "U+2603"));
  // Style class 1 leads Latin text to the Japanese face when there is one, as the injected test
  // shows. Without it one face is left, and the bold flag makes it SemiBold.
  const auto for_char = fallback_faces_for_char(U'a', 1, true);
  ASSERT_TRUE(for_char);
  ASSERT_EQ(for_char->size(), 1u);
  EXPECT_EQ(for_char->front().style, "SemiBold");
  EXPECT_EQ(fallback_faces_for_char(0x05D0, 0, false).error(), hebrew);
}

TEST(FallbackFaces, WeightFlagTakesSemiBold) {
  pdf::CosDocument document = edit_testing::page_document("");
  for (const bool bold : {false, true}) {
    // A fresh dictionary for each weight keeps the name VNLat free; with a shared one the second
    // font would be called VNLat1.
    pdf::CosDictionary fonts;
    const auto set = type3_fallback_font(document, fonts, "\u011E", 0, bold, 240);
    ASSERT_TRUE(set);
    const pdf::CosDictionary descriptor = resolved_dict(document, dict_of(fonts, "VNLat").get("FontDescriptor"));
    // The resource name is the same for both weights, so only the descriptor's FontName shows
    // which face was taken.
    EXPECT_EQ(pdf::dict_get_name(descriptor, "FontName"), bold ? "Inter-SemiBold" : "Inter-Regular");
  }
}

// Noto Sans Hebrew and IPAex Mincho stand in for the optional faces for the
// life of the object.
class InjectedFaces {
 public:
  InjectedFaces() : hebrew_(file_bytes(noto_hebrew)), mincho_(file_bytes(ipaex_mincho)) {
    fonts::set_font_checkout_for_testing(false);
    // The provider captures this and reads the member vectors on each call, so it must not outlive
    // the object.
    fonts::set_script_face_provider_for_testing([this](fonts::ShapingScript script) -> std::optional<fonts::BuiltinFace> {
      if (script != fonts::ShapingScript::Hebrew || hebrew_.empty()) return std::nullopt;
      return fonts::BuiltinFace{"Noto Sans Hebrew", "Regular", {"Hebr"}, hebrew_};
    });
    fonts::set_japanese_face_provider_for_testing([this]() -> std::optional<fonts::BuiltinFace> {
      if (mincho_.empty()) return std::nullopt;
      return fonts::BuiltinFace{"IPAexMincho", "Regular", {"Jpan"}, mincho_};
    });
  }
  // Runs before the vectors are destroyed, so the providers are gone before the font data they
  // hand out.
  ~InjectedFaces() {
    fonts::set_script_face_provider_for_testing({});
    fonts::set_japanese_face_provider_for_testing({});
    fonts::set_font_checkout_for_testing(true);
  }
  // A copy would clear the providers when destroyed, while the first object still counts on them.
  InjectedFaces(const InjectedFaces&) = delete;
  InjectedFaces& operator=(const InjectedFaces&) = delete;
  // Both files are needed: if one is missing, its provider returns nothing and that script's text
  // is refused.
  bool present() const { return !hebrew_.empty() && !mincho_.empty(); }

 private:
  std::vector<std::uint8_t> hebrew_;
  std::vector<std::uint8_t> mincho_;
};

TEST(FallbackFaces, InjectedFacesDrawHebrewAndJapaneseText) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const InjectedFaces faces;
  TOLVANESK_REQUIRE(faces.present(), "fonts-noto-core's Noto Sans Hebrew and fonts-ipaexfont-mincho");
  struct Case {
    const char* text;
    std::uint8_t style_class;
    const char* resource;
    const char* name;
    std::int64_t flags;
  };
  // The two Latin cases differ in style class only: class 1 takes the Mincho face and class 0
  // Inter. The flags follow the face, not the script of the text.
  const Case cases[] = {
      {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 0, "VNHe", "VNHebrew", 4},
      {"\u65E5\u672C\u8A9E\u3067\u3059", 0, "VNJp", "VNJapanese", 6},
      {"Serif text", 1, "VNJp", "VNJapanese", 6},
      {"Sans text", 0, "VNLat", "VNLatin", 4},
  };
  const base_testing::TempDir dir("fallback-injected");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pdf::CosDocument document = edit_testing::page_document("");
    pdf::CosDictionary fonts;
    const auto set = type3_fallback_font(document, fonts, c.text, c.style_class, false, 240);
    ASSERT_TRUE(set) << set.error().text();
    ASSERT_EQ(set->names, std::vector<std::string>{c.resource});
    const pdf::CosDictionary& font = dict_of(fonts, c.resource);
    EXPECT_EQ(pdf::dict_get_name(font, "Name"), c.name);
    EXPECT_EQ(pdf::dict_get_integer(resolved_dict(document, font.get("FontDescriptor")), "Flags"), c.flags);
    // The page shows the text in display order; pdftotext gives it back in
    // the order it was typed.
    const auto pieces = encode_with_fallback_fonts(*set, bidi_reorder_line(c.text));
    ASSERT_TRUE(pieces);
    std::string content = "BT 36 700 Td\n";
    for (const EncodedPiece& piece : *pieces) {
      // The font is set for each piece, as it may change between them. No position is needed,
      // because Tj moves the text point on by the widths of what it showed.
      content += fmt::format("/{} 20 Tf {} Tj\n", piece.font, fonts::pdf_literal_string(piece.bytes));
    }
    content += "ET\n";
    const pdf::CosObjectId contents = pdf::add_new_object(
        document, pdf::CosObject::stream(pdf::new_stream({}, pdf::ByteBuffer(content.begin(), content.end()))));
    // Object 3 is the fixture's page. It is cloned, changed and then stored back, so the shared
    // object isn't edited in place.
    pdf::CosObject page = pdf::clone_object(*pdf::get_object(document, 3, 0));
    pdf::CosDictionary resources;
    // This moves the dictionary that the reference named font points into, so the checks on the
    // font have to come before it.
    pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
    pdf::dict_set(*page.as_dictionary(), "Resources", pdf::CosObject::dictionary(std::move(resources)));
    pdf::dict_set(*page.as_dictionary(), "Contents", pdf::CosObject::reference(contents.number, contents.generation));
    pdf::set_object(document, 3, 0, std::move(page));
    const auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved);
    const auto path = dir / "page.pdf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    const auto text = base_testing::run_command("pdftotext -q " + path.string() + " -");
    EXPECT_EQ(text.status, 0);
    std::string read = text.output;
    // pdftotext puts these two direction marks around right-to-left text; they are removed so that
    // the typed text can be found as one unbroken string.
    for (const std::string_view mark : {"\u202B", "\u202C"}) {
      for (std::size_t at; (at = read.find(mark)) != std::string::npos;) read.erase(at, mark.size());
    }
    EXPECT_NE(read.find(c.text), std::string::npos) << text.output;
  }
  // Points stay refused with the face present.
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  // The Hebrew face is still injected here and the text has a real letter, so the refusal comes
  // from the point alone.
  EXPECT_EQ(type3_fallback_font(document, fonts, "\u05D0\u05B8", 0, false, 240).error().text(), niqqud);
}

}  // namespace
}  // namespace varnosta::edit
