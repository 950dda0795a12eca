#include "tovrin-interpret/glyph_names.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tovrin::interpret {
namespace {

// Tests the variant's alternatives by pointer, so a value that holds neither a character nor a
// string falls through to the marker instead of throwing.
std::u32string text_of(const GlyphText& t) {
  if (const char32_t* c = std::get_if<char32_t>(&t)) return std::u32string(1, *c);
  if (const std::u32string* s = std::get_if<std::u32string>(&t)) return *s;
  return U"<none>";
}

// The count-and-character constructor keeps U+0000 as a string of length one, which the
// controlNULL row relies on to tell a found NUL from a miss.
std::u32string strict(std::string_view name) {
  const auto c = phf_lookup_glyph_name(name);
  return c ? std::u32string(1, *c) : U"<none>";
}

// Reads only the numeric spellings: "A" is a miss here although the strict lookup finds it, while
// the lowercase digits of "uni00e9" and the short "uni004" are accepted.
std::u32string loose(std::string_view name) {
  const auto c = glyph_name_unicode_loose(name);
  return c ? std::u32string(1, *c) : U"<none>";
}

TEST(GlyphNames, Rules) {
  struct Case {
    std::string_view name;
    std::u32string strict_form;
    std::u32string loose_form;
    std::u32string text;
  };
  // The rows mark where the three lookups part. "uni00410042" is two groups of four digits, 0041
  // and 0042, so only the text form can return it, as "AB". "lamedholamdagesh" stands for three
  // characters, of which the strict lookup returns the first. "uniD800" names a surrogate and
  // fails everywhere. A suffix after a dot is dropped and underscores join parts, so "f_i.liga"
  // gives "fi".
  const Case cases[] = {
      {"A", U"A", U"<none>", U"A"},
      {"lamedholamdagesh", U"\u05DC", U"<none>", U"\u05DC\u05B9\u05BC"},
      {"uni0041", U"A", U"A", U"A"},
      {"u0041", U"A", U"A", U"A"},
      {"u1F600", U"\U0001F600", U"\U0001F600", U"\U0001F600"},
      {"u01F600", U"\U0001F600", U"\U0001F600", U"\U0001F600"},
      {"uni00e9", U"<none>", U"\u00E9", U"<none>"},
      {"uniD800", U"<none>", U"<none>", U"<none>"},
      {"uni00410042", U"<none>", U"<none>", U"AB"},
      {"uni004", U"<none>", U"\u0004", U"<none>"},
      {"f_i.liga", U"<none>", U"<none>", U"fi"},
      {"f_f_i", U"<none>", U"<none>", U"ffi"},
      {"T_h.swash", U"<none>", U"<none>", U"Th"},
      {"a.sc", U"<none>", U"<none>", U"a"},
      {".notdef", U"<none>", U"<none>", U"<none>"},
      {"zzz_qqq", U"<none>", U"<none>", U"<none>"},
      {"controlNULL", std::u32string(1, U'\0'), U"<none>", std::u32string(1, U'\0')},
      {"intercal", U"\u1D40", U"<none>", U"\u1D40"},
      {"uni+0041", U"<none>", U"A", U"<none>"},
      {"uni", U"<none>", U"<none>", U"<none>"},
      {"u", U"u", U"<none>", U"u"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strict(c.name), c.strict_form) << c.name;
    EXPECT_EQ(loose(c.name), c.loose_form) << c.name;
    EXPECT_EQ(text_of(glyph_name_to_unicode(c.name)), c.text) << c.name;
  }
}

TEST(GlyphNames, Encodings) {
  struct Case {
    BaseEncoding kind;
    std::uint8_t code;
    std::string_view name;  // empty for none
  };
  // Code 39 is quotesingle in WinAnsi but quoteright in Standard. WinAnsi 129 expects "bullet"
  // while 31 expects no name, so a gap in the upper range is filled and a control code is not.
  // BuiltIn names code 0 only as ".notdef" and leaves 65 without a name.
  const Case cases[] = {
      {BaseEncoding::Standard, 0, ".notdef"},     {BaseEncoding::BuiltIn, 0, ".notdef"},
      {BaseEncoding::BuiltIn, 65, ""},            {BaseEncoding::WinAnsi, 128, "Euro"},
      {BaseEncoding::WinAnsi, 129, "bullet"},     {BaseEncoding::WinAnsi, 31, ""},
      {BaseEncoding::WinAnsi, 160, "nbspace"},    {BaseEncoding::WinAnsi, 173, "sfthyphen"},
      {BaseEncoding::WinAnsi, 39, "quotesingle"}, {BaseEncoding::MacRoman, 173, "notequal"},
      {BaseEncoding::MacRoman, 219, "currency"},  {BaseEncoding::MacRoman, 202, "nbspace"},
      {BaseEncoding::Standard, 39, "quoteright"}, {BaseEncoding::Standard, 0xAE, "fi"},
      {BaseEncoding::MacExpert, 0x61, "Asmall"},  {BaseEncoding::MacExpert, 0x21, "exclamsmall"},
  };
  for (const Case& c : cases) {
    const auto got = glyph_name_of_code(c.kind, c.code);
    // A missing name becomes the empty string, so one comparison serves both kinds of row. The
    // code is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(got.value_or(""), c.name) << int(c.kind) << " " << int(c.code);
  }
  // This table has Euro at 219, where the MacRoman row above expects currency; the two must not be
  // merged.
  EXPECT_EQ(builtin_encoding_lookup_b(219).value_or(""), "Euro");
  EXPECT_FALSE(builtin_encoding_lookup_a(0));
  int counts[4] = {};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end. Code 0 is left to the separate checks above.
  for (int code = 1; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    counts[0] += standard_encoding_name(c).has_value();
    counts[1] += builtin_encoding_lookup_a(c).has_value();
    counts[2] += mac_expert_encoding_name(c).has_value();
    // Every built-in name is a glyph-list name.
    for (const auto name : {standard_encoding_name(c), builtin_encoding_lookup_a(c), builtin_encoding_lookup_c(c)}) {
      if (name) {
        EXPECT_TRUE(phf_lookup_glyph_name(*name)) << *name;
      }
    }
  }
  // Exact totals catch an entry that was dropped or added, which the loop alone would miss because
  // it passes over codes without a name.
  EXPECT_EQ(counts[0], 149);
  EXPECT_EQ(counts[1], 208);
  EXPECT_EQ(counts[2], 165);
  EXPECT_EQ(mac_glyph_name(0).value_or(""), ".notdef");
  EXPECT_EQ(mac_glyph_name(172).value_or(""), "nonbreakingspace");
  // Index 257 is the last entry and 258 the first one past the end, which must give no value.
  EXPECT_EQ(mac_glyph_name(257).value_or(""), "dcroat");
  EXPECT_FALSE(mac_glyph_name(258));
  EXPECT_EQ(cff_standard_string(0).value_or(""), ".notdef");
  EXPECT_EQ(cff_standard_string(390).value_or(""), "Semibold");
  // U+00A0 has more than one glyph name (mac_glyph_name gives "nonbreakingspace" above), so this
  // fixes which of them the reverse lookup picks.
  EXPECT_EQ(glyph_name_for_unicode(U'\u00A0').value_or(""), "nbspace");
  EXPECT_EQ(glyph_name_for_unicode(U'A').value_or(""), "A");
}

TEST(GlyphNames, NumericNames) {
  struct Case {
    std::string_view name;
    std::uint8_t code;
    bool spells;
  };
  // The number may match the code in decimal or in hex: "g65" matches 65 directly, and "G41"
  // matches because 0x41 is 65. "g41" with code 66 fails since neither 41 nor 65 equals 66. "g3"
  // and "c127" match their codes but still give nothing, as both are control characters.
  const Case cases[] = {{"g65", 65, true},      {"G41", 65, true},   {"g3", 3, false},     {"c127", 127, false},
                        {"a1.alt", 1, false},   {"a65.alt", 65, true}, {"glyph65", 65, false}, {"cid65", 65, true},
                        {"cid41", 65, true},    {"g41", 66, false}};
  for (const Case& c : cases) EXPECT_EQ(parse_glyph_name_unicode(c.name, c.code).has_value(), c.spells) << c.name;
  const NumericCandidates g = numeric_name_candidates("g65");
  // The decimal reading comes first and the hex one second, so "g65" gives 65 and then 0x65, which
  // is 101. A wrong count has to end the test before the values are read.
  ASSERT_EQ(g.count, 2);
  EXPECT_EQ(g.values[0], 65u);
  EXPECT_EQ(g.values[1], 0x65u);
  EXPECT_EQ(numeric_name_candidates("glyph12").count, 0);
}


// Lines of "NAME HEX HEX..." from a Python one-liner.
std::vector<std::pair<std::string, std::u32string>> python_lines(const std::string& script) {
  const auto result = base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(script), 60,
                                                base_testing::ErrorOutput::discarded);
  std::vector<std::pair<std::string, std::u32string>> out;
  if (result.status != 0) return out;
  std::istringstream in(result.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, hex;
    words >> key;
    // One key can carry several code points: "x 5DC 5B9" yields a string of two characters. Keys
    // must not contain spaces, as the first word is taken as the whole key.
    std::u32string value;
    while (words >> hex) value.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    out.emplace_back(key, value);
  }
  return out;
}

// fontTools' copy of the Adobe Glyph List, and Python's codecs, as oracles.
TEST(GlyphNames, AgreesWithFontToolsAndCodecs) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools.agl'", 30).status == 0,
                    "python3-fonttools");
  // Some list values are single integers and others sequences; the script wraps the single ones so
  // that both print as a name followed by hex numbers.
  const auto agl = python_lines(
      "import fontTools.agl as a\n"
      "for n, v in a.LEGACY_AGL2UV.items(): print(n, *('%X' % c for c in (v if isinstance(v, (list, tuple)) else [v])))");
  ASSERT_EQ(agl.size(), 4281u);
  for (const auto& [name, value] : agl) EXPECT_EQ(glyph_list_text(name).value_or("<none>"), utf8_of(value)) << name;

  const auto codecs = python_lines(
      "for e in ('cp1252', 'mac_roman'):\n"
      "  for c in range(32, 256):\n"
      "    try: print('%s:%d' % (e, c), '%X' % ord(bytes([c]).decode(e)))\n"
      "    except UnicodeDecodeError: pass");
  // Two encodings of 224 codes make 448 lines, less the five bytes that cp1252 leaves undefined,
  // which gives 443.
  ASSERT_GT(codecs.size(), 440u);
  for (const auto& [key, value] : codecs) {
    const bool win = key.starts_with("cp1252");
    // For "cp1252:65" the text after the colon is "65", which is the byte to look up.
    const auto code = static_cast<std::uint8_t>(std::stoi(key.substr(key.find(':') + 1)));
    if (code == 127) continue;  // DEL: no glyph name in either encoding
    const auto name = win ? builtin_encoding_lookup_c(code) : glyph_name_of_code(BaseEncoding::MacRoman, code);
    ASSERT_TRUE(name) << key;
    // Known differences: the encoding keeps the older character at 219, and
    // the glyph list's Omega is the ohm sign, U+2126.
    if (!win && code == 219) {
      // Python decodes this byte as the euro sign, so comparing the values would fail here.
      EXPECT_EQ(*name, "currency");
      continue;
    }
    if (!win && code == 189) {
      // Python gives the Greek capital letter, U+03A9, for the same byte.
      EXPECT_EQ(strict(*name), U"\u2126");
      continue;
    }
    EXPECT_EQ(strict(*name), value) << key << " " << *name;
  }
}

}  // namespace
}  // namespace tovrin::interpret
