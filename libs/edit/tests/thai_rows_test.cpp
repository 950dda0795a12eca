/*
 * Checks how a Thai text row becomes placed glyphs along three roads: a complete font program on
 * the page, a built-in face reached through an alias, and source fonts with known glyph codes.
 * ThaiPage builds a small document whose context carries the aliases, sources and counters between
 * calls, so a test fills the context before it calls shape. Glyph numbers and positions are
 * compared with hb-shape, and refusals by their exact message or a part of it. The last test
 * measures how the work grows on a page with thousands of fonts.
 */
#include "edit/thai_rows.hpp"

#include "base/utf8.hpp"
#include "base_testing/require.hpp"
#include "content/pages.hpp"
#include "base_testing/run_command.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/sfnt_font.hpp"
#include "fonts/thai_shaping.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace varnosta::edit {
namespace {

// The answers of a build without the font checkout, for the life of the
// object.
struct WithoutCheckout {
  // The switch is global to the process, so it also governs pages and contexts made before this
  // object.
  WithoutCheckout() { fonts::set_font_checkout_for_testing(false); }
  // Runs on an early return from a failed ASSERT too, so the next test has the checkout again. It
  // sets true and not the earlier value, so two of these objects must not be nested.
  ~WithoutCheckout() { fonts::set_font_checkout_for_testing(true); }
};

constexpr const char* noto_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

// A file that cannot be opened gives an empty string and no error; the tests look at that
// emptiness to tell whether the font is installed.
std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// /F1: the complete Noto Sans Thai embedded as a Type0 font; /F2:
// Helvetica without a program; /F3: a THSarabunPSK-named Type0 font of the
// same program.
struct ThaiPage {
  // Must stay declared before document: members are initialised in declaration order, and make(),
  // which builds document, embeds these bytes.
  std::string program = file_text(noto_thai);
  pdf::CosDocument document;
  pdf::CosDictionary fonts;
  ThaiShapingContext context;
  explicit ThaiPage(const std::string& more_fonts = "", const std::vector<std::string>& more = {})
      : document(make(more_fonts, more)) {
    const auto page = content::list_pages(document)[0].dictionary;
    // The holders keep resolved objects alive while the raw pointers below point into them. They
    // end with the constructor, which is why the font dictionary is copied into the member.
    pdf::SharedObject holder, font_holder;
    const auto* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
    fonts = *pdf::resolve_to_dictionary(document, resources->get("Font"), font_holder);
  }
  pdf::CosDocument make(const std::string& more_fonts, const std::vector<std::string>& more) {
    // The order fixes the object numbers that the references spell out: these five become objects
    // 6 to 10, and object 5 is the Helvetica of the page helper. What a test passes in more starts
    // at 11, so an entry added here would shift those references.
    std::vector<std::string> extra = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansThai-Regular /Encoding /Identity-H "
        "/DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansThai-Regular /CIDToGIDMap /Identity "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R >>",
        "<< /Type /FontDescriptor /FontName /NotoSansThai-Regular /Flags 32 /FontFile2 9 0 R >>",
        edit_testing::stream_object("", program),
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+THSarabunPSK-Bold /Encoding /Identity-H "
        "/DescendantFonts [7 0 R] >>",
    };
    extra.insert(extra.end(), more.begin(), more.end());
    return edit_testing::page_document("", "/Font << /F1 6 0 R /F2 5 0 R /F3 10 0 R " + more_fonts + " >>", extra);
  }
  // The result has two layers: an error is a refusal, while a value holding an empty optional
  // means that the text needs no shaping. Tests therefore check both before they read a row.
  std::expected<std::optional<ShapedThaiRow>, EditError> shape(std::string_view resource, std::string_view text) {
    return shape_thai_paragraph(document, fonts, context, resource, text);
  }
};

// Positions are in ems from the start of the row, the unit in which ShapedThaiRow is compared.
struct HbGlyph {
  std::uint32_t glyph;
  double x, y;
};

// Runs hb-shape on the same font file as the reference answer. A failed run is recorded as a test
// failure and gives an empty list.
std::vector<HbGlyph> hb_shape(const std::string& text) {
  const auto r = base_testing::run_command("hb-shape --output-format=json --no-glyph-names " +
                                           base_testing::shell_quote(noto_thai) + " " + base_testing::shell_quote(text));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<HbGlyph> out;
  if (r.status != 0) return out;
  const double u = 1000;  // Noto Sans Thai's units per em
  double pen = 0;
  // hb-shape reports offsets relative to the pen, so the advances before a glyph are summed to get
  // its place. With an advance of 600, a following mark with dx -50 lies at (600 - 50) / 1000 =
  // 0.55. The offset itself does not move the pen.
  for (const auto& g : nlohmann::json::parse(r.output)) {
    out.push_back({g["g"].get<std::uint32_t>(), (pen + g["dx"].get<double>()) / u, g["dy"].get<double>() / u});
    pen += g["ax"].get<double>();
  }
  return out;
}

void expect_same_glyphs(const ShapedThaiRow& row, const std::vector<HbGlyph>& theirs) {
  // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test goes
  // on.
  ASSERT_EQ(row.glyphs.size(), theirs.size());
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_EQ(row.glyphs[i].glyph, theirs[i].glyph) << i;
    EXPECT_NEAR(row.glyphs[i].x, theirs[i].x, 1e-9) << i;
    EXPECT_NEAR(row.glyphs[i].y, theirs[i].y, 1e-9) << i;
  }
}

TEST(ThaiRows, DocumentFontEqualsHbShape) {
  TOLVANESK_REQUIRE_PROGRAM("hb-shape");
  ThaiPage page;
  TOLVANESK_REQUIRE(!page.program.empty(), "Noto Sans Thai");
  // The second text puts a tone mark before SARA AM, which HarfBuzz splits into two glyphs and
  // reorders around the tone, so a plain character-to-glyph lookup would not match.
  for (const std::string text : {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "\u0E01\u0E48\u0E33 \u0E1B\u0E34\u0E48"}) {
    auto row = page.shape("F1", text);
    ASSERT_TRUE(row) << row.error().text();
    ASSERT_TRUE(*row);
    ASSERT_TRUE(std::holds_alternative<FontProgramRow>((*row)->source));
    EXPECT_EQ(std::get<FontProgramRow>((*row)->source).base_font, "NotoSansThai-Regular");
    expect_same_glyphs(**row, hb_shape(text));
  }
  // Text without complex characters is not shaped.
  auto latin = page.shape("F1", "abc");
  ASSERT_TRUE(latin);
  EXPECT_FALSE(*latin);
}

TEST(ThaiRows, RefusalsOfTheDocumentFontRoad) {
  // The messages below depend on this: with a Thai face installed, the refusal for F2 also offers
  // that face by name.
  const WithoutCheckout no_faces;
  ThaiPage page;
  EXPECT_EQ(page.shape("F9", "\u0E01").error().text(), "the shaped text has no font resource");
  EXPECT_EQ(page.shape("F2", "\u0E01").error().text(),
            "complex text in Helvetica needs its complete source TrueType/OpenType font; use Load font to keep it");
  // An alias leads from a made-up resource name to a font of the page. The same faults as above
  // get other messages through an alias: F9 is absent from the page, and F2 is there but has no
  // program.
  page.context.program_aliases["VNProgramThai1"] = "F9";
  EXPECT_EQ(page.shape("VNProgramThai1", "\u0E01").error().text(), "the complete font resource is missing");
  page.context.program_aliases["VNProgramThai2"] = "F2";
  EXPECT_EQ(page.shape("VNProgramThai2", "\u0E01").error().text(),
            "Helvetica cannot shape this text with its own layout; choose a font that covers it");
  page.context.program_aliases["VNProgramThai3"] = "F1";
  auto aliased = page.shape("VNProgramThai3", "\u0E01");
  ASSERT_TRUE(aliased && *aliased);
  // A row is shaped once per edit.
  const std::uint64_t decoded = page.context.programs_decoded;
  (void)page.shape("F1", "\u0E01");
  (void)page.shape("F1", "\u0E01");
  // The count was taken after the aliased row had been shaped from F1's program, so two further
  // rows may decode one program at most, whatever the first call left in the context.
  EXPECT_LE(page.context.programs_decoded, decoded + 1);
}

TEST(ThaiRows, OutlineRoadBoundsAndLineBreaks) {
  const WithoutCheckout no_faces;
  ThaiPage page;
  // An outline alias names a script and no page font, so this road rests on a built-in face and
  // gives NoFont while there is none.
  page.context.outline_aliases.emplace("VNOutlineThai1", fonts::ShapingScript::Thai);
  EXPECT_EQ(page.shape("VNOutlineThai1", "\u0E01").error().text(),
            "the matching Thai font cannot shape this text (NoFont)");
  const std::string bytes = file_text(noto_thai);
  TOLVANESK_REQUIRE(!bytes.empty(), "Noto Sans Thai");
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // Stands in for the installed faces by handing out the font file's bytes. Scripts other than
  // Thai get no face.
  fonts::set_script_face_provider_for_testing([&](fonts::ShapingScript s) -> std::optional<fonts::BuiltinFace> {
    if (s != fonts::ShapingScript::Thai) return std::nullopt;
    return fonts::BuiltinFace{"Noto Sans Thai", "Regular", {"Thai"}, data};
  });
  // A new page has an unused context, so nothing kept from the NoFont answer above can take part.
  ThaiPage fresh;
  fresh.context.outline_aliases.emplace("VNOutlineThai1", fonts::ShapingScript::Thai);
  EXPECT_EQ(fresh.shape("VNOutlineThai1", "\u0E01\n\u0E02").error().text(), "shape one bounded text row at a time");
  std::string max;
  // KO KAI gives one glyph per character, so this row has exactly the permitted number of glyphs.
  // It must pass, and one more character must be refused: the limit is inclusive.
  for (std::size_t i = 0; i < thai_row_glyph_limit; ++i) max += "\u0E01";
  auto full = fresh.shape("VNOutlineThai1", max);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ((*full)->glyphs.size(), thai_row_glyph_limit);
  EXPECT_EQ(fresh.shape("VNOutlineThai1", max + "\u0E01").error().text(), "shaped row exceeds its geometry budget");
  // The program is optional here, so the bounds above are still tested on a machine without it.
  if (base_testing::have_program("hb-shape")) {
    const std::string text = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
    auto row = fresh.shape("VNOutlineThai1", text);
    ASSERT_TRUE(row && *row);
    EXPECT_TRUE(std::holds_alternative<BuiltinFaceRow>((*row)->source));
    expect_same_glyphs(**row, hb_shape(text));
  }
  // With the face installed the no-face message of the document-font road
  // names the face.
  EXPECT_EQ(fresh.shape("F2", "\u0E01").error().text(),
            "complex text in Helvetica needs its complete source TrueType/OpenType font; use Load font to keep it; or "
            "select Noto Sans Thai in the document-font menu to replace it");
  fonts::set_script_face_provider_for_testing({});
}

// Describes object 10, the THSarabunPSK-named font, as a source font filed under the given name.
// The flag says whether the program places marks itself or needs contextual mark characters
// instead.
ThaiSourceFonts source_fonts(const ThaiPage& page, bool positioning, const char* name = "F3") {
  ThaiSourceFonts sources;
  auto program = std::make_shared<ThaiSourceProgram>();
  program->program.assign(page.program.begin(), page.program.end());
  program->has_mark_positioning = positioning;
  // Code and glyph number are equal because the font uses Identity-H with an Identity glyph map.
  // Glyph 400 and above get no code.
  for (std::uint32_t g = 0; g < 400; ++g) program->glyph_codes[g] = static_cast<std::uint16_t>(g);
  program->space_advance = 0.26;
  ThaiSourceFont font;
  font.font = std::make_shared<fonts::PdfFont>(
      fonts::load_pdf_font(page.document, *pdf::get_object(page.document, 10, 0)->as_dictionary()));
  font.source = program;
  font.bold = 1;
  sources[name] = font;
  return sources;
}

TEST(ThaiRows, SourceFontRoadAndContextualForms) {
  ThaiPage page;
  TOLVANESK_REQUIRE(!page.program.empty(), "Noto Sans Thai");
  page.context.sources = source_fonts(page, true);
  auto row = page.shape("F3", "\u0E01\u0E34 \u0E02");
  ASSERT_TRUE(row) << row.error().text();
  ASSERT_TRUE(*row);
  // Refers into the row's variant, so it is valid only while row lives unchanged. Its entries run
  // parallel to the row's glyphs: one gives the code to show, the other the position.
  const auto& glyphs = std::get<SourceFontsRow>((*row)->source).glyphs;
  ASSERT_EQ(glyphs.size(), (*row)->glyphs.size());
  EXPECT_EQ(glyphs[0].resource, "F3");
  // Identity-H codes are two bytes long, even for glyph numbers below 256.
  EXPECT_EQ(glyphs[0].code.size(), 2U);

  // Without its own mark positioning: SARA I after PO PLA needs U+F701,
  // which Noto Sans Thai does not map; after KO KAI nothing is needed.
  const auto sources = source_fonts(page, false);
  const auto refused = shape_thai_row_with_source_font(sources, "F3", "\u0E1B\u0E34");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("the Thai subset lacks a required contextual mark for \u0E34 (U+0E34)"),
            std::string::npos)
      << refused.error().text();
  EXPECT_TRUE(shape_thai_row_with_source_font(sources, "F3", "\u0E01\u0E34"));
  // MAI EK after KO KAI before SARA AM needs no form; before anything else
  // it needs U+F70A.
  const auto am = shape_thai_row_with_source_font(sources, "F3", "\u0E01\u0E48\u0E33");
  // The row may still be refused for another reason, so only a refusal that names MAI EK counts as
  // a failure.
  EXPECT_TRUE(am || am.error().text().find("U+0E48") == std::string::npos);
  const auto ek = shape_thai_row_with_source_font(sources, "F3", "\u0E01\u0E48");
  ASSERT_FALSE(ek);
  EXPECT_NE(ek.error().text().find("(U+0E48)"), std::string::npos) << ek.error().text();

  EXPECT_EQ(shape_thai_row_with_source_font(sources, "F7", "\u0E01").error().text(), "the Thai source face is missing");
  // One byte over the limit.
  EXPECT_EQ(shape_thai_row_with_source_font(sources, "F3", std::string(thai_row_byte_limit + 1, 'a')).error().text(),
            "the Thai source row exceeds its shaping budget");
  // A line feed is an ordinary character here, refused when no font draws it.
  const auto feed = shape_thai_row_with_source_font(sources, "F3", "\u0E01\n");
  ASSERT_FALSE(feed);
  EXPECT_NE(feed.error().text().find("has no source glyph for \n (U+000A)"), std::string::npos) << feed.error().text();
}

TEST(ThaiRows, OnlyThSarabunPskNamesTakeTheSourceRoad) {
  ThaiPage page("/F4 11 0 R", {"<< /Type /Font /Subtype /Type0 /BaseFont /THSarabun /Encoding /Identity-H "
                               "/DescendantFonts [7 0 R] >>"});
  TOLVANESK_REQUIRE(!page.program.empty(), "Noto Sans Thai");
  page.context.sources = source_fonts(page, true);
  auto thsarabunpsk = page.shape("F3", "\u0E01");
  ASSERT_TRUE(thsarabunpsk && *thsarabunpsk);
  EXPECT_TRUE(std::holds_alternative<SourceFontsRow>((*thsarabunpsk)->source));
  // F4 gets a full source entry as well, so the different road below can only come from its base
  // font name, THSarabun without PSK.
  page.context.sources["F4"] = page.context.sources["F3"];
  auto short_name = page.shape("F4", "\u0E01");
  ASSERT_TRUE(short_name && *short_name);
  EXPECT_TRUE(std::holds_alternative<FontProgramRow>((*short_name)->source));
}

TEST(ThaiRows, SameFamilyCandidatesAreBounded) {
  std::string names;
  std::vector<std::string> more;
  for (int i = 0; i < 200; ++i) {
    // Each name points to object 6, the font of F1, so 201 entries share the family and more stays
    // empty. F3 has another base font name.
    names += "/S" + std::to_string(i) + " 6 0 R ";
  }
  ThaiPage page(names, more);
  const auto* dict = pdf::get_object(page.document, 6, 0)->as_dictionary();
  const auto candidates = find_source_font_by_name(page.document, page.fonts, "F1", *dict, "NotoSansThai-Regular");
  // The font asked for comes first, outside the limit; the walk over the page then adds at most
  // the limit.
  EXPECT_EQ(candidates.size(), 1U + same_family_candidate_limit);
  EXPECT_EQ(candidates[0].resource, "F1");
  EXPECT_EQ(candidates[1].resource, "F1");  // met again in the walk
}

TEST(ThaiRows, StyledMeasures) {
  ThaiPage page;
  StyledMeasureContext widths;
  TextLine line;
  line.font_size = 10;
  line.scale = 1;
  line.style.horizontal_scale = 1;
  line.style.word_spacing = 2;
  const std::vector<TextLine> lines = {line};
  PageFonts fonts;
  // The variable does not hide the namespace, since a name before :: is looked up only among
  // namespaces and types. F1 is left out of this map, yet the Thai characters below can be
  // measured through the shaping context.
  fonts["F2"] = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
  StyledTextRequest request;
  widths.lines = lines;
  widths.default_line = &lines[0];
  widths.fonts = &fonts;
  widths.request = &request;
  // Holds pointers to the locals above, so they must outlive it, and the later change of
  // widths.justified takes effect without building it again.
  StyledCharsMeasure measure{&page.document, &page.fonts, &page.context, &widths, {}};
  EXPECT_EQ(*measure_styled_chars({}, measure), 0);
  const std::vector<StyledChar> latin = {{0, U'a', "F2"}, {0, U' ', "F2"}};
  // The space adds its own advance and the word spacing: 5.56 + 2.78 + 2 = 10.34.
  EXPECT_NEAR(*measure_styled_chars(latin, measure), 5.56 + 2.78 + 2, 1e-9);
  const std::vector<StyledChar> thai = {{0, 0x0E01, "F1"}, {0, U' ', "F1"}, {0, 0x0E02, "F1"}};
  auto shaped = measure_styled_chars(thai, measure);
  ASSERT_TRUE(shaped) << shaped.error().text();
  auto row = page.shape("F1", "\u0E01 \u0E02");
  ASSERT_TRUE(row && *row);
  // The row's advance is in ems, hence the factor 10 for the font size; the one space adds the
  // word spacing of 2.
  EXPECT_NEAR(*shaped, (*row)->advance * 10 + 2, 1e-9);
  widths.justified = true;
  // In a justified paragraph the word spacing is left out, so the 2 disappears.
  EXPECT_NEAR(*measure_styled_chars(thai, measure), (*row)->advance * 10, 1e-9);
  // For 3, the size of the list, the answer is the larger of the two numbers: 3 with 0, and 5 with
  // 5.
  EXPECT_EQ(styled_char_run_end(thai, 3, 0), 3U);
  EXPECT_EQ(styled_char_run_end(thai, 3, 5), 5U);
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// A page of 5,000 fonts whose Thai paragraph of 1,000 words is measured
// word by word: every font is read once, every program once.
TEST(HeavyThaiRows, FiveThousandFontsReadOnce) {
  std::string names;
  std::vector<std::string> more;
  for (int i = 0; i < 5000; ++i) {
    // Objects up to 10 belong to the fixture, so X0 is object 11 and X7 is object 18. The font
    // must be appended in the same step to keep name and number together.
    names += "/X" + std::to_string(i) + " " + std::to_string(11 + i) + " 0 R ";
    more.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Other" + std::to_string(i) + " >>");
  }
  ThaiPage page(names, more);
  TOLVANESK_REQUIRE(!page.program.empty(), "Noto Sans Thai");
  // The clock starts after the page is built, so only shaping is timed.
  const auto start = std::chrono::steady_clock::now();
  const char* const words[] = {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "\u0E01\u0E48\u0E33", "\u0E1B\u0E34\u0E48",
                               "\u0E04\u0E23\u0E31\u0E1A"};
  for (int i = 0; i < 1000; ++i) {
    std::string word = words[i % 4];
    // The number in Thai digits makes all 1,000 words different, so a row kept from an earlier
    // word cannot answer: word 12 is the first word followed by the digits for 1 and 2.
    for (char digit : std::to_string(i)) base::append_utf8(word, U'\u0E50' + static_cast<char32_t>(digit - '0'));
    auto row = page.shape("F1", word);
    ASSERT_TRUE(row) << row.error().text();
  }
  // The time limit below is left out under the address sanitizer, which slows the code down. Clang
  // and GCC announce it differently, hence the two branches; the counts are checked in both cases.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The page's 5,003 entries (the 5,000, F1, F2, F3), each read once, by
  // the first word's search for sisters of F1.
  EXPECT_EQ(page.context.fonts_loaded, page.fonts.size());
  EXPECT_EQ(page.fonts.size(), 5003U);
  EXPECT_LE(page.context.programs_decoded, 2U);
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
  EXPECT_LT(seconds, 10.0);
#endif
#elif !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 10.0);
#endif
  std::fprintf(stderr, "1,000 words over 5,000 fonts: %.2f s\n", seconds);
}

}  // namespace
}  // namespace varnosta::edit
