/*
 * Checks how shaped rows become fonts and character codes on a page: built-in-face glyphs go into
 * Type 3 fonts of up to 240 glyphs, glyphs of a complete program into one Type0 font, and
 * source-font glyphs keep the resource and code they came with. The write takes all runs together,
 * adds the new fonts to the given dictionary and returns for each run key one resource and code
 * per glyph, in row order.
 */
#include "edit/thai_run_fonts.hpp"

#include "fonts/glyph_outline.hpp"
#include "fonts/thai_shaping.hpp"
#include "page_fixture.hpp"
#include "script_faces_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace varnosta::edit {
namespace {

// A built-in-face row of `plain` glyphs 1.. without text, then `texted`
// glyphs 1.. with the text "t" (the same id with and without text are two
// distinct glyphs).
ShapedThaiRow builtin_row(std::uint32_t plain, std::uint32_t texted) {
  // The two loops repeat the same ids on purpose: builtin_row(120, 120) has 240 distinct glyphs
  // although only 120 ids occur.
  ShapedThaiRow row;
  for (std::uint32_t i = 1; i <= plain; ++i) row.glyphs.push_back({"", 0, 0, i});
  for (std::uint32_t i = 1; i <= texted; ++i) row.glyphs.push_back({"t", 0, 0, i});
  row.source = BuiltinFaceRow{};
  return row;
}

std::string type3_name(const pdf::CosDocument& document, const pdf::CosDictionary& fonts, const std::string& key) {
  const pdf::CosObject* value = fonts.get(key);
  if (value == nullptr) return "(none)";
  // Keeps the resolved font alive while dict points into it; the name is returned as a copy.
  const pdf::SharedObject font = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = font ? font->as_dictionary() : nullptr;
  if (dict == nullptr || dict->get("Subtype") == nullptr || dict->get("Subtype")->as_name()->bytes != "Type3") {
    return "(not Type 3)";
  }
  return dict->get("Name")->as_name()->bytes;
}

TEST(ThaiRunFonts, BuiltinFaceRunsInChunksOf240) {
  const edit_testing::ScriptFaces faces;
  ASSERT_TRUE(faces.present());
  // Together with the 120 plain glyphs this makes 240, which just fills one font, and 241, which
  // needs a second.
  for (const std::uint32_t texted : {120u, 121u}) {
    pdf::CosDocument document = edit_testing::page_document("");
    pdf::CosDictionary fonts;
    const ShapedRuns runs = {{RunKey{0, 0}, builtin_row(120, texted)}};
    const auto written = write_shaped_thai_run_fonts(document, fonts, runs);
    ASSERT_TRUE(written) << written.error().text();
    const auto& glyphs = written->at(RunKey{0, 0});
    ASSERT_EQ(glyphs.size(), 120u + texted);
    std::set<std::string> names;
    for (const auto& g : glyphs) names.insert(g.resource);
    ASSERT_EQ(names.size(), texted == 120 ? 1u : 2u) << texted;
    EXPECT_EQ(fonts.size(), names.size());
    for (const auto& name : names) {
      EXPECT_TRUE(name.starts_with("VNThai")) << name;
      EXPECT_EQ(type3_name(document, fonts, name), "VNThai");
    }
    // Codes count from 1 within a font, so glyph 240 of the row has code 240, or 0xf0, and glyph
    // 241 starts again at 1 in the next font.
    EXPECT_EQ(glyphs.front().code, std::string(1, '\x01'));
    EXPECT_EQ(glyphs[239].code, std::string(1, '\xf0'));
    if (texted == 121) {
      EXPECT_EQ(glyphs[240].code, std::string(1, '\x01'));
      EXPECT_NE(glyphs[240].resource, glyphs[239].resource);
    }
  }
  // A name the page has already: one underscore more.
  const ShapedRuns runs = {{RunKey{0, 0}, builtin_row(3, 0)}};
  pdf::CosDocument probe = edit_testing::page_document("");
  pdf::CosDictionary probe_fonts;
  // The generated name is learnt from a trial write on a separate document, so the test does not
  // spell it out. It relies on equal runs giving equal names.
  const std::string name = write_shaped_thai_run_fonts(probe, probe_fonts, runs)->at(RunKey{0, 0}).front().resource;
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  // The value is not even a font: the key alone makes the name taken.
  pdf::dict_set(fonts, name, pdf::CosObject::name("Taken"));
  const auto written = write_shaped_thai_run_fonts(document, fonts, runs);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->at(RunKey{0, 0}).front().resource, name + "_");
}

TEST(ThaiRunFonts, SourceFontsAndPrograms) {
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  ShapedThaiRow own;
  own.glyphs = {{"\u0E01", 0, 0, 5}};
  own.source = SourceFontsRow{{{"F3", "\x01\x02"}}};
  const auto program = edit_testing::read_file("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
  ASSERT_TRUE(program);
  ShapedThaiRow complete;
  // Three different glyph numbers, the last without text as for a mark that belongs to an earlier
  // glyph.
  complete.glyphs = {{"\u0E01", 0, 0, 10}, {"\u0E02", 0.5, 0, 11}, {"", 0.5, 0.1, 12}};
  complete.source = FontProgramRow{std::make_shared<const pdf::ByteBuffer>(program->begin(), program->end()),
                                   "NotoSansThai-Regular"};
  const ShapedRuns runs = {{RunKey{0, 0}, own}, {RunKey{1, 0}, complete}};
  const auto written = write_shaped_thai_run_fonts(document, fonts, runs);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->at(RunKey{0, 0}), (std::vector<ShapedRunGlyph>{{"F3", "\x01\x02"}}));
  const auto& codes = written->at(RunKey{1, 0});
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(fonts.size(), 1u);  // one Type0 font; the source-font run added none
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(codes[i].resource, codes[0].resource);
    // Codes are two bytes and numbered by order in the run, so glyphs 10, 11 and 12 become 1, 2
    // and 3. The braces are needed because a string literal would end at its leading zero byte.
    EXPECT_EQ(codes[i].code, std::string({'\0', static_cast<char>(i + 1)}));
  }
}

TEST(ThaiRunFonts, WithoutTheBuiltinFace) {
  const edit_testing::WithoutFontCheckout no_faces;
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary fonts;
  ShapedThaiRow row = builtin_row(0, 1);
  // The failure is fetched directly, so the expected message follows its kind and is not fixed
  // here.
  const auto failure = fonts::load_bundled_face(fonts::ShapingScript::Thai, 1);
  ASSERT_FALSE(failure);
  const auto written = write_shaped_thai_run_fonts(document, fonts, {{RunKey{0, 0}, row}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), fonts::thai_text_error_message(failure.error().kind, "t"));
  // A refused write adds no font to the page.
  EXPECT_TRUE(fonts.empty());
  // The face is still absent, yet the size is what gets reported, so the glyph count is checked
  // before the face is loaded.
  row.glyphs.resize(65535);
  EXPECT_EQ(write_shaped_thai_run_fonts(document, fonts, {{RunKey{0, 0}, row}}).error().text(),
            "shaped row exceeds its geometry budget");
}

}  // namespace
}  // namespace varnosta::edit
