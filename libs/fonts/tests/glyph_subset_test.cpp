// A TrueType program cut to some glyphs, read back by fontTools: every
// table loads, the glyph numbers and advances stay, the kept glyphs (and a
// composite's components) keep their outlines and every other one is empty.
#include "fonts/glyph_subset.hpp"
#include "fonts/sfnt_font.hpp"

#include "font_fixtures.hpp"

#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnosta::fonts {
namespace {

using namespace fonts_testing;

constexpr const char* reader = R"(
import json, sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
for tag in f.keys(): f[tag]
glyf = f["glyf"]
order = f.getGlyphOrder()
out = {"count": len(order), "drawn": [], "tables": sorted(f.keys())}
for i, name in enumerate(order):
    g = glyf[name]
    if g.numberOfContours != 0: out["drawn"].append(i)
out["advance"] = [f["hmtx"][order[i]][0] for i in range(len(order))]
print(json.dumps(out))
)";

TEST(GlyphSubset, KeepsTheGlyphsAskedForAndTheirComponents) {
  TOLVANESK_REQUIRE(have_fonttools(), "python3-fonttools");
  const std::optional<Bytes> program = read_bytes(dejavu_sans);
  TOLVANESK_REQUIRE(program.has_value(), dejavu_sans);
  const auto font = SfntFont::parse(*program);
  ASSERT_TRUE(font);
  const auto unicode = font->unicode_cmap();
  ASSERT_TRUE(unicode);
  // "Ж" and "A" are simple glyphs; "é" is a composite of "e" and the acute.
  const std::vector<std::uint32_t> asked = {unicode->glyph(U'Ж'), unicode->glyph(U'A'), unicode->glyph(U'é')};
  const std::optional<Bytes> cut = subset_truetype_glyphs(*program, asked);
  ASSERT_TRUE(cut);
  EXPECT_LT(cut->size(), program->size() / 4);

  base_testing::TempDir dir("glyph-subset");
  write_bytes(dir / "whole.ttf", *program);
  write_bytes(dir / "cut.ttf", *cut);
  const auto whole_read = run_python(reader, {(dir / "whole.ttf").string()});
  const auto cut_read = run_python(reader, {(dir / "cut.ttf").string()});
  ASSERT_EQ(cut_read.status, 0) << cut_read.output;
  const nlohmann::json before = nlohmann::json::parse(whole_read.output);
  const nlohmann::json after = nlohmann::json::parse(cut_read.output);
  EXPECT_EQ(after["count"], before["count"]);
  EXPECT_EQ(after["advance"], before["advance"]);
  for (const char* tag : {"GSUB", "GPOS", "GDEF"}) {
    EXPECT_EQ(std::count(after["tables"].begin(), after["tables"].end(), tag), 0) << tag;
  }
  const std::vector<std::uint32_t> drawn = after["drawn"].get<std::vector<std::uint32_t>>();
  const std::vector<std::uint32_t> components = {unicode->glyph(U'e'), unicode->glyph(U'´')};
  // The acute may be drawn by another glyph than U+00B4's; every asked
  // glyph and glyph 0 must be there, and nothing beyond the composite's
  // parts.
  for (const std::uint32_t g : {asked[0], asked[1], asked[2], std::uint32_t{0}, components[0]}) {
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), g), drawn.end()) << g;
  }
  EXPECT_LE(drawn.size(), 6u);

  EXPECT_FALSE(subset_truetype_glyphs(Bytes{1, 2, 3}, asked));
}

}  // namespace
}  // namespace varnosta::fonts
