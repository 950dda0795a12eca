/*
 * Checks how a fallback font is opened and how its cmap, glyph offsets, outlines and metrics are
 * read. Real fonts are damaged in memory or by a fontTools script to draw out each refusal, and
 * small helpers build cmap tables and glyphs byte by byte for cases worked out by hand. Other
 * tests run a Python script over installed fonts and compare its printed numbers with what the
 * reader answers. The expected messages are compared word for word, so rewording one in the reader
 * means changing it here too.
 */
#include "funcoes/fonte_do_documento/apoio.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace tolvanesk::motor;
using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path here = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests";
const std::string liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty vector rather than an error, so the tests check that
// the font exists first or rely on a later assertion.
Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Success becomes "(ok)", so accepted and refused fonts can be compared through one string.
std::string check_message(const Bytes& font) {
  const auto r = check_fallback_font(font, "k", std::nullopt, std::nullopt, 0.5, 0.7);
  return r ? std::string("(ok)") : r.error();
}

// TrueType numbers are big-endian. Nothing here checks the range: four bytes must exist from at
// onwards.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The directory record of a tag in a font file.
std::size_t record_of(const Bytes& font, std::string_view tag) {
  // The table count is in bytes 4 and 5, and the 16-byte records follow a 12-byte header, so the
  // third record starts at 12 + 16 * 2 = 44. Within a record the tag is at 0, the table's offset
  // at 8 and its length at 12.
  const std::size_t count = (std::size_t{font[4]} << 8) | font[5];
  for (std::size_t i = 0; i < count; ++i)
    if (std::string_view(reinterpret_cast<const char*>(font.data()) + 12 + 16 * i, 4) == tag) return 12 + 16 * i;
  ADD_FAILURE() << "no table " << tag;
  // ADD_FAILURE does not stop the test, so a value is still returned; 0 is the file header, never
  // a record.
  return 0;
}

// Each test gets the unedited font in source_ and edits copies of it.
class FallbackFontCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE(std::filesystem::exists(liberation), "fonts-liberation2's LiberationSans-Regular.ttf");
    source_ = read_bytes(liberation);
  }
  Bytes source_;
};

TEST_F(FallbackFontCheck, RefusalsOfEditedCopies) {
  struct Case {
    std::string what;
    std::function<void(Bytes&)> edit;
    std::string message;
  };
  // Only the tag's first letter in the directory changes, so "head" becomes "Xead" and can no
  // longer be found while its data stays in place. The tag is captured by value because the
  // returned edit outlives this call.
  auto drop = [](std::string tag) {
    return [tag](Bytes& f) { f[record_of(f, tag)] = 'X'; };
  };
  // Follows the table's offset from its directory record and overwrites one 16-bit field, high
  // byte first. The case below uses position 18, unitsPerEm.
  auto head_field = [](std::size_t at, std::uint8_t hi, std::uint8_t lo) {
    return [=](Bytes& f) {
      const std::size_t head = be32(f, record_of(f, "head") + 8);
      f[head + at] = hi;
      f[head + at + 1] = lo;
    };
  };
  // Changes only the length the directory declares; the file keeps its size. A length of 19 is
  // written as the bytes 0, 0, 0, 19.
  auto table_length = [](std::string tag, std::uint32_t length) {
    return [=](Bytes& f) {
      const std::size_t r = record_of(f, tag) + 12;
      for (std::size_t k = 0; k < 4; ++k) f[r + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    };
  };
  // The short lengths end inside or just before a field the reader needs: unitsPerEm fills bytes
  // 18 and 19 of head, indexToLocFormat bytes 50 and 51, the glyph count bytes 4 and 5 of maxp,
  // and the number of horizontal metrics bytes 34 and 35 of hhea. One hmtx metric takes 4 bytes,
  // as does the cmap header.
  const std::vector<Case> cases{
      {"text", [](Bytes& f) { f.assign({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x'}); },
       "a fonte de apoio não abre: the font data is not a TrueType or OpenType font"},
      {"no head", drop("head"), "a fonte de apoio não tem a tabela head"},
      {"no hhea", drop("hhea"), "a fonte de apoio não tem a tabela hhea"},
      {"no maxp", drop("maxp"), "a fonte de apoio não tem a tabela maxp"},
      {"no hmtx", drop("hmtx"), "a fonte de apoio não tem a tabela hmtx"},
      {"no cmap", drop("cmap"), "a fonte de apoio não tem a tabela cmap"},
      {"no glyf", drop("glyf"), "a fonte de apoio não tem a tabela glyf (só TrueType)"},
      {"no loca", drop("loca"), "a fonte de apoio não tem a tabela loca"},
      {"head of 19 bytes", table_length("head", 19), "a fonte de apoio está cortada"},
      {"unitsPerEm 0", head_field(18, 0, 0), "a fonte de apoio não diz as unidades por corpo"},
      {"head of 51 bytes", table_length("head", 51), "a fonte de apoio está cortada"},
      {"maxp of 5 bytes", table_length("maxp", 5), "a fonte de apoio está cortada"},
      {"loca one byte short", [](Bytes& f) {
         // The right length of loca depends on the glyph count, so it is read from the font and
         // lowered by one instead of being a fixed number.
         const std::size_t r = record_of(f, "loca") + 12;
         const std::uint32_t n = be32(f, r) - 1;
         for (std::size_t k = 0; k < 4; ++k) f[r + k] = static_cast<std::uint8_t>(n >> (24 - 8 * k));
       }, "a fonte de apoio está cortada"},
      {"hhea of 35 bytes", table_length("hhea", 35), "a fonte de apoio está cortada"},
      {"hmtx of 3 bytes", table_length("hmtx", 3), "a fonte de apoio está cortada"},
      {"cmap of 3 bytes", table_length("cmap", 3), "o cmap da fonte de apoio está cortado"},
  };
  // The unedited font has to pass, or the refusals below would not show the effect of the edits.
  EXPECT_EQ(check_message(source_), "(ok)");
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from hiding another.
    Bytes f = source_;
    c.edit(f);
    EXPECT_EQ(check_message(f), c.message) << c.what;
  }
  const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  TOLVANESK_REQUIRE(std::filesystem::exists(nimbus), "fonts-urw-base35's NimbusSans-Regular.otf");
  // This font opens, so it gets past the first refusal, but its outlines are not in a glyf table.
  EXPECT_EQ(check_message(read_bytes(nimbus)), "a fonte de apoio não tem a tabela glyf (só TrueType)");
}

TEST_F(FallbackFontCheck, CopiesEditedWithFontTools) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  base_testing::TempDir dir;
  const auto made = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((here / "fallback_variants.py").string()) +
                                              " " + base_testing::shell_quote(liberation) + " " +
                                              base_testing::shell_quote(dir.path().string()));
  ASSERT_EQ(made.status, 0) << made.output;
  // The script prints the glyph count and the first advance; the one-metric case below needs both.
  std::istringstream counts(made.output);
  std::size_t glyphs = 0;
  double first = 0;
  counts >> glyphs >> first;

  EXPECT_EQ(check_message(read_bytes(dir.path() / "format6.ttf")), "o cmap formato 6 da fonte de apoio não é lido");

  // The ascent is passed in and must come back as given; the descent is left out, so it is taken
  // from the font and divided by its 2048 units per em.
  const auto later = check_fallback_font(read_bytes(dir.path() / "later-record.ttf"), "k", 0.9, std::nullopt, 0.5, 0.7);
  ASSERT_TRUE(later) << later.error();
  const auto plain = check_fallback_font(source_, "k", std::nullopt, std::nullopt, 0.5, 0.7);
  ASSERT_TRUE(plain);
  // In this copy A leads to the glyph that the plain font gives to B, which shows which record was
  // read.
  EXPECT_EQ(later->font.cmap.at(65), plain->font.cmap.at(66));  // the (3,10) record, examined first
  EXPECT_EQ(later->ascent, 0.9);
  EXPECT_DOUBLE_EQ(later->descent, plain->font.descender / 2048.0);
  EXPECT_EQ(later->key, "k");

  const auto terminator = check_fallback_font(read_bytes(dir.path() / "terminator.ttf"), "k", std::nullopt, std::nullopt, 0, 0);
  ASSERT_TRUE(terminator) << terminator.error();
  // A cmap that maps nothing is an empty map, not a refusal.
  EXPECT_TRUE(terminator->font.cmap.empty());

  const auto one = check_fallback_font(read_bytes(dir.path() / "one-metric.ttf"), "k", std::nullopt, std::nullopt, 0, 0);
  ASSERT_TRUE(one) << one.error();
  // hmtx may hold fewer metrics than there are glyphs; the remaining glyphs take the last advance.
  // With a single metric, every glyph gets that one.
  ASSERT_EQ(one->font.advances.size(), glyphs);
  for (const double a : one->font.advances) ASSERT_EQ(a, first);
}

// The cmap reader on hand-made tables.
Bytes cmap_with(std::uint16_t platform, std::uint16_t encoding, const Bytes& subtable) {
  // Version 0 and one record, whose offset is 12: a 4-byte header plus an 8-byte record. The
  // subtable is appended as given, so a case can pass a cut one.
  Bytes b{0, 0, 0, 1, static_cast<std::uint8_t>(platform >> 8), static_cast<std::uint8_t>(platform),
          static_cast<std::uint8_t>(encoding >> 8), static_cast<std::uint8_t>(encoding), 0, 0, 0, 12};
  b.insert(b.end(), subtable.begin(), subtable.end());
  return b;
}

void put32(Bytes& b, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// The count is separate from the groups so a table can claim more than it holds. The length field
// stays 0, so a reader relying on it would find no groups.
Bytes format12(std::uint16_t format, const std::vector<std::array<std::uint32_t, 3>>& groups, std::uint32_t count) {
  Bytes b{static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format), 0, 0};
  put32(b, 0);
  put32(b, 0);
  put32(b, count);
  for (const auto& g : groups)
    for (const auto v : g) put32(b, v);
  return b;
}

TEST(FallbackCmap, GroupsRecordsAndErrors) {
  // Later groups win; a group past U+10FFFF stops there; an inverted group maps nothing.
  const auto m = read_fallback_cmap(cmap_with(3, 10, format12(12, {{0x41, 0x43, 10}, {0x42, 0x42, 50}, {0x10FFFE, 0x200000, 7}, {9, 8, 1}}, 4)));
  ASSERT_TRUE(m) << m.error();
  // Codes 0x41 to 0x43 give three entries, with 50 replacing the 11 that the first group gave
  // 0x42. The third group adds 0x10FFFE as 7 and 0x10FFFF as 8.
  EXPECT_EQ(m->size(), 5u);
  EXPECT_EQ(m->at(0x41), 10u);
  EXPECT_EQ(m->at(0x42), 50u);
  EXPECT_EQ(m->at(0x43), 12u);
  EXPECT_EQ(m->at(0x10FFFF), 8u);
  const auto m13 = read_fallback_cmap(cmap_with(0, 4, format12(13, {{0x30, 0x39, 3}}, 1)));
  ASSERT_TRUE(m13);
  // Format 13 gives a whole group the same glyph; counted as format 12, 0x35 would be 3 + 5 = 8.
  // Platform 0 is accepted as Unicode too.
  EXPECT_EQ(m13->at(0x35), 3u);

  struct Case {
    Bytes table;
    std::string message;
  };
  // The third table announces two records, which need 4 + 2 * 8 = 20 bytes, but has 12. The sixth
  // claims two groups and holds one.
  const std::vector<Case> cases{
      {{0, 0, 0}, "o cmap da fonte de apoio está cortado"},
      {{0, 0, 0, 0}, "a fonte de apoio não tem um cmap Unicode"},
      {{0, 0, 0, 2, 0, 3, 0, 1, 0, 0, 0, 20}, "o cmap da fonte de apoio está cortado"},
      {cmap_with(3, 2, format12(12, {}, 0)), "a fonte de apoio não tem um cmap Unicode"},
      {cmap_with(3, 1, {0}), "o cmap da fonte de apoio está cortado"},
      {cmap_with(3, 1, format12(12, {{1, 2, 3}}, 2)), "o cmap da fonte de apoio está cortado"},
      {cmap_with(3, 1, {0, 2, 0, 0}), "o cmap formato 2 da fonte de apoio não é lido"},
  };
  for (const Case& c : cases) {
    const auto r = read_fallback_cmap(c.table);
    EXPECT_EQ(r ? std::string("(ok)") : r.error(), c.message);
  }
}

TEST(FallbackCmap, OverlappingGroupsAreWrittenOnce) {
  // Many groups each spanning every code: the last one alone shows, and the
  // read stays quick because each code is written once.
  std::vector<std::array<std::uint32_t, 3>> groups(2000, {0, 0x10FFFF, 5});
  // Written group by group, this would take 2000 * 1,114,112, over two thousand million, writes.
  groups.back() = {0, 0x10FFFF, 9};
  const auto m = read_fallback_cmap(cmap_with(3, 10, format12(13, groups, 2000)));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 0x110000u);
  EXPECT_EQ(m->at(0x1234), 9u);
}

// A font of hand-made glyphs for the composite and outline cases.
struct GlyphFont {
  Bytes glyf;
  FallbackFont font;
  // Glyph n lies between offsets n and n + 1, so the list starts with 0 and has one entry more
  // than there are glyphs. Empty data repeats the previous offset, which marks a glyph without an
  // outline.
  void add(const Bytes& data) {
    if (font.glyph_offsets.empty()) font.glyph_offsets.push_back(0);
    glyf.insert(glyf.end(), data.begin(), data.end());
    font.glyph_offsets.push_back(glyf.size());
    font.advances.push_back(1024);
  }
  // Call this after the last add: glyphs added later would not be in font.glyf.
  FallbackFont& done() {
    font.glyf = glyf;
    font.scale = 1.0 / 2048;
    return font;
  }
};

// Takes an int so negative deltas can be written: -1 becomes FF FF.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A simple glyph of one contour with 16-bit deltas.
Bytes simple(const std::vector<std::array<int, 3>>& points) {
  Bytes b;
  put16(b, 1);
  // The bounding box stays zero, so the ink edges expected below have to come from the points.
  for (int i = 0; i < 4; ++i) put16(b, 0);
  put16(b, static_cast<int>(points.size()) - 1);
  put16(b, 0);
  for (const auto& p : points) b.push_back(static_cast<std::uint8_t>(p[2]));
  // All x deltas come before all y deltas, each measured from the previous point. The square's x
  // values 0, 0, 100, 100 are stored as 0, 0, 100, 0.
  for (int axis = 0; axis < 2; ++axis) {
    int previous = 0;
    for (const auto& p : points) {
      put16(b, p[axis] - previous);
      previous = p[axis];
    }
  }
  return b;
}

// A composite of components (glyph, dx, dy), offsets as words.
Bytes composite(const std::vector<std::array<int, 3>>& components) {
  Bytes b;
  // A negative contour count marks a composite.
  put16(b, -1);
  for (int i = 0; i < 4; ++i) put16(b, 0);
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Bit 1 makes the arguments words, bit 2 makes them x and y offsets, and 32 says another
    // component follows. Two components therefore carry 35 and then 3.
    put16(b, 1 | 2 | (i + 1 < components.size() ? 32 : 0));
    put16(b, components[i][0]);
    put16(b, components[i][1]);
    put16(b, components[i][2]);
  }
  return b;
}

TEST(FallbackGlyphs, CompositesAndOutlines) {
  GlyphFont g;
  // A glyph's number is its place in these calls, and the composites and the cmap below use those
  // numbers, so a glyph inserted in the middle shifts everything after it.
  g.add({});                                                                 // 0: .notdef, no data
  g.add(simple({{0, 0, 1}, {0, 100, 1}, {100, 100, 1}, {100, 0, 1}}));       // 1: a square
  g.add(composite({{1, 0, 0}, {1, 100, 0}, {2, 0, 0}}));                     // 2: two squares, and itself (skipped)
  for (int i = 3; i < 20; ++i) g.add(composite({{i + 1, 0, 0}}));            // 3..19: a chain to 20
  g.add(simple({{0, 0, 1}, {0, 100, 1}, {100, 100, 1}}));                    // 20: a triangle
  Bytes repeats = simple({{0, 0, 1}, {0, 100, 1}, {100, 0, 1}});
  // The flags start at byte 14: contour count 2, box 8, end point 2, instruction length 2. Bit 8
  // says the next byte is a repeat count.
  repeats[14] = 1 | 8;
  repeats[15] = 5;  // a repeat of 5 more flags for 3 points
  g.add(repeats);                                                            // 21
  g.add(simple({{0, 0, 1}, {100, 200, 0}, {200, 200, 0}, {300, 0, 1}, {0, 0, 1}}));  // 22: two off-curve points in a row
  g.add({});                                                                 // 23: a space
  FallbackFont& font = g.done();
  font.cmap = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 21}, {'f', 22}, {' ', 23}, {'z', 999}};

  std::vector<std::uint32_t> reading;
  const auto two = fallback_glyph_points(font, 2, 0, reading);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 8u);
  // The second square's first point, moved 100 to the right. The last flag is true at the end of a
  // contour, as on point 7.
  EXPECT_EQ((*two)[4], (GlyphPoint{100, 0, true, false}));
  EXPECT_EQ((*two)[7], (GlyphPoint{200, 0, true, true}));
  // The list must come back empty, because it is passed in again for the next reading.
  EXPECT_TRUE(reading.empty());

  // The chain 3, 4, ..., 19 of composites ends in a triangle: asked from 4,
  // the composite 19 sits at depth 15 and is read; asked from 3 it sits at
  // depth 16 and gives no points.
  for (const auto& [glyph, points] : std::vector<std::pair<std::uint32_t, std::size_t>>{{4, 3}, {3, 0}}) {
    // Each start gets its own copy, so nothing kept from one reading can answer the other; done
    // then sets the glyph data from that copy's bytes.
    GlyphFont fresh = g;
    FallbackFont& f = fresh.done();
    std::vector<std::uint32_t> r;
    const auto p = fallback_glyph_points(f, glyph, 0, r);
    ASSERT_TRUE(p) << glyph;
    EXPECT_EQ(p->size(), points) << glyph;
  }
  reading.clear();
  // Damaged data gives nullopt here, unlike a chain that is too deep, which gives an empty list.
  EXPECT_EQ(fallback_glyph_points(font, 21, 0, reading), std::nullopt);

  // Metrics in em (units per em 2048): the square's advance 1024 is 0.5.
  EXPECT_EQ(fallback_glyph_metrics(font, 'a'), (GlyphMetrics{0.5, 0, 100.0 / 2048}));
  EXPECT_EQ(fallback_glyph_metrics(font, ' '), (GlyphMetrics{0.5, 0, 0}));
  EXPECT_EQ(fallback_glyph_metrics(font, 'q'), std::nullopt);
  // No outline at all means the character has no usable glyph; an empty list means the glyph
  // exists but draws nothing. Callers must keep the two apart.
  EXPECT_EQ(fallback_glyph_outline(font, 'q'), std::nullopt);
  EXPECT_EQ(fallback_glyph_outline(font, 'z'), std::nullopt);  // a glyph id past the font
  EXPECT_EQ(fallback_glyph_outline(font, ' '), std::vector<GlyphContour>{});
  EXPECT_EQ(fallback_glyph_outline(font, 'e'), std::vector<GlyphContour>{});  // the damaged glyph: empty

  // Two off-curve points get their midpoint; the repeated first point goes.
  const double s = 1.0 / 2048;
  const auto f = fallback_glyph_outline(font, 'f');
  ASSERT_TRUE(f);
  // The point between (100, 200) and (200, 200) is (150, 200), on the curve. The fifth point, back
  // at (0, 0), is dropped.
  EXPECT_EQ(*f, (std::vector<GlyphContour>{{{0, 0, true}, {100 * s, 200 * s, false}, {150 * s, 200 * s, true},
                                            {200 * s, 200 * s, false}, {300 * s, 0, true}}}));
  // The curve's ink reaches its extreme, not its control points.
  const auto fm = fallback_glyph_metrics(font, 'f');
  ASSERT_TRUE(fm);
  EXPECT_DOUBLE_EQ(fm->ink_right, 300 * s);

  // Answers come from the caches once asked: emptying the glyph data changes nothing.
  const auto before = fallback_glyph_outline(font, 'b');
  // The outline of b has to be asked for before this line, since only an answer already kept can
  // survive it.
  font.glyf = {};
  EXPECT_EQ(fallback_glyph_outline(font, 'b'), before);
  EXPECT_EQ(before->size(), 2u);
}

TEST(FallbackGlyphs, ExtentsMatchFontToolsOnDejaVu) {
  TOLVANESK_REQUIRE(std::filesystem::exists(dejavu), "fonts-dejavu-core's DejaVuSans.ttf");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  std::string text;
  for (char c = 32; c < 127; ++c) text.push_back(c);
  text += "ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝàáâãäåçèéêëìíîïñòóôõöùúûüýÿŒœŠšŽžŸ";
  const auto r = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((here / "fallback_extents.py").string()) +
                                           " " + base_testing::shell_quote(dejavu) + " " + base_testing::shell_quote(text));
  ASSERT_EQ(r.status, 0) << r.output;
  const Bytes bytes = read_bytes(dejavu);
  const auto font = check_fallback_font(bytes, "k", std::nullopt, std::nullopt, 0, 0);
  ASSERT_TRUE(font) << font.error();
  std::istringstream lines(r.output);
  std::uint32_t code = 0;
  double advance = 0, lo = 0, hi = 0;
  std::size_t seen = 0;
  while (lines >> code >> advance >> lo >> hi) {
    const auto m = fallback_glyph_metrics(font->font, code);
    ASSERT_TRUE(m) << code;
    EXPECT_NEAR(m->advance, advance, 1e-6) << code;
    EXPECT_NEAR(m->ink_left, lo, 1e-6) << code;
    EXPECT_NEAR(m->ink_right, hi, 1e-6) << code;
    ++seen;
  }
  // The loop ends quietly at the first line it cannot parse, so the count shows that every
  // character was compared: codes 32 to 126 are 95, plus the 60 accented letters and ligatures.
  EXPECT_EQ(seen, 95u + 60u);
}

TEST(FallbackOptions, OptionalFiniteNumber) {
  const auto j = nlohmann::json::parse(R"({"i":3,"t":"3","f":0.25,"n":null})");
  EXPECT_EQ(optional_finite_number(j, "i"), 3.0);
  EXPECT_EQ(optional_finite_number(j, "f"), 0.25);
  // A number in quotes is not converted, and null counts the same as a missing key.
  for (const char* key : {"t", "n", "missing"}) EXPECT_EQ(optional_finite_number(j, key), std::nullopt) << key;
  EXPECT_EQ(optional_finite_number(nlohmann::json::array({3}), "i"), std::nullopt);
}

// The glyph data offsets against fontTools' loca: the editor's faces (short
// offsets but one) and DejaVu Sans (long); a table one byte short gives none.
TEST(FallbackGlyphs, LocaOffsetsMatchFontTools) {
  TOLVANESK_REQUIRE(std::filesystem::exists(dejavu), "fonts-dejavu-core's DejaVuSans.ttf");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  std::string args = base_testing::shell_quote(dejavu);
  // Starts at 1 for DejaVu Sans, so the expected count follows whatever faces the folder holds.
  std::size_t faces = 1;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TOLVANESK_SOURCE_DIR) / "web/public/fonts/editor"))
    if (e.path().extension() == ".ttf") {
      args += " " + base_testing::shell_quote(e.path().string());
      ++faces;
    }
  const auto r = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((here / "loca_offsets.py").string()) + " " + args,
                                           120);
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream lines(r.output);
  std::size_t seen = 0, long_form = 0;
  for (std::string line; std::getline(lines, line);) {
    // Each line holds the path, loca format, glyph count, and the table's offset and length,
    // followed by the expected offsets to the end. The path is read up to a space, so it cannot
    // contain one.
    std::istringstream in(line);
    std::string path;
    int format = 0;
    std::uint64_t glyphs = 0, offset = 0, length = 0;
    in >> path >> format >> glyphs >> offset >> length;
    std::vector<std::uint64_t> expected;
    for (std::uint64_t v = 0; in >> v;) expected.push_back(v);
    const Bytes bytes = read_bytes(path);
    // Checked before the span is made, because a span past the end of bytes would be undefined
    // behaviour.
    ASSERT_LE(offset + length, bytes.size()) << path;
    const std::span<const std::uint8_t> loca(bytes.data() + offset, length);
    const auto got = read_loca_offsets(loca, format != 0, glyphs);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, expected) << path;
    // n glyphs need n + 1 offsets of 2 or 4 bytes: 100 glyphs take 202 bytes in the short form and
    // 404 in the long one.
    const std::size_t needed = (glyphs + 1) * (format != 0 ? 4 : 2);
    EXPECT_FALSE(read_loca_offsets(loca.first(needed - 1), format != 0, glyphs)) << path;
    long_form += format != 0;
    ++seen;
  }
  EXPECT_EQ(seen, faces);
  // Fixed on purpose to the faces in the folder: adding or replacing a long-form face changes this
  // number. It also shows that both forms were read.
  EXPECT_EQ(long_form, 2u);  // DejaVu Sans and one editor face
}

}  // namespace
