#include "font/cff.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/fonts.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "cff_compare_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <variant>

namespace tovrin::interpret {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small CFF programs made byte by byte, so each case shows one rule.
Bytes index_of(const std::vector<Bytes>& items) {
  Bytes out{static_cast<std::uint8_t>(items.size() >> 8), static_cast<std::uint8_t>(items.size())};
  if (items.empty()) return out;
  out.push_back(4);
  std::uint32_t offset = 1;
  auto put = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put(offset);
  for (const Bytes& item : items) put(offset += static_cast<std::uint32_t>(item.size()));
  for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

// A DICT operand: always the five-byte form, so sizes do not depend on
// values.
void operand(Bytes& out, std::int32_t v) {
  out.push_back(29);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
}
void op(Bytes& out, std::uint16_t code) {
  if (code >= 1200) {
    out.push_back(12);
    out.push_back(static_cast<std::uint8_t>(code - 1200));
  } else {
    out.push_back(static_cast<std::uint8_t>(code));
  }
}

// Charstring text: numbers and operator names.
Bytes charstring(std::initializer_list<std::variant<double, const char*>> items) {
  static const std::map<std::string, std::uint16_t> ops = {
      {"hstem", 1},       {"vstem", 3},     {"vmoveto", 4},   {"rlineto", 5},    {"hlineto", 6},
      {"vlineto", 7},     {"rrcurveto", 8}, {"callsubr", 10}, {"return", 11},    {"endchar", 14},
      {"hstemhm", 18},    {"hintmask", 19}, {"cntrmask", 20}, {"rmoveto", 21},   {"hmoveto", 22},
      {"vstemhm", 23},    {"rcurveline", 24}, {"rlinecurve", 25}, {"vvcurveto", 26}, {"hhcurveto", 27},
      {"callgsubr", 29},  {"vhcurveto", 30}, {"hvcurveto", 31}, {"and", 1203},    {"or", 1204},
      {"not", 1205},      {"abs", 1209},    {"add", 1210},    {"sub", 1211},     {"div", 1212},
      {"neg", 1214},      {"eq", 1215},     {"drop", 1218},   {"put", 1220},     {"get", 1221},
      {"ifelse", 1222},   {"mul", 1224},    {"sqrt", 1226},   {"dup", 1227},     {"exch", 1228},
      {"index", 1229},    {"roll", 1230},   {"hflex", 1234},  {"flex", 1235},    {"hflex1", 1236},
      {"flex1", 1237},
  };
  Bytes out;
  for (const auto& item : items) {
    if (const char* const* name = std::get_if<const char*>(&item)) {
      if (std::string(*name) == "mask") {  // one hint-mask byte
        out.push_back(0xFF);
        continue;
      }
      op(out, ops.at(*name));
      continue;
    }
    const double v = std::get<double>(item);
    if (v != std::floor(v)) {
      out.push_back(255);
      const auto fixed = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536)));
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(fixed >> s));
    } else {
      out.push_back(28);
      const auto i = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
      out.push_back(static_cast<std::uint8_t>(i >> 8));
      out.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return out;
}

struct FontDictRecipe {
  bool has_private = true;
};

struct CffRecipe {
  std::vector<Bytes> glyphs;
  std::vector<Bytes> global_subrs;
  std::vector<Bytes> local_subrs;
  std::vector<std::string> strings;
  std::optional<Bytes> charset;   // the bytes, format included
  std::optional<Bytes> encoding;  // likewise
  std::optional<std::int32_t> predefined_encoding;  // 0 Standard, 1 Expert
  std::int32_t default_width = 0;
  std::int32_t nominal_width = 0;
  bool has_private = true;
  // CID-keyed when not empty: its Font DICTs and FDSelect bytes.
  std::vector<FontDictRecipe> font_dicts;
  bool cid = false;
  std::optional<Bytes> fdselect;
};

Bytes private_dict(const CffRecipe& s, bool subrs) {
  Bytes p;
  operand(p, s.default_width);
  op(p, 20);
  operand(p, s.nominal_width);
  op(p, 21);
  if (subrs) {
    operand(p, 18);  // the subroutines follow this DICT: 3 x 6 bytes
    op(p, 19);
  } else {
    operand(p, s.default_width);
    op(p, 20);  // again, to keep the size
  }
  return p;
}

Bytes build(const CffRecipe& s) {
  const Bytes header{1, 0, 4, 4};
  const Bytes names = index_of({Bytes{'T', 'e', 's', 't'}});
  std::vector<Bytes> strings;
  for (const auto& t : s.strings) strings.emplace_back(t.begin(), t.end());
  const Bytes string_index = index_of(strings);
  const Bytes globals = index_of(s.global_subrs);
  const Bytes charstrings = index_of(s.glyphs);
  const bool subrs = !s.local_subrs.empty();
  const Bytes priv = private_dict(s, subrs);
  const Bytes locals = subrs ? index_of(s.local_subrs) : Bytes{};

  // Top DICT entries and their size (fixed: every operand takes 5 bytes).
  auto top_dict = [&](std::size_t cs, std::size_t charset, std::size_t encoding, std::size_t priv_at,
                      std::size_t fdarray, std::size_t fdselect) {
    Bytes t;
    if (s.cid) {
      operand(t, 391);
      operand(t, 392);
      operand(t, 0);
      op(t, 1230);
    }
    operand(t, static_cast<std::int32_t>(cs));
    op(t, 17);
    if (s.charset) {
      operand(t, static_cast<std::int32_t>(charset));
      op(t, 15);
    }
    if (s.encoding || s.predefined_encoding) {
      operand(t, s.predefined_encoding ? *s.predefined_encoding : static_cast<std::int32_t>(encoding));
      op(t, 16);
    }
    if (s.cid) {
      operand(t, static_cast<std::int32_t>(fdarray));
      op(t, 1236);
      if (s.fdselect) {
        operand(t, static_cast<std::int32_t>(fdselect));
        op(t, 1237);
      }
    } else if (s.has_private) {
      operand(t, static_cast<std::int32_t>(priv.size()));
      operand(t, static_cast<std::int32_t>(priv_at));
      op(t, 18);
    }
    return t;
  };
  const std::size_t top_size = index_of({top_dict(0, 0, 0, 0, 0, 0)}).size();
  std::size_t at = header.size() + names.size() + top_size + string_index.size() + globals.size();
  const std::size_t cs_at = at;
  at += charstrings.size();
  const std::size_t charset_at = at;
  at += s.charset ? s.charset->size() : 0;
  const std::size_t encoding_at = at;
  at += s.encoding ? s.encoding->size() : 0;
  const std::size_t priv_at = at;
  at += priv.size() + locals.size();
  // Font DICTs point at the one Private DICT.
  std::vector<Bytes> font_dicts;
  for (const FontDictRecipe& f : s.font_dicts) {
    Bytes d;
    if (f.has_private) {
      operand(d, static_cast<std::int32_t>(priv.size()));
      operand(d, static_cast<std::int32_t>(priv_at));
      op(d, 18);
    }
    font_dicts.push_back(d);
  }
  const Bytes fdarray = index_of(font_dicts);
  const std::size_t fdarray_at = at;
  at += fdarray.size();
  const std::size_t fdselect_at = at;

  Bytes out = header;
  auto append = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  append(names);
  append(index_of({top_dict(cs_at, charset_at, encoding_at, priv_at, fdarray_at, fdselect_at)}));
  append(string_index);
  append(globals);
  append(charstrings);
  if (s.charset) append(*s.charset);
  if (s.encoding) append(*s.encoding);
  append(priv);
  append(locals);
  if (s.cid) append(fdarray);
  if (s.fdselect) append(*s.fdselect);
  return out;
}

FontBlob open(const Bytes& bytes) { return open_cff_program(FontData::owned(bytes)); }

// A square, for glyphs that only need to be there.
Bytes square(double size = 100) {
  return charstring({0.0, 0.0, "rmoveto", size, "hlineto", size, "vlineto", -size, "hlineto", "endchar"});
}

Bytes charset0(std::initializer_list<std::uint16_t> sids) {
  Bytes out{0};
  for (const std::uint16_t sid : sids) {
    out.push_back(static_cast<std::uint8_t>(sid >> 8));
    out.push_back(static_cast<std::uint8_t>(sid));
  }
  return out;
}

TEST(CffDicts, OperandsOperatorsAndRefusals) {
  // 100 (one byte), -1000 (two), a real 1.5E-2, then 12 7 (FontMatrix);
  // 1 2 then 18 (Private).
  const Bytes dict{239, 254, 124, 30, 0x1A, 0x5C, 0x2F, 12, 7, 140, 141, 18};
  const auto entries = cff::read_dict(dict);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].op, cff::escaped(7));
  EXPECT_EQ((*entries)[0].operands, (std::vector<double>{100, -1000, 0.015}));
  EXPECT_EQ(Bytes((*entries)[0].operand_bytes.begin(), (*entries)[0].operand_bytes.end()), Bytes(dict.begin(), dict.begin() + 7));
  EXPECT_EQ((*entries)[1].op, 18);
  EXPECT_EQ(Bytes((*entries)[1].operand_bytes.begin(), (*entries)[1].operand_bytes.end()), (Bytes{140, 141}));

  const struct {
    const char* what;
    Bytes dict;
  } refused[] = {{"a reserved byte", {255, 0, 0, 0, 0, 18}},
                 {"a number cut off", {28, 1}},
                 {"a real without its end", {30, 0x12}},
                 {"an escape without its operator", {139, 12}},
                 {"49 operands", Bytes(49, 139)}};
  for (const auto& c : refused) EXPECT_FALSE(cff::read_dict(c.dict)) << c.what;
  EXPECT_TRUE(cff::read_dict(Bytes(48, 139)));
}

TEST(CffCharstrings, OutlinesAndAdvancesEqualFreeTypes) {
  // Each glyph exercises some operators; FreeType's CFF driver reads the
  // same bytes.
  CffRecipe recipe;
  recipe.default_width = 500;
  recipe.nominal_width = 600;
  // Local subroutine 0 (biased: -107) draws a line and returns; 1 ends the
  // glyph; 2 calls the global one.
  recipe.local_subrs = {charstring({50.0, 50.0, "rlineto", "return"}), charstring({"endchar"}),
                      charstring({-107.0, "callgsubr", "return"})};
  recipe.global_subrs = {charstring({0.0, 80.0, "rlineto", "return"})};
  recipe.glyphs = {
      charstring({"endchar"}),
      // Width in front of rmoveto; lines of every kind.
      charstring({-100.0, 10.0, 20.0, "rmoveto", 100.0, 0.0, 50.0, 50.0, "rlineto", 30.0, 40.0, -20.0, "hlineto",
                  -15.0, 25.0, "vlineto", "endchar"}),
      // Curves: rrcurveto twice, hhcurveto with a first dy, vvcurveto with
      // a first dx, hvcurveto ending with the last coordinate, vhcurveto.
      charstring({5.0, "hmoveto", 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, "rrcurveto", 7.0,
                  10.0, 20.0, 30.0, 40.0, "hhcurveto", 8.0, 10.0, 20.0, 30.0, 40.0, "vvcurveto", 10.0, 20.0, 30.0,
                  40.0, 50.0, 60.0, 70.0, 80.0, 9.0, "hvcurveto", 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0,
                  "vhcurveto", "endchar"}),
      // rcurveline and rlinecurve.
      charstring({0.0, 0.0, "rmoveto", 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, "rcurveline", 5.0, 6.0, 7.0,
                  8.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, "rlinecurve", "endchar"}),
      // The four flex operators (flex1 both ways).
      charstring({0.0, 0.0, "rmoveto", 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0, 100.0, 110.0, 120.0,
                  50.0, "flex", 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, "hflex", 10.0, 20.0, 30.0, 40.0, 50.0,
                  60.0, 70.0, 80.0, 90.0, "hflex1", 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0, 100.0,
                  110.0, "flex1", 10.0, 200.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0, 100.0, 110.0, "flex1",
                  "endchar"}),
      // Stems with the width in front, a hint mask after implied vstems
      // (its byte must be skipped), a counter mask.
      charstring({20.0, 0.0, 50.0, 100.0, 50.0, "hstemhm", 10.0, 20.0, "hintmask", "mask", 10.0, 10.0, "rmoveto",
                  100.0, "hlineto", "cntrmask", "mask", 100.0, "vlineto", "endchar"}),
      // Local and global subroutines, nested, and an endchar inside one.
      charstring({0.0, 0.0, "rmoveto", -107.0, "callsubr", -105.0, "callsubr", 30.0, 0.0, "rlineto", -106.0,
                  "callsubr"}),
      // Arithmetic and storage feeding the coordinates.
      charstring({0.0, 0.0, "rmoveto", 10.0, 20.0, "add", 3.0, "mul", 2.0, "div", 7.0, "neg", "abs", "sub",
                  0.0, "put", 0.0, "get", 16.0, "sqrt", "rlineto", 1.0, 2.0, 3.0, 3.0, 1.0, "roll", "exch", "drop",
                  "rlineto", 5.0, 6.0, 1.0, "index", "add", "rlineto", 7.0, "dup", "rlineto", 1.0, 2.0, 3.0, 4.0, "ifelse", 9.0,
                  "rlineto", 1.0, 0.0, "and", 1.0, 0.0, "or", "add", 0.0, "not", 40.0, "eq", "add", 50.0,
                  "rlineto", 12.5, 0.25, "rlineto", "endchar"}),
      // Two contours, a zero-length line, and a glyph that stops without
      // endchar.
      charstring({0.0, 0.0, "rmoveto", 100.0, 0.0, "rlineto", 0.0, 0.0, "rlineto", 0.0, 100.0, "rlineto", 200.0,
                  0.0, "rmoveto", 50.0, 50.0, "rlineto", "endchar"}),
      charstring({0.0, 0.0, "rmoveto", 100.0, 10.0, "rlineto"}),
  };
  const Bytes bytes = build(recipe);
  const FontBlob blob = open(bytes);
  ASSERT_TRUE(blob);
  std::vector<std::string> bad;
  EXPECT_EQ(testing::compare_cff_with_freetype(*blob, bytes, bad), recipe.glyphs.size());
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
  EXPECT_EQ(blob->advance(0), 500);
  EXPECT_EQ(blob->advance(1), 500);
  EXPECT_FALSE(blob->outline(1).empty());
}

TEST(CffCharstrings, AccentedGlyphsFromEndchar) {
  // endchar with four operands places the accent (by its StandardEncoding
  // code) over the base; with five the first is the width.
  CffRecipe recipe;
  recipe.nominal_width = 0;
  recipe.charset = charset0({34, 125, 200});  // A, acute, then any
  recipe.glyphs = {charstring({"endchar"}), square(300), charstring({0.0, 400.0, "rmoveto", 50.0, 80.0, "rlineto",
                                                                    -20.0, "hlineto", "endchar"}),
                 charstring({700.0, 120.0, 30.0, 65.0, 194.0, "endchar"})};
  const Bytes bytes = build(recipe);
  const FontBlob blob = open(bytes);
  ASSERT_TRUE(blob);
  std::vector<std::string> bad;
  EXPECT_EQ(testing::compare_cff_with_freetype(*blob, bytes, bad), 4u);
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
  const InterpPath accented = blob->outline(3);
  ASSERT_FALSE(accented.empty());
  EXPECT_EQ(accented.elements.back().verb, PathVerb::Close);
  EXPECT_EQ(blob->advance(3), 700);
}

TEST(CffCharstrings, FaultsKeepWhatWasDrawn) {
  // Deep recursion, a subroutine out of range and an overfull stack stop
  // the charstring; what was drawn before stays.
  CffRecipe recipe;
  recipe.local_subrs = {charstring({-107.0, "callsubr"})};
  Bytes overfull = charstring({0.0, 0.0, "rmoveto", 10.0, 10.0, "rlineto"});
  for (int i = 0; i < 60; ++i) overfull.push_back(139);
  recipe.glyphs = {charstring({"endchar"}),
                 charstring({0.0, 0.0, "rmoveto", 10.0, 10.0, "rlineto", -107.0, "callsubr"}),
                 charstring({0.0, 0.0, "rmoveto", 10.0, 10.0, "rlineto", 500.0, "callsubr", 10.0, 0.0, "rlineto"}),
                 overfull};
  const FontBlob blob = open(build(recipe));
  ASSERT_TRUE(blob);
  for (std::uint32_t g = 1; g <= 3; ++g) {
    const InterpPath path = blob->outline(g);
    ASSERT_EQ(path.size(), 3u) << g;
    EXPECT_EQ(path.elements[1].points[0], (Point{10, 10})) << g;
  }
  EXPECT_TRUE(blob->outline(4).empty());
}

TEST(CffPrograms, OpeningAndRefusals) {
  CffRecipe plain;
  plain.glyphs = {charstring({"endchar"}), square()};
  EXPECT_TRUE(open(build(plain)));

  CffRecipe no_private = plain;
  no_private.has_private = false;
  CffRecipe cid_one_private = plain;
  cid_one_private.cid = true;
  cid_one_private.font_dicts = {{false}, {true}};
  cid_one_private.fdselect = Bytes{0, 0, 1};  // glyph 0 in subfont 0, glyph 1 in subfont 1
  CffRecipe cid_none = cid_one_private;
  cid_none.font_dicts = {{false}, {false}};
  CffRecipe cid_empty = cid_one_private;
  cid_empty.font_dicts = {};
  Bytes version2 = build(plain);
  version2[0] = 2;
  Bytes truncated = build(plain);
  truncated.resize(truncated.size() - 5);

  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
  };
  const Case cases[] = {
      {"name-keyed without a Private DICT", build(no_private), false},
      {"CID-keyed, only the second Font DICT has a Private DICT", build(cid_one_private), true},
      {"CID-keyed, no Font DICT has a Private DICT", build(cid_none), false},
      {"CID-keyed with an empty FDArray", build(cid_empty), false},
      {"another major version", version2, false},
      {"truncated", truncated, false},
      {"not CFF", Bytes{'%', '!', 'P', 'S'}, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.bytes) != nullptr, c.opens) << c.what;

  // The failed subfont keeps its place: glyph 1 (subfont 1) draws, glyph 0
  // (subfont 0) has no outline.
  const FontBlob cid = open(build(cid_one_private));
  ASSERT_TRUE(cid);
  EXPECT_TRUE(cid->cid_keyed());
  EXPECT_TRUE(cid->outline(0).empty());
  EXPECT_FALSE(cid->outline(1).empty());
  EXPECT_EQ(cid->subfont_of(1), 1u);
  for (unsigned code = 0; code < 256; ++code) {
    EXPECT_FALSE(cid->builtin_encoding_glyph(static_cast<std::uint8_t>(code))) << code;
  }
}

TEST(CffPrograms, CharsetsNamesAndCids) {
  CffRecipe recipe;
  recipe.strings = {"alpha.alt"};
  // Glyph 1 "a" (SID 66), 2 "a" again, 3 the font's own string, 4 "b".
  recipe.charset = charset0({66, 66, 391, 67});
  recipe.glyphs = {charstring({"endchar"}), square(10), square(20), square(30), square(40)};
  const FontBlob blob = open(build(recipe));
  ASSERT_TRUE(blob);
  // The program's map keeps the first glyph of a name; the font's table
  // the later one.
  EXPECT_EQ(blob->glyph_by_name("a"), 1u);
  EXPECT_EQ(blob->glyph_by_name("alpha.alt"), 3u);
  EXPECT_EQ(blob->glyph_name(4), "b");
  EXPECT_EQ(blob->glyph_name(0), ".notdef");
  Type1Font font;
  font.variant = Type1Program::Cff;
  font.program = blob;
  fill_type1_glyph_tables(font);
  EXPECT_EQ(type1_program_glyph(font, "a"), 2u);
  EXPECT_EQ(type1_program_glyph(font, "b"), 4u);
  EXPECT_EQ(type1_program_glyph(font, "c"), 0u);
  ASSERT_EQ(font.glyph_names.size(), 5u);
  EXPECT_EQ(font.glyph_names[3], "alpha.alt");

  // Range formats 1 and 2, and CIDs looked up through the charset.
  struct Case {
    Bytes charset;
    std::uint32_t sid;
    std::optional<std::uint32_t> glyph;
  };
  const Case cases[] = {
      {Bytes{1, 0, 100, 1, 0, 200, 5}, 101, 2},  // 100..101 then 200..205
      {Bytes{1, 0, 100, 1, 0, 200, 5}, 202, 5},
      {Bytes{2, 0, 10, 0, 2}, 12, 3},
      {Bytes{2, 0, 10, 0, 2}, 13, std::nullopt},  // past the glyphs
      {Bytes{0, 0, 7, 0, 8}, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    CffRecipe cid;
    cid.cid = true;
    cid.font_dicts = {{true}};
    cid.charset = c.charset;
    cid.glyphs = {charstring({"endchar"}), square(), square(), square(), square(), square()};
    if (c.charset[0] == 2) cid.glyphs.resize(4);
    const FontBlob b = open(build(cid));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->glyph_by_sid(c.sid), c.glyph) << int(c.charset[0]) << " " << c.sid;
    // CIDs are not string ids: a CID-keyed program names no glyph (CID 34
    // is not "A").
    EXPECT_FALSE(b->glyph_name(1)) << int(c.charset[0]);
    EXPECT_FALSE(b->glyph_by_name(".notdef")) << int(c.charset[0]);
  }
}

TEST(CffPrograms, BuiltInEncodings) {
  struct Case {
    const char* what;
    Bytes encoding;
    std::uint8_t code;
    std::optional<std::uint32_t> glyph;
  };
  // Glyphs 1..4 carry SIDs A B C D (34..37).
  const Case cases[] = {
      {"format 0", Bytes{0, 3, 65, 66, 67}, 66, 2},
      {"format 0, absent code", Bytes{0, 3, 65, 66, 67}, 68, std::nullopt},
      {"a supplement wins over the array", Bytes{0x80, 2, 65, 66, 1, 65, 0, 37}, 65, 4},
      {"a supplement without a glyph falls to the array", Bytes{0x80, 2, 65, 66, 1, 65, 0, 99}, 65, 1},
      {"format 1 counts glyphs across ranges", Bytes{1, 2, 10, 1, 20, 0}, 20, 3},
      {"format 1 stops at 255", Bytes{1, 1, 250, 10}, 255, 6},
      {"format 1, a code past the range", Bytes{1, 1, 250, 2}, 253, std::nullopt},
      {"another format", Bytes{2, 1, 65}, 65, std::nullopt},
      {"an array past the data", Bytes{0, 200, 65}, 65, std::nullopt},
  };
  for (const Case& c : cases) {
    CffRecipe recipe;
    recipe.charset = charset0({34, 35, 36, 37});
    recipe.encoding = c.encoding;
    recipe.glyphs = {charstring({"endchar"}), square(), square(), square(), square()};
    const FontBlob blob = open(build(recipe));
    ASSERT_TRUE(blob) << c.what;
    EXPECT_EQ(blob->builtin_encoding_glyph(c.code), c.glyph) << c.what;
  }
  // The Standard encoding (offset 0) through the charset.
  CffRecipe standard;
  standard.charset = charset0({34, 35});
  standard.glyphs = {charstring({"endchar"}), square(), square()};
  const FontBlob blob = open(build(standard));
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->builtin_encoding_glyph('B'), 2u);
  EXPECT_FALSE(blob->builtin_encoding_glyph('C'));

  // The two predefined encodings, code by code, beside FreeType's Adobe
  // charmaps of the same bytes. The charset mixes standard and expert
  // glyphs (dollaroldstyle, onehalf, Asmall, A, B, exclamsmall, space).
  for (const std::int32_t predefined : {0, 1}) {
    CffRecipe recipe;
    recipe.charset = charset0({231, 158, 347, 34, 35, 229, 1});
    recipe.predefined_encoding = predefined;
    recipe.glyphs = {charstring({"endchar"}), square(), square(), square(), square(), square(), square(), square()};
    const Bytes bytes = build(recipe);
    const FontBlob ours = open(bytes);
    ASSERT_TRUE(ours);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    ASSERT_EQ(FT_Select_Charmap(face, predefined == 0 ? FT_ENCODING_ADOBE_STANDARD : FT_ENCODING_ADOBE_EXPERT), 0);
    int mapped = 0;
    for (unsigned code = 0; code < 256; ++code) {
      const FT_UInt theirs = FT_Get_Char_Index(face, code);
      EXPECT_EQ(ours->builtin_encoding_glyph(static_cast<std::uint8_t>(code)).value_or(0), theirs)
          << predefined << " " << code;
      mapped += theirs != 0;
    }
    EXPECT_GE(mapped, predefined == 0 ? 3 : 4) << predefined;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}

TEST(CffPrograms, NamesDescribeCodes) {
  // Names outside the glyph list whose numbers spell their codes; one that
  // spells another code, or a code below 32, settles it as false.
  struct Case {
    std::map<std::uint8_t, std::string> names;
    bool describe;
  };
  const Case cases[] = {
      {{{65, "g65"}, {66, "cid66"}, {67, "A"}}, true},
      {{{65, "g41"}}, true},  // hexadecimal
      {{{65, "g66"}}, false},
      {{{5, "g5"}}, false},
      {{{65, "uni0041"}, {70, "Gx"}}, true},
  };
  for (const Case& c : cases) {
    Type1Font font;
    font.variant = Type1Program::Cff;
    for (const auto& [code, name] : c.names) font.encoding.differences[code] = name;
    EXPECT_EQ(type1_names_describe_codes(font), c.describe) << c.names.begin()->second;
    EXPECT_EQ(type1_names_describe_codes(font), c.describe);  // kept
  }
}

TEST(CffPrograms, BuiltInAndSystemFontsEqualFreeTypes) {
  // Every glyph of a TeX Gyre face and of the system's Symbol and
  // ZapfDingbats programs.
  const std::filesystem::path faces[] = {
      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
      "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
      "/usr/share/fonts/opentype/urw-base35/D050000L.otf",
  };
  for (const auto& path : faces) {
    TOLVANESK_REQUIRE(std::filesystem::exists(path), path.string());
    const auto bytes = base_testing::read_file_bytes(path);
    const FontBlob sfnt = open_opentype_program(FontData::owned(bytes), 0);
    ASSERT_TRUE(sfnt && sfnt->cff_table()) << path;
    std::vector<std::string> bad;
    // FreeType reads the bare table, so its advances are the charstrings'
    // (an OpenType font's would be hmtx's).
    const ProgramBlob& table = *sfnt->cff_table();
    const std::uint32_t compared = testing::compare_cff_with_freetype(table, table.data().bytes(), bad);
    EXPECT_GE(compared, 190u) << path;
    EXPECT_TRUE(bad.empty()) << path << ": " << bad.size() << " differences, first " << (bad.empty() ? "" : bad.front());
  }
}

}  // namespace
}  // namespace tovrin::interpret
