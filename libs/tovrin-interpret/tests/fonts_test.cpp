/*
 * Turns small font dictionaries into fonts and checks what comes out: which standard font a name
 * selects, which program is opened, what is shared between loads, and the widths, outlines and
 * Unicode values that codes give. The dictionary tests write numbered PDF objects into an
 * ObjectFile, take one out with dict_of and pass it with a context to load_font_slot or load_font.
 * The slot's state tells a loaded font from a fallback or an absent one, and comparing its handles
 * tells one load from two. Tests that reuse a context, or share one cache set between contexts,
 * depend on the order of their selections. The closing tests run the command-line tool and check
 * its output, once against pdftotext.
 */
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "interpret_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tovrin::interpret {
namespace {

using testing::ObjectFile;

// Each call makes its own shared caches, so a font loaded through one context cannot turn up in
// another and the tests on sharing see just their own loads. The null argument is where the
// selection test passes a document's xref.
std::unique_ptr<InterpContext> fresh_context(InterpSettings settings = default_settings()) {
  return context_new(Matrix::identity(), Rect{0, 0, 612, 792}, nullptr, std::move(settings), create_shared_caches());
}

// The dictionary is returned by value because the object it is read from is local. An object that
// is not a dictionary, or a wrong number, gives an empty dictionary, which then loads as a font
// without entries instead of stopping the test here.
syntax::SyntaxDict dict_of(const ObjectFile& file, int number) {
  const auto object = file.object(number);
  return object.as_dict() ? *object.as_dict() : syntax::SyntaxDict{};
}

// Largest x over the points of a path, control points included, so it can lie beyond the drawn
// curve. That suits the fitting test, since scaling a path in x scales this value by the same
// factor. A path without points gives -1e300.
double right_edge(const InterpPath& path) {
  double x = -1e300;
  for (const auto& e : path.elements) {
    // A cubic carries two control points and its end point, a Close carries none, and the
    // remaining verbs are read as one point. Reading more than a verb has would pick up stale
    // coordinates.
    const int n = e.verb == PathVerb::CubicTo ? 3 : e.verb == PathVerb::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) x = std::max(x, e.points[i].x);
  }
  return x;
}

// Index 14 goes with MatchStrength::None and means no standard font. Weak results come from style
// suffixes and keywords, Strong ones from names the matcher knows, with a subset prefix such as
// ABCDEF+ ignored.
TEST(StandardFonts, MatchByName) {
  struct Case {
    std::string entries;
    std::uint8_t index;
    MatchStrength strength;
  };
  // In the sans family the index is 0 plus 1 for bold and 2 for italic. DejaVuSansMono therefore
  // gives 2: "sans" picks the family and the descriptor's ItalicAngle of -12 adds the italic.
  // LucidaMono-Bold gives 5, the bold of the Courier family. Garamond stays unmatched even with a
  // descriptor of weight 700, because a descriptor alone does not choose a family.
  const Case cases[] = {
      {"/BaseFont /Helvetica-Bold", 1, MatchStrength::Strong},
      {"/BaseFont /ABCDEF+Times-Roman", 8, MatchStrength::Strong},
      {"/BaseFont /Arial,BoldItalic", 3, MatchStrength::Weak},
      {"/BaseFont /Symbol,Bold", 13, MatchStrength::Strong},
      {"/BaseFont /SymbolMT", 13, MatchStrength::Strong},
      {"/BaseFont /Symbol-Foo", 14, MatchStrength::None},
      {"/BaseFont /Garamond", 14, MatchStrength::None},
      {"/BaseFont /Garamond /FontDescriptor 6 0 R", 14, MatchStrength::None},
      {"/BaseFont /CourierNewPS-BoldMT", 5, MatchStrength::Strong},
      // "sans" comes before "mono" among the keywords.
      {"/BaseFont /DejaVuSansMono /FontDescriptor 7 0 R", 2, MatchStrength::Weak},
      {"/BaseFont /LucidaMono-Bold", 5, MatchStrength::Weak},
      {"/BaseFont /ZapfDingbats", 12, MatchStrength::Strong},
      {"/BaseFont /ITC-Dingbats", 12, MatchStrength::Weak},
      {"", 14, MatchStrength::None},
  };
  for (const Case& c : cases) {
    // Both descriptors are present in each document, but they take part only when the case's
    // entries refer to object 6 or 7.
    ObjectFile f({{5, "<< /Type /Font " + c.entries + " >>"},
                  {6, "<< /Type /FontDescriptor /FontWeight 700 >>"},
                  {7, "<< /Type /FontDescriptor /ItalicAngle -12 >>"}});
    const auto font = dict_of(f, 5);
    const auto descriptor = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(font, "FontDescriptor");
    // The pointer leads into the optional above, so descriptor has to stay alive during the call.
    // Null stands for a font without a descriptor.
    const auto [index, strength] = standard_font_by_name(font, descriptor ? &*descriptor : nullptr);
    EXPECT_EQ(index, c.index) << c.entries;
    EXPECT_EQ(strength, c.strength) << c.entries;
  }
}

// Widths are looked up by glyph name within one font. The index keeps the tables apart, so "a1"
// has a width in font 12 and none in fonts 11 and 13.
TEST(StandardFonts, Widths) {
  struct Case {
    std::uint8_t index;
    std::string_view name;
    float width;  // -1 for none
  };
  // "nbspace" and "sfthyphen" have no width of their own: they answer with that of the name they
  // normalize to, 278 for space in font 0 and 333 for hyphen in font 8.
  const Case cases[] = {
      {0, "space", 278}, {0, "a", 556}, {0, "A", 667}, {0, "W", 944}, {0, "bullet", 350}, {1, "A", 722},
      {3, "A", 722},     {5, "W", 600}, {7, "bullet", 600}, {8, "space", 250}, {8, "a", 444}, {9, "W", 1000},
      {10, "A", 611},    {11, "W", 889}, {12, "a1", 974}, {12, "space", 278}, {13, "alpha", 631},
      {13, "bullet", 460}, {0, ".notdef", 250}, {13, ".notdef", 250}, {0, "nbspace", 278}, {8, "sfthyphen", 333},
      {12, "A", -1},     {0, "alpha", -1},
      // Names of a neighbouring font's widths are not this font's.
      {12, "zeta", -1},  {13, "a1", -1},  {11, "a1", -1},  {0, "zeta", -1},
  };
  for (const Case& c : cases) {
    // A missing width becomes -1, which no real entry of the table uses, so one comparison serves
    // both outcomes. The cast to int prints the index as a number; a uint8_t would be streamed as
    // a character.
    EXPECT_EQ(standard_glyph_width(c.index, c.name).value_or(-1), c.width) << int(c.index) << " " << c.name;
  }
  EXPECT_EQ(normalize_glyph_name("nbspace"), "space");
  EXPECT_EQ(normalize_glyph_name("sfthyphen"), "hyphen");
  EXPECT_EQ(normalize_glyph_name("a"), "a");
}

TEST(StandardFonts, BuiltInProgramsCoverTheStandardNames) {
  // Indexes 0 to 13 are the fonts; 14 is the "none" value of the name matcher and must stay
  // outside this loop.
  for (std::uint8_t index = 0; index < 14; ++index) {
    const FontHandle font = standard_font_by_index(index);
    ASSERT_TRUE(font) << int(index);
    const Type1Font& t = *font->type1;
    ASSERT_TRUE(t.program) << int(index);
    int named = 0;
    int drawn = 0;
    // Starting at 33 leaves out the space at 32, which has a name but an empty outline and would
    // make drawn fall short of named.
    for (int code = 33; code < 256; ++code) {
      const auto name = standard_glyph_name(t, static_cast<std::uint8_t>(code));
      if (!name) continue;
      ++named;
      const std::uint32_t glyph = standard_code_to_glyph(t, static_cast<std::uint8_t>(code));
      // Glyph 0 means that the program has no glyph for the code, so drawing its outline must not
      // count as coverage.
      if (glyph != 0 && !standard_glyph_outline(t, glyph).empty()) ++drawn;
    }
    // Every named code of the standard encodings draws (ZapfDingbats and
    // Symbol from the system's programs).
    EXPECT_GT(named, 90) << int(index);
    // Equality alone would also hold if no code had a name, which is why the count of names is
    // checked first.
    EXPECT_EQ(drawn, named) << int(index);
  }
}

// One context serves the loads up to the resolver part, so later lines can compare handles with
// those of earlier ones. Objects 5 and 7 have the same bytes, and object 8 differs from them by a
// single space.
TEST(FontLoading, KindsCacheAndFallback) {
  ObjectFile f({{5, "<< /Type /Font /BaseFont /Helvetica >>"},
                {6, "<< /Type /Font /Subtype /Type2 /BaseFont /Helvetica >>"},
                {7, "<< /Type /Font /BaseFont /Helvetica >>"},
                {8, "<< /Type /Font /BaseFont /Helvetica  >>"},
                {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /FontDescriptor 10 0 R >>"},
                {10, "<< /Type /FontDescriptor /Flags 32 /FontFile3 11 0 R >>"},
                {11, testing::stream_body("/Subtype /Type1C", "not a CFF program")},
                {12, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>"}});
  auto context = fresh_context();
  // This slot is the reference for the checks on sharing below and has to stay in scope until
  // then. Helvetica is matched exactly by name, hence standard font 0 and approximate being false.
  const FontSlot plain = load_font_slot(*context, dict_of(f, 5));
  ASSERT_EQ(plain.state, FontSlotState::Loaded);
  EXPECT_EQ(plain.font->kind, FontKind::Type1);
  EXPECT_EQ(plain.font->type1->variant, Type1Program::Standard);
  EXPECT_EQ(plain.font->type1->standard, 0);
  EXPECT_FALSE(plain.font->type1->approximate);

  // /Type2 is not a font subtype, so the dictionary is not loaded at all, although its BaseFont
  // names a standard font.
  EXPECT_EQ(load_font_slot(*context, dict_of(f, 6)).state, FontSlotState::Fallback);
  // A TrueType font without a program: a standard substitute of its kind.
  const FontSlot arial = load_font_slot(*context, dict_of(f, 12));
  ASSERT_EQ(arial.state, FontSlotState::Loaded);
  ASSERT_EQ(arial.font->kind, FontKind::TrueType);
  ASSERT_FALSE(arial.font->truetype->embedded());
  EXPECT_EQ(arial.font->truetype->standard->standard, 0);
  // Byte-identical dictionaries share one load; one byte more is another.
  EXPECT_EQ(load_font_slot(*context, dict_of(f, 7)).font, plain.font);
  // The comparison goes by bytes and not by meaning: the extra space changes nothing in the font,
  // yet it leads to a separate load.
  EXPECT_NE(load_font_slot(*context, dict_of(f, 8)).font, plain.font);

  // A broken embedded program: the substitute by description, approximate.
  const FontSlot broken = load_font_slot(*context, dict_of(f, 9));
  // The state is still Loaded: a FontFile3 that cannot be parsed costs the embedded program, not
  // the font. The name then picks standard font 1, and approximate is true here even though the
  // same name without a broken program would match exactly.
  ASSERT_EQ(broken.state, FontSlotState::Loaded);
  EXPECT_EQ(broken.font->type1->variant, Type1Program::Standard);
  EXPECT_EQ(broken.font->type1->standard, 1);
  EXPECT_TRUE(broken.font->type1->approximate);

  const FontSlot fallback = fallback_font(*context);
  ASSERT_EQ(fallback.state, FontSlotState::Fallback);
  EXPECT_TRUE(fallback.font->type1->approximate);
  // A fallback does not come from a dictionary, so its cache key keeps the default value.
  EXPECT_EQ(fallback.font->key, FontCacheKey{});
  // The default font's program is opened once per context.
  EXPECT_EQ(fallback_font(*context).font->type1->program, fallback.font->type1->program);
  // Font 0 and the fallback use the same opened program, so the one loaded first for Helvetica is
  // reused and not opened twice.
  EXPECT_EQ(plain.font->type1->program, fallback.font->type1->program);

  // A resolver without programs: no font at all.
  InterpSettings empty = default_settings();
  // The resolver returns an empty optional for each query, which takes away both the substitutes
  // and the default font. The dictionary that gave Fallback above now gives Absent.
  empty.font_resolver = std::make_shared<const FontResolver>([](const FontQuery&) { return std::optional<FontProgram>(); });
  auto bare = fresh_context(empty);
  EXPECT_EQ(load_font_slot(*bare, dict_of(f, 6)).state, FontSlotState::Absent);
  EXPECT_EQ(fallback_font(*bare).state, FontSlotState::Absent);
}

// Tf through resource chains: an indirect entry selected again gives the
// font loaded from its object, in its own document only; direct entries,
// parent levels and missing names as the dictionaries say.
TEST(FontLoading, SelectionByResourceEntry) {
  // F1 and F2 are references and F3 is written in place, so both ways of naming a font are
  // covered. The same text is used as object 4 in both documents.
  const std::string fonts = "<< /Font << /F1 5 0 R /F2 6 0 R /F3 << /Type /Font /BaseFont /Courier-Bold >> >> >>";
  ObjectFile a({{4, fonts},
                {5, "<< /Type /Font /BaseFont /Helvetica >>"},
                {6, "<< /Type /Font /BaseFont /Courier >>"},
                {7, "<< /Font << /F2 8 0 R >> >>"},
                {8, "<< /Type /Font /BaseFont /Symbol >>"}});
  // The same numbers in another document hold other fonts.
  ObjectFile b({{4, fonts}, {5, "<< /Type /Font /BaseFont /Times-Roman >>"}, {6, "<< /Type /Font /BaseFont /Courier >>"}});
  // Both contexts get this one cache set. With separate sets, mixing up object 5 of one document
  // with object 5 of the other could not show.
  const auto caches = create_shared_caches();
  const auto context_of = [&](const ObjectFile& file) {
    return context_new(Matrix::identity(), Rect{0, 0, 612, 792}, file.document().xref, default_settings(), caches);
  };
  // Builds one level of a resource chain. An empty parent makes it the top level, and the xref
  // lets references resolve in the file they were written in.
  const auto resources_of = [](const ObjectFile& file, int number, syntax::SyntaxResources parent) {
    return syntax::read_resources(dict_of(file, number), std::move(parent), syntax::SyntaxContext(file.document().xref));
  };
  // Performs what the Tf operator does at size 10 and reads the result back from the graphics
  // state, together with the flag that tells whether the default font was put in.
  const auto select = [](InterpContext& context, const syntax::SyntaxResources& resources, std::string_view name) {
    loop_detail::set_font(context, resources, syntax::SyntaxName{syntax::SyntaxBytes::owned(syntax::as_bytes(name))}, 10);
    return std::pair{context.state().font, context.state().font_is_default};
  };
  // Reduces a handle to its standard font index, or -1 if there is no Type 1 font. Comparing
  // indexes shows which font was chosen without asking for the very same load.
  const auto standard = [](const FontHandle& font) { return font && font->type1 ? int(font->type1->standard) : -1; };

  auto in_a = context_of(a);
  const syntax::SyntaxResources page_a = resources_of(a, 4, {});
  const auto [helvetica, helvetica_default] = select(*in_a, page_a, "F1");
  EXPECT_FALSE(helvetica_default);
  EXPECT_EQ(standard(helvetica), standard(load_font_slot(*in_a, dict_of(a, 5)).font));
  const FontHandle courier = select(*in_a, page_a, "F2").first;
  EXPECT_EQ(standard(courier), standard(load_font_slot(*in_a, dict_of(a, 6)).font));
  EXPECT_NE(standard(courier), standard(helvetica));
  // F2 was selected in between, so equal handles here mean that F1 was found again and not merely
  // left in place.
  EXPECT_EQ(select(*in_a, page_a, "F1").first, helvetica);
  EXPECT_EQ(select(*in_a, page_a, "F2").first, courier);
  const FontHandle bold = select(*in_a, page_a, "F3").first;
  EXPECT_NE(standard(bold), standard(courier));
  EXPECT_NE(standard(bold), -1);
  // A name missing from the whole chain still leaves a font in the state, marked as the default
  // one.
  EXPECT_TRUE(select(*in_a, page_a, "F9").second);
  // A form's own level first, then its parent's.
  const syntax::SyntaxResources form = resources_of(a, 7, page_a);
  EXPECT_EQ(standard(select(*in_a, form, "F2").first), standard(load_font_slot(*in_a, dict_of(a, 8)).font));
  EXPECT_EQ(select(*in_a, form, "F1").first, helvetica);
  // Going back to the page must give object 6 again. A font remembered under the name F2 alone
  // would return the form's Symbol.
  EXPECT_EQ(select(*in_a, page_a, "F2").first, courier);

  auto in_b = context_of(b);
  const syntax::SyntaxResources page_b = resources_of(b, 4, {});
  const FontHandle times = select(*in_b, page_b, "F1").first;
  EXPECT_EQ(standard(times), standard(load_font_slot(*in_b, dict_of(b, 5)).font));
  EXPECT_NE(standard(times), standard(helvetica));
  // Object 5 of document b was loaded last, under the same number and in the same caches; document
  // a must still get its own font.
  EXPECT_EQ(select(*in_a, page_a, "F1").first, helvetica);
}

TEST(FontLoading, ResolverFaceIndex) {
  // A resolver that answers a collection with a face index: the program
  // opened is that face (TeX Gyre Cursor, second in a collection made with
  // fontTools after Heros), and the context keeps it by bytes and face.
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  const std::string dir = "/usr/share/texmf/fonts/opentype/public/tex-gyre/";
  const base_testing::TempDir temp;
  const std::string ttc = (temp / "pair.otc").string();
  const auto made = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys; from fontTools.ttLib import TTFont; "
      "from fontTools.ttLib.ttCollection import TTCollection; c = TTCollection(); "
      "c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]; c.save(sys.argv[3])' " +
      base_testing::shell_quote(dir + "texgyreheros-regular.otf") + " " +
      base_testing::shell_quote(dir + "texgyrecursor-regular.otf") + " " + base_testing::shell_quote(ttc));
  ASSERT_EQ(made.status, 0) << made.output;
  // The resolvers below hand out this shared buffer, so each context reads the same bytes and the
  // results differ by face alone.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(ttc));
  const FontBlob cursor =
      open_opentype_program(FontData::owned(base_testing::read_file_bytes(dir + "texgyrecursor-regular.otf")), 0);
  const FontBlob heros =
      open_opentype_program(FontData::owned(base_testing::read_file_bytes(dir + "texgyreheros-regular.otf")), 0);
  ASSERT_TRUE(cursor && heros);
  // The glyph count is what identifies the opened face further down, so the test means nothing if
  // both faces have the same number.
  ASSERT_NE(cursor->glyph_count(), heros->glyph_count());

  InterpSettings settings = default_settings();
  int asked = 0;
  // The lambda counts through a reference to asked, so asked has to outlive the context that holds
  // this resolver.
  settings.face_font_resolver = std::make_shared<const FaceFontResolver>([&](const FontQuery&) {
    ++asked;
    return std::optional<ResolvedFontProgram>(ResolvedFontProgram{bytes, 1});
  });
  auto context = fresh_context(settings);
  const FontSlot slot = fallback_font(*context);
  ASSERT_EQ(slot.state, FontSlotState::Fallback);
  const FontBlob& program = slot.font->type1->program;
  ASSERT_TRUE(program);
  EXPECT_EQ(program->format(), ProgramFormat::Sfnt);
  EXPECT_EQ(program->glyph_count(), cursor->glyph_count());
  EXPECT_EQ(fallback_font(*context).font->type1->program, program);
  // Two calls to fallback_font ask the resolver twice, yet the program is the same object: the
  // answer is fetched again, and the opened program is then found by its bytes and face.
  EXPECT_EQ(asked, 2);

  // The older resolver still answers face 0.
  InterpSettings plain = default_settings();
  plain.font_resolver = std::make_shared<const FontResolver>([&](const FontQuery&) { return std::optional<FontProgram>(bytes); });
  auto first = fresh_context(plain);
  EXPECT_EQ(fallback_font(*first).font->type1->program->glyph_count(), heros->glyph_count());
  // A face the collection lacks opens nothing: no font.
  settings.face_font_resolver = std::make_shared<const FaceFontResolver>(
      [&](const FontQuery&) { return std::optional<ResolvedFontProgram>(ResolvedFontProgram{bytes, 5}); });
  // The collection has faces 0 and 1, so 5 is out of range. The new resolver reaches only contexts
  // made from here on, because the settings are passed by copy. The temporary context lives until
  // the end of this statement.
  EXPECT_EQ(fallback_font(*fresh_context(settings)).state, FontSlotState::Absent);
}

// An approximate substitute is stretched to the document's widths, while an exact one keeps the
// standard width. Outlines are compared by right_edge against the untouched program.
TEST(FontLoading, StandardSubstituteFitting) {
  ObjectFile f({{5, "<< /Type /Font /BaseFont /Arial /FirstChar 97 /LastChar 98 /Widths [400 700] >>"},
                {6, "<< /Type /Font /BaseFont /Helvetica /FirstChar 97 /LastChar 97 /Widths [400] >>"},
                {7, "<< /Type /Font /BaseFont /Helvetica /Encoding << /Differences [65 /Scommaaccent /S /x] >> >>"}});
  auto context = fresh_context();
  const FontHandle arial = load_font(*context, dict_of(f, 5));
  ASSERT_TRUE(arial);
  ASSERT_TRUE(arial->type1->approximate);
  const std::uint32_t a = font_code_to_glyph(*arial, 'a');
  const std::uint32_t b = font_code_to_glyph(*arial, 'b');
  ASSERT_NE(a, 0u);
  // Unscaled outlines and advances from the opened program serve as the baseline. With an advance
  // of 556, for example, a document width of 400 scales x by about 0.72 and one of 700 by about
  // 1.26.
  const InterpPath raw_a = arial->type1->program->outline(a);
  const InterpPath raw_b = arial->type1->program->outline(b);
  const double own_a = *arial->type1->program->advance(a);
  const double own_b = *arial->type1->program->advance(b);
  // Fitted to the document's width: narrowed, and widened as well.
  EXPECT_NEAR(right_edge(glyph_outline(*arial, a, 'a')), right_edge(raw_a) * 400 / own_a, 0.01);
  EXPECT_NEAR(right_edge(glyph_outline(*arial, b, 'b')), right_edge(raw_b) * 700 / own_b, 0.01);

  // An exact substitute takes the standard width, whatever the document says.
  const FontHandle helvetica = load_font(*context, dict_of(f, 6));
  const std::uint32_t ha = font_code_to_glyph(*helvetica, 'a');
  // raw_a comes from the Arial substitute, so the comparison relies on both fonts using the same
  // program. The outline follows 556, the standard width of "a", while the next check shows that
  // the advance still follows the 400 in Widths.
  EXPECT_NEAR(right_edge(glyph_outline(*helvetica, ha, 'a')), right_edge(raw_a) * 556 / own_a, 0.01);
  EXPECT_EQ(glyph_width(*helvetica, 'a', context->shared_limits()), 400);
  // A code outside FirstChar..LastChar takes MissingWidth (0 here), not the
  // standard width of its glyph.
  EXPECT_EQ(glyph_width(*helvetica, 'b', context->shared_limits()), 0);

  // Differences counts upward from 65, so Scommaaccent is code 65, S is 66 and x is 67.
  const FontHandle named = load_font(*context, dict_of(f, 7));
  const std::uint32_t s_comma = font_code_to_glyph(*named, 65);
  EXPECT_NE(s_comma, 0u);
  EXPECT_FALSE(glyph_outline(*named, s_comma, 65).empty());
  EXPECT_EQ(type1_glyph_name(*named, 66).value_or(""), "S");
  EXPECT_EQ(font_code_to_glyph(*named, 160), 0u);  // no name in StandardEncoding
}

// Unicode values follow the glyph name a code has, not the code itself. WinAnsi names 0xA0 "space"
// and so gives U+0020; naming it nbspace through Differences gives U+00A0.
TEST(FontLoading, UnicodeOfStandardCodes) {
  ObjectFile f({{5, "<< /Type /Font /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                {6, "<< /Type /Font /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                    "/Differences [160 /nbspace] >> >>"},
                {7, "<< /Type /Font /BaseFont /Helvetica /Encoding /MacRomanEncoding >>"}});
  auto context = fresh_context();
  struct Case {
    int object;
    std::uint8_t code;
    char32_t expected;  // 0 for none
  };
  const Case cases[] = {{5, 0xA0, U' '}, {6, 0xA0, U'\u00A0'}, {5, 0xAD, U'-'}, {7, 0xCA, U' '},
                        {5, 0x41, U'A'}, {5, 0, 0},           {5, 0x80, U'\u20AC'}};
  for (const Case& c : cases) {
    const FontHandle font = load_font(*context, dict_of(f, c.object));
    ASSERT_TRUE(font);
    // A code without a value becomes 0 to match the table, so this check cannot tell "none" from
    // U+0000.
    EXPECT_EQ(code_to_unicode_with_fallbacks(*font->type1, c.code).value_or(0), c.expected)
        << c.object << " " << int(c.code);
  }
}

// Font 8 is a simple font, so each byte is a code of its own and 0x80 does not start a longer one.
// The loop ends only if each returned length is at least 1.
TEST(FontLoading, CodesOfAString) {
  const FontHandle font = standard_font_by_index(8);
  ASSERT_TRUE(font);
  const std::uint8_t text[] = {'A', 0x80, 'z'};
  std::size_t at = 0;
  std::vector<std::uint32_t> codes;
  while (at < std::size(text)) {
    const auto [code, length] = next_char_code(*font, text, at);
    codes.push_back(code);
    at += length;
  }
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{'A', 0x80, 'z'}));
  EXPECT_EQ(vertical_origin_displacement(*font, 'A'), (std::pair<double, double>{0, 0}));
}

// Embedded Type 1 programs: NimbusSans-Regular as its plain form (binary
// eexec), as a segmented .pfb, and with hexadecimal eexec; the same glyphs
// and outlines each way.
TEST(FontLoading, Type1ProgramsThreeWays) {
  TOLVANESK_REQUIRE_PROGRAM("t1binary");
  TOLVANESK_REQUIRE_PROGRAM("t1ascii");
  const std::string t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  TOLVANESK_REQUIRE(std::filesystem::exists(t1), "fonts-urw-base35");
  base_testing::TempDir dir;
  const std::string pfb = (dir.path() / "n.pfb").string();
  const std::string pfa = (dir.path() / "n.pfa").string();
  // The tools are chained: t1binary makes the .pfb from the installed font, and t1ascii makes the
  // hexadecimal form from that .pfb.
  ASSERT_EQ(base_testing::run_command("t1binary " + t1 + " " + pfb).status, 0);
  ASSERT_EQ(base_testing::run_command("t1ascii " + pfb + " " + pfa).status, 0);
  std::vector<std::vector<std::pair<std::uint32_t, InterpPath>>> glyphs;
  for (const std::string& path : {t1, pfb, pfa}) {
    const std::string program = base_testing::read_file_text(path);
    ObjectFile f({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 6 0 R >>"},
                  {6, "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile 7 0 R >>"},
                  {7, testing::stream_body("", program)}});
    auto context = fresh_context();
    const FontSlot slot = load_font_slot(*context, dict_of(f, 5));
    ASSERT_EQ(slot.state, FontSlotState::Loaded) << path;
    // Without this check a failed parse could pass unnoticed: the standard substitute would be
    // used three times and the three rows would agree.
    ASSERT_EQ(slot.font->type1->variant, Type1Program::Type1Program) << path;
    auto& row = glyphs.emplace_back();
    for (const char c : std::string_view("Hello, World")) {
      const std::uint32_t g = font_code_to_glyph(*slot.font, static_cast<std::uint8_t>(c));
      EXPECT_NE(g, 0u) << path << " " << c;
      row.emplace_back(g, glyph_outline(*slot.font, g, static_cast<std::uint8_t>(c)));
    }
    EXPECT_EQ(type1_glyph_name(*slot.font, 'H').value_or(""), "H");
  }
  // The rows stand in the order t1, pfb, pfa. An ASSERT that fails in the loop leaves the test, so
  // these indexes are reached only with three rows filled.
  EXPECT_EQ(glyphs[0], glyphs[1]);
  EXPECT_EQ(glyphs[0], glyphs[2]);
}

// Two tools may place spaces and line ends differently for the same text. The form feed is dropped
// too, since pdftotext writes one after each page.
std::string non_space(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out.push_back(c);
  }
  return out;
}

std::string fonts_tool() { return std::string(TOLVANESK_BIN_DIR) + "/tovrin-fonts"; }

// Times and Symbol embedded as Type 1C by ps2pdf: our text is pdftotext's.
TEST(FontTool, Type1CTextMatchesPdftotext) {
  TOLVANESK_REQUIRE_PROGRAM("ps2pdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  base_testing::TempDir dir;
  const std::string ps = (dir.path() / "t.ps").string();
  const std::string pdf = (dir.path() / "t.pdf").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ps2pdf reads it. The doubled backslash leaves an octal escape for PostScript to read as
  // byte 0xE9.
  std::ofstream(ps) << "%!PS\n/Times-Roman findfont 14 scalefont setfont 72 700 moveto (Quick brown fox, 42!) show\n"
                       "/Symbol findfont 14 scalefont setfont 72 680 moveto (abgdp) show\n"
                       "/Times-Bold findfont 14 scalefont setfont 72 660 moveto (Fin\\351) show\nshowpage\n";
  ASSERT_EQ(base_testing::run_command("ps2pdf -dPDFSETTINGS=/prepress " + ps + " " + pdf).status, 0);
  const auto ours = base_testing::run_command(fonts_tool() + " show " + pdf + " 1 --text", 60,
                                              base_testing::ErrorOutput::inherited);
  ASSERT_EQ(ours.status, 0);
  const auto theirs = base_testing::run_command("pdftotext -raw " + pdf + " -");
  ASSERT_EQ(theirs.status, 0);
  // Two empty outputs would compare equal. The first string has 17 characters without its spaces,
  // so passing 20 also takes text from the other fonts.
  EXPECT_GT(non_space(theirs.output).size(), 20u);
  EXPECT_EQ(non_space(ours.output), non_space(theirs.output));
  const auto list = base_testing::run_command(fonts_tool() + " list " + pdf);
  // Fonts 8 and 13 are Times-Roman and Symbol: the listing gives the standard match by name even
  // though the embedded CFF program is in use.
  EXPECT_NE(list.output.find("Type1 Cff standard 8"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("Type1 Cff standard 13"), std::string::npos) << list.output;
}

TEST(FontTool, CmapCommandAndErrors) {
  const auto h = base_testing::run_command(fonts_tool() + " cmap H");
  ASSERT_EQ(h.status, 0);
  const auto first = h.output.find("cidrange ");
  ASSERT_NE(first, std::string::npos);
  // The substring runs from the first "cidrange " up to its line end, so the check covers one
  // whole line and does not depend on what follows.
  EXPECT_EQ(h.output.substr(first, h.output.find('\n', first) - first), "cidrange <2121> <217e> 633");
  const auto lookup = base_testing::run_command(fonts_tool() + " cmap UniJIS-UTF16-H --code 0041 2");
  EXPECT_EQ(lookup.output, "cid 34\nunicode none\n");
  // Both subcommands report a file that cannot be opened with exit status 2.
  EXPECT_EQ(base_testing::run_command(fonts_tool() + " cmap /nonexistent/file").status, 2);
  EXPECT_EQ(base_testing::run_command(fonts_tool() + " list /nonexistent/file.pdf").status, 2);
}

}  // namespace
}  // namespace tovrin::interpret
