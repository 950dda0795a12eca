/*
 * Builds small fonts in memory with write_truetype_font or name_built_font and checks the bytes
 * that come out. The helpers read big-endian fields, split the file into its tables and list the
 * cmap segments, so a test can look at fields by their byte offsets in the TrueType tables. The
 * later tests cover the names, keys and scaled metrics put around the same writer, and then pass
 * written files to outside programs. The expected offsets rest on the layout this writer chooses,
 * such as a format 4 subtable at byte 20 of cmap, so a change of layout breaks the helpers too.
 */
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <string>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

// at() throws when a table is shorter than expected, so a short table fails the test instead of
// being read past its end.
std::uint32_t u16(const Bytes& b, std::size_t at) { return (std::uint32_t{b.at(at)} << 8) | b.at(at + 1); }
// The cast to 16 bits brings back the sign: the bytes FF 38 read as 65336 and become -200.
std::int32_t i16(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(const Bytes& b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }

// The tables of a written font by tag, each its own bytes.
std::map<std::string, Bytes> tables(const Bytes& file) {
  std::map<std::string, Bytes> out;
  // The table count is at byte 4 and the directory starts at byte 12, with 16 bytes a record: tag,
  // checksum, offset, length.
  const std::size_t count = u16(file, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t r = 12 + 16 * i;
    const std::string tag(file.begin() + static_cast<std::ptrdiff_t>(r), file.begin() + static_cast<std::ptrdiff_t>(r + 4));
    const std::size_t offset = u32(file, r + 8);
    const std::size_t length = u32(file, r + 12);
    // The length in the record leaves out the padding after a table, which is why EmptyFont can
    // expect a glyf of exactly one byte.
    out[tag] = Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                     file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  return out;
}

// Adds the file up as big-endian 32-bit words, wrapping on overflow. A last word that is cut short
// is filled with zeros on the right, so trailing bytes 01 02 count as 0x01020000.
std::uint32_t whole_checksum(const Bytes& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < b.size() ? b[i + k] : 0u);
    sum += w;
  }
  return sum;
}

// (start, end, delta) of the format 4 subtable at byte 20 of cmap.
std::vector<std::array<std::uint32_t, 3>> segments(const Bytes& cmap) {
  // Byte 26 holds twice the segment count. With s segments the end codes start at 34, the start
  // codes at 36 + 2s after a two-byte pad, and the deltas at 36 + 4s.
  const std::size_t s = u16(cmap, 26) / 2;
  std::vector<std::array<std::uint32_t, 3>> out;
  for (std::size_t k = 0; k < s; ++k)
    out.push_back({u16(cmap, 36 + 2 * s + 2 * k), u16(cmap, 34 + 2 * k), u16(cmap, 36 + 4 * s + 2 * k)});
  return out;
}

// A box from x 50 to 450 standing on the baseline, with on-curve points only. Its left bearing is
// therefore 50, which later tests expect as 0.05 of the em.
BuiltGlyph square(std::uint32_t code, double advance, double top = 700) {
  return {code, {{{50, 0, true}, {50, top, true}, {450, top, true}, {450, 0, true}}}, advance};
}

TEST(TrueTypeWriter, EmptyFont) {
  const Bytes f = write_truetype_font({}, {"Documento", 650, -150, 500, 700, false, false});
  auto t = tables(f);
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(u16(t["maxp"], 4), 1u);
  EXPECT_EQ(t["glyf"], (Bytes{0}));  // one byte, not an empty table
  // Two long offsets, both 0: even with no glyphs given the font holds .notdef, whose outline is
  // empty.
  EXPECT_EQ(t["loca"], (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(u16(t["hmtx"], 0), 500u);
  // Only the closing segment is left; its delta of 1 wraps 0xFFFF to glyph 0.
  EXPECT_EQ(segments(t["cmap"]), (std::vector<std::array<std::uint32_t, 3>>{{0xFFFF, 0xFFFF, 1}}));
  EXPECT_EQ(u16(t["cmap"], 28), 2u);  // searchRange
  EXPECT_EQ(u16(t["cmap"], 30), 0u);  // entrySelector
  EXPECT_EQ(u16(t["cmap"], 32), 0u);  // rangeShift
  // With no character mapped, both the first and the last character code fall back to 32.
  EXPECT_EQ(u16(t["OS/2"], 64), 32u);
  EXPECT_EQ(u16(t["OS/2"], 66), 32u);
  EXPECT_EQ(i16(t["OS/2"], 2), 500);
  for (std::size_t at = 36; at < 44; at += 2) EXPECT_EQ(i16(t["head"], at), 0) << at;
  EXPECT_EQ(i16(t["hhea"], 4), 650);
  EXPECT_EQ(i16(t["hhea"], 6), -150);
  // An ascender below 1 is raised to 1 and a descender above 0 is lowered to 0.
  const Bytes g = write_truetype_font({}, {"Documento", -5, 20, 0, 0, false, false});
  EXPECT_EQ(i16(tables(g)["hhea"], 4), 1);
  EXPECT_EQ(i16(tables(g)["hhea"], 6), 0);
  // The adjustment field in head is set so that the whole file, that field included, adds up to
  // this constant of the TrueType format. A byte changed after it was computed shows up here.
  EXPECT_EQ(whole_checksum(f), 0xB1B0AFBAu);
}

TEST(TrueTypeWriter, GlyphOrderSegmentsAndMetrics) {
  // Given out of order, with a second glyph for 65 (dropped), one beyond
  // the BMP (dropped), a space and a glyph that reaches 812.
  std::vector<BuiltGlyph> glyphs{square(70, 612.5), square(65, 500, 812), square(65, 900), square(0x1F600, 10),
                                 {66, {{{10.5, 0, true}, {10.4, 300, false}, {200, 0, true}}}, -3},
                                 {67, {}, 250}};
  const Bytes f = write_truetype_font(glyphs, {"Documento 3k9x", 700, -200, 480, 690, false, false});
  EXPECT_EQ(whole_checksum(f), 0xB1B0AFBAu);
  auto t = tables(f);
  // The glyphs are numbered by code after .notdef: 65, 66 and 67 become 1 to 3 and 70 becomes 4. A
  // delta is glyph minus code modulo 65536, so 1 - 65 gives 65472 and 4 - 70 gives 65470. The gap
  // at 68 starts a new segment.
  EXPECT_EQ(segments(t["cmap"]),
            (std::vector<std::array<std::uint32_t, 3>>{{65, 67, 65472}, {70, 70, 65470}, {0xFFFF, 0xFFFF, 1}}));
  EXPECT_EQ(u16(t["maxp"], 4), 5u);
  // Four bytes a glyph, advance then left bearing, so glyph n starts at 4n. The 500 at byte 4
  // shows that the first glyph given for 65 won over the one of 900.
  const auto& hmtx = t["hmtx"];
  // .notdef, A, B, C (space-like), F
  EXPECT_EQ(u16(hmtx, 4), 500u);
  EXPECT_EQ(u16(hmtx, 8), 0u);    // −3 raised to 0
  EXPECT_EQ(u16(hmtx, 16), 613u);  // 612.5 rounded half up
  EXPECT_EQ(i16(hmtx, 14), 0);     // no points: bearing 0
  const auto& loca = t["loca"];
  EXPECT_EQ(u32(loca, 12), u32(loca, 16));  // glyph 3 has no data
  // Glyph 2 (B): x deltas 11 then −1 (10.4 rounds to 10), flags 1 0 1.
  const Bytes& glyf = t["glyf"];
  // The glyph starts with a 10-byte header, followed by one end point at 10, the instruction
  // length at 12, three flags at 14 and the x deltas from 17. The deltas can be read as 16-bit
  // words because no flag marks a short or repeated value.
  const std::size_t b = u32(loca, 8);
  EXPECT_EQ(i16(glyf, b), 1);
  EXPECT_EQ(u16(glyf, b + 12), 0u);  // no instructions
  EXPECT_EQ((Bytes{glyf[b + 14], glyf[b + 15], glyf[b + 16]}), (Bytes{1, 0, 1}));
  EXPECT_EQ(i16(glyf, b + 17), 11);
  EXPECT_EQ(i16(glyf, b + 19), -1);
  // 200 - 10: deltas are taken between rounded points, so rounding errors do not add up along the
  // contour.
  EXPECT_EQ(i16(glyf, b + 21), 190);
  // A reaching 812 widens the ascender everywhere it is written.
  EXPECT_EQ(i16(t["hhea"], 4), 812);
  EXPECT_EQ(i16(t["OS/2"], 68), 812);
  EXPECT_EQ(u16(t["OS/2"], 74), 812u);
  EXPECT_EQ(u16(t["OS/2"], 64), 65u);
  // The last code is 70 and not 0x1F600, since a dropped glyph leaves no trace in the range.
  EXPECT_EQ(u16(t["OS/2"], 66), 70u);
  // The readers the variation form uses find what was written.
  const Bytes sub(t["cmap"].begin() + 20, t["cmap"].end());
  // The readers take the subtable without the cmap header, with the segment count passed
  // separately.
  const std::size_t count = u16(t["cmap"], 26) / 2;
  EXPECT_EQ(built_font_glyph_id(sub, count, 66), std::optional<std::uint16_t>(2));
  EXPECT_EQ(built_font_glyph_id(sub, count, 70), std::optional<std::uint16_t>(4));
  EXPECT_EQ(built_font_glyph_id(sub, count, 68), std::nullopt);
  // The closing segment covers 0xFFFF but must not count as a glyph.
  EXPECT_EQ(built_font_glyph_id(sub, count, 0xFFFF), std::nullopt);
  // Twenty bytes hold the three end codes and nothing of the start codes, so the reader must give
  // up instead of reading on.
  EXPECT_EQ(built_font_glyph_id(std::span(sub).first(20), count, 70), std::nullopt);
  EXPECT_EQ(read_end_points(std::span(glyf).subspan(b), 1), (std::optional<std::vector<std::uint16_t>>{{2}}));
  // Eleven bytes end in the middle of the only end point, which takes bytes 10 and 11.
  EXPECT_EQ(read_end_points(std::span(glyf).subspan(b, 11), 1), std::nullopt);
  EXPECT_EQ(read_u32_be(loca, 16), std::optional<std::uint32_t>(u32(loca, 16)));
  // Three bytes are left at this offset, one too few for a 32-bit value.
  EXPECT_EQ(read_u32_be(loca, loca.size() - 3), std::nullopt);
}

TEST(TrueTypeWriter, StyleFieldsAndNames) {
  struct Case {
    bool bold;
    std::uint32_t mac, weight, selection;
    std::u16string style, postscript;
  };
  // The selection value has bit 7 set in both cases, plus bit 5 for bold (128 + 32) or bit 6 for
  // regular (128 + 64). The PostScript name drops the space of the family name and joins the style
  // with a hyphen.
  for (const Case& c : {Case{true, 1, 700, 160, u"Bold", u"Documento3k9x-Bold"},
                        Case{false, 0, 400, 192, u"Regular", u"Documento3k9x-Regular"}}) {
    const std::vector<BuiltGlyph> one{square(65, 500)};
    auto t = tables(write_truetype_font(one, {"Documento 3k9x", 700, -200, 480, 690, c.bold, false}));
    EXPECT_EQ(u16(t["head"], 44), c.mac);
    EXPECT_EQ(u16(t["OS/2"], 4), c.weight);
    EXPECT_EQ(u16(t["OS/2"], 62), c.selection);
    const Bytes& name = t["name"];
    auto string_of = [&](std::size_t id) {
      // Relies on the records being in order of name id from 1. The strings start at byte 78,
      // after a 6-byte header and six records of 12 bytes; lengths and offsets are in bytes, hence
      // the step of 2 for each UTF-16 unit.
      const std::size_t r = 6 + 12 * (id - 1);
      std::u16string s;
      for (std::size_t k = 0; k < u16(name, r + 8); k += 2) s.push_back(static_cast<char16_t>(u16(name, 78 + u16(name, r + 10) + k)));
      return s;
    };
    EXPECT_EQ(string_of(2), c.style);
    EXPECT_EQ(string_of(3), u"Tolvanesk: Documento 3k9x " + c.style);
    EXPECT_EQ(string_of(6), c.postscript);
  }
}

TEST(TrueTypeWriter, EmptyContoursAreNotWritten) {
  // An empty contour first and between two others: FreeType refuses end
  // points that do not rise, so the writer leaves such contours out.
  BuiltGlyph g = square(65, 500);
  g.contours.insert(g.contours.begin(), GlyphContour{});
  g.contours.push_back(GlyphContour{});
  g.contours.push_back({{100, 100, true}, {100, 200, true}, {200, 200, true}});
  auto t = tables(write_truetype_font(std::span(&g, 1), {"Documento", 700, -200, 480, 690, false, false}));
  const Bytes& glyf = t["glyf"];
  const std::size_t at = u32(t["loca"], 4);
  EXPECT_EQ(i16(glyf, at), 2);
  // The square's four points end at index 3 and the triangle's three at 6. Written out, the empty
  // contours would have repeated an end point.
  EXPECT_EQ(read_end_points(std::span(glyf).subspan(at), 2), (std::optional<std::vector<std::uint16_t>>{{3, 6}}));
  // The maximum contour count in maxp must also leave out the empty ones.
  EXPECT_EQ(u16(t["maxp"], 8), 2u);
}

TEST(BuiltFontNames, KeysFamiliesAndAdvances) {
  EXPECT_EQ(base36_fnv("abc"), "7aigaz");
  EXPECT_EQ(number_text(-200), "-200");
  EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  BuiltFont font{{square(65, 600), {0x20, {}, 280}, {0xA0, {}, 280}, {0x2003, {}, 1000}}, "x", std::nullopt,
                 {812.4, -200.2, 480, 690}, 3, false};
  const BuiltFontFile plain = name_built_font(font, std::nullopt, 249.5);
  // The hash takes the space width rounded, 249.5 to 250, while espaco keeps the exact value.
  EXPECT_EQ(plain.familia, "Documento " + base36_fnv("x:250"));
  EXPECT_EQ(plain.chave, "documento-" + base36_fnv("x:250") + "-comum");
  EXPECT_EQ(plain.espaco, 249.5);
  EXPECT_DOUBLE_EQ(plain.ascendente, 0.8124);
  EXPECT_DOUBLE_EQ(plain.descendente, -0.2002);
  EXPECT_EQ(plain.doDocumento, 3u);
  using Entries = std::vector<std::pair<std::uint32_t, double>>;
  // The entries keep the order of the glyphs given, in fractions of the em. The two spaces 0x20
  // and 0xA0 take the new width in place of their 280; the em space 0x2003 keeps its own.
  EXPECT_EQ(plain.avancos, (Entries{{65, 0.6}, {0x20, 0.25}, {0xA0, 0.25}, {0x2003, 1.0}}));
  EXPECT_EQ(plain.esquerdas, (Entries{{65, 0.05}, {0x20, 0}, {0xA0, 0}, {0x2003, 0}}));
  // The same input must give the same bytes, and another space width another family name.
  EXPECT_EQ(name_built_font(font, std::nullopt, 249.5).dados, plain.dados);
  EXPECT_NE(name_built_font(font, std::nullopt, 251).familia, plain.familia);

  const BuiltFontFile varied = name_built_font(font, FontVariantMetrics{800, -200, 1000}, 250);
  // Fixed metrics join the hashed text, so a variant never shares its family name with the plain
  // font of the same width.
  EXPECT_EQ(varied.familia, "Documento " + base36_fnv("x:250:800:-200:1000"));
  EXPECT_EQ(varied.avancos, (Entries{{65, 0.6}, {0x20, 0.25}, {0xA0, 0.25}, {0x2003, 1.0}}));
  auto t = tables(varied.dados);
  EXPECT_EQ(i16(t["hhea"], 4), 800);  // fixed: not widened to the glyphs
  EXPECT_EQ(i16(t["hhea"], 6), -200);

  font.negrito = true;
  EXPECT_EQ(name_built_font(font, std::nullopt, 250).familia, "Documento " + base36_fnv("x:250") + " Negrito");
  EXPECT_TRUE(name_built_font(font, std::nullopt, 250).chave.ends_with("-negrito"));
  // The font is still bold here, yet the key ends with the apoio text and not with the weight.
  font.apoio = "k";
  EXPECT_TRUE(name_built_font(font, std::nullopt, 250).chave.ends_with("-k"));

  // A code already in the list is replaced in its place, a new one is appended: four glyphs become
  // five, with 65 still first.
  set_ordem_glyph(font.ordem, 65, {}, 10);
  set_ordem_glyph(font.ordem, 66, {}, 20);
  ASSERT_EQ(font.ordem.size(), 5u);
  EXPECT_EQ(font.ordem[0], (BuiltGlyph{65, {}, 10}));
  EXPECT_EQ(font.ordem[4], (BuiltGlyph{66, {}, 20}));
}

// What outside readers make of a written font: the sanitizer, fontTools'
// tables and FreeType.
TEST(TrueTypeWriter, OutsideReadersAcceptIt) {
  TOLVANESK_REQUIRE_PROGRAM("ots-sanitize");
  TOLVANESK_REQUIRE_PROGRAM("ftdump");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  base_testing::TempDir dir;
  std::vector<BuiltGlyph> glyphs{square(65, 600, 712.5), {0x20, {}, 250},
                                 {66, {{{10.5, 0, true}, {10.4, 300, false}, {200, -0.5, true}}}, 520}};
  for (const bool bold : {false, true}) {
    const Bytes f = write_truetype_font(glyphs, {"Documento 3k9x", 700, -200, 480, 690, bold, false});
    const std::string path = (dir.path() / "f.ttf").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the programs open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    const std::string q = base_testing::shell_quote(path);
    auto ots = base_testing::run_command("ots-sanitize " + q + " /dev/null");
    EXPECT_EQ(ots.status, 0) << ots.output;
    auto ft = base_testing::run_command("ftdump " + q);
    EXPECT_TRUE(std::regex_search(ft.output, std::regex("EM size: +1000\n"))) << ft.output;
    // Three glyphs given, plus .notdef.
    EXPECT_TRUE(std::regex_search(ft.output, std::regex("glyph count: +4\n"))) << ft.output;
    auto ttx = base_testing::run_command(
        "/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
        "print(sorted(f.getBestCmap()))\nprint(sorted(f[\"hmtx\"].metrics.values()))\n"
        "g=f[\"glyf\"][f.getBestCmap()[66]]\nprint(list(g.coordinates), list(g.flags))\n"
        "print(f[\"name\"].getDebugName(1), f[\"name\"].getDebugName(2))' " + q, 60, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(ttx.status, 0) << ttx.output;
    // The metrics are pairs of advance and left bearing, sorted; (500, 0) is .notdef. The bearing
    // of 66 is 10, from its off-curve point, and its y of -0.5 rounds half up to 0.
    EXPECT_EQ(ttx.output, std::string("[32, 65, 66]\n"
                                      "[(250, 0), (500, 0), (520, 10), (600, 50)]\n"
                                      "[(11, 0), (10, 300), (200, 0)] [1, 0, 1]\n"
                                      "Documento 3k9x ") + (bold ? "Bold" : "Regular") + "\n");
  }
}

}  // namespace
