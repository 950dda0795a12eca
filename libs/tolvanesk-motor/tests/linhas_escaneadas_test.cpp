/*
 * Checks text clean-up, ink measuring, font reading and font naming on small inputs whose answers
 * can be worked out by hand. The pixel tests climb in steps: box clamping and histogram sums
 * first, then the choice of the densest rows, then line_ink_band on a drawn picture that needs a
 * dense band to be found. The font tests feed JSON beside a byte package and page lines with
 * made-up names. The tests share no state, so they can run in any order, and they touch no files.
 */
#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/metricas.hpp"
#include "funcoes/escaneado/texto.hpp"
#include "funcoes/texto/registros.hpp"
#include "funcoes/utilidades.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

using namespace tolvanesk::motor;

// A tie is not enough: "ABCdef" has three of each and fails, while "ABc1" with two against one
// passes. Digits alone pass, but empty text and bare punctuation do not.
TEST(ScannedText, MostlyCapitals) {
  const std::pair<std::string_view, bool> cases[] = {
      {"ABC123", true}, {"Abc", false},  {"A1", true},         {"", false},
      {"- . ,", false}, {"ÉCOLE", true}, {"ABc1", true}, {"Ab1", false},        {"São Paulo", false},
      {"1234", true},   {"ABCdef", false}, {"ǅ", false},  // titlecase counts on neither side
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(mostly_capitals(text), want) << text;
}

TEST(ScannedText, SpaceCountsAndFirstWord) {
  EXPECT_EQ(count_non_space_chars("a \tb"), 2u);
  // U+FEFF counts as white space here and U+0085 does not. The next line also shows that
  // characters are counted, not bytes, since U+0085 takes two bytes in UTF-8 and the sum is still
  // 2.
  EXPECT_EQ(count_non_space_chars("a\uFEFF"), 1u);
  EXPECT_EQ(count_non_space_chars("a\u0085"), 2u);
  EXPECT_EQ(first_word("  Hello  world "), "Hello");
  EXPECT_EQ(first_word("um"), "um");
  EXPECT_EQ(first_word("a\uFEFFb"), "a");
  EXPECT_EQ(first_word(" \u3000 "), "");
  EXPECT_EQ(trim_end_white_space("x \uFEFF"), "x");
  EXPECT_EQ(trim_end_white_space("x\u0085"), "x\u0085");
  EXPECT_EQ(trim_end_white_space(" x"), " x");
}

// Spacing depends on the neighbours. A comma between digits stays closed ("1,5"), but after a
// letter it opens ("item,5"). A stop opens only in the "fim.Novo" shape: one letter before it, or
// all capitals after it, leaves the text alone.
TEST(ScannedText, LineCleanUp) {
  // A hyphen with a space on either side becomes a spaced en dash, and one inside a word stays.
  // Without spaces, "ABC-DE X" is split but "AB-DE X", "ABC-DE" and "ABC-DEZ X" are not: the
  // capitals before need more than two letters, and DE must be a whole word with more text after
  // it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\u00A0 ", ""},
      {"a,b", "a, b"},
      {"1,5", "1,5"},
      {"a, b", "a, b"},
      {"x;y:z", "x; y: z"},
      {"Total:R$10,50", "Total: R$ 10,50"},
      {"US$5 e €7 e R$x", "US$ 5 e € 7 e R$x"},
      {"AR$5", "AR$ 5"},
      {"fim.Novo", "fim. Novo"},
      {"a.Bc", "a.Bc"},
      {"fim.NOVO", "fim.NOVO"},
      {"nomeCPF", "nome CPF"},
      {"iPhone", "iPhone"},
      {"item,5", "item, 5"},
      {"art(1", "art (1"},
      {"A·B", "A · B"},
      {"A ·B", "A · B"},
      {"A· B", "A · B"},
      {"A · B", "A · B"},
      {"A·  B", "A· B"},
      {"bem-vindo", "bem-vindo"},
      {"norte -sul", "norte – sul"},
      {"norte- sul", "norte – sul"},
      {"norte - sul", "norte – sul"},
      {"norte \u2010 sul", "norte – sul"},
      {"ABC-DE X", "ABC – DE X"},
      {"RUA XAVIER-DOS ANJOS", "RUA XAVIER – DOS ANJOS"},
      {"AB-DE X", "AB-DE X"},
      {"ABC-DE", "ABC-DE"},
      {"ABC-DEZ X", "ABC-DEZ X"},
      {"a\t b", "a b"},
      {"a\tb", "a\tb"},
      {"  palavra-  ", "palavra-"},
      {"linha que termina em hífen-", "linha que termina em hífen-"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalise_line_text(in), want) << in;
}

TEST(ScannedText, LongRunsCleanInOnePass) {
  // Capitals without a dash, and lowercase letters with stops between them:
  // each pass looks at every character a bounded number of times.
  const std::string caps(200000, 'A');
  // Restarting the search at every capital would cost about 200000² / 2 = 2 × 10^10 looks.
  EXPECT_EQ(normalise_line_text(caps), caps);
  std::string stops;
  for (int i = 0; i < 20000; ++i) stops += "abc.";
  // Each stop is followed by a lowercase letter, so no space is put in and all 80000 characters
  // come back as they were.
  EXPECT_EQ(normalise_line_text(stops), stops);
}

TEST(InkBand, PixelBoxesAndSteps) {
  // The box is given as corner and size and comes back as two corners. Vertically, 1.5 rounds down
  // to 1 and 1.5 + 2 = 3.5 rounds up to 4; horizontally, -3.2 to 6.9 is cut to 0 to 5.
  EXPECT_EQ(clamp_box_to_pixels(5, 5, -3.2, 1.5, 10.1, 2), (PixelBox{0, 1, 5, 4}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clamp_box_to_pixels(5, 5, nan, nan, nan, nan), (PixelBox{0, 0, 0, 0}));
  EXPECT_EQ(ink_threshold_step(1000, 800), 1u);
  EXPECT_EQ(ink_threshold_step(2000, 800), 2u);
  Histogram h{};
  h[3] = 2;
  h[9] = 5;
  EXPECT_EQ(histogram_range_sum(h, 0, 255), 7u);
  // Both ends of the range are included, so slot 9 counts. A reversed range sums to 0.
  EXPECT_EQ(histogram_range_sum(h, 4, 9), 5u);
  EXPECT_EQ(histogram_range_sum(h, 9, 4), 0u);
}

TEST(InkBand, DenseRowBands) {
  using Band = std::optional<std::pair<std::size_t, std::size_t>>;
  const std::vector<std::uint64_t> apart = {10, 10, 0, 10, 10};
  // A gap of one row keeps two bands of two rows apart, and the first wins the tie. In the next
  // case the same gap lies between bands of four rows and is bridged.
  EXPECT_EQ(densest_row_band(apart), (Band{{0, 1}}));
  const std::vector<std::uint64_t> merge = {10, 10, 10, 10, 0, 10, 10, 10, 10};
  EXPECT_EQ(densest_row_band(merge), (Band{{0, 8}}));
  // A sparse row (under 0.4 of the fullest) splits; the taller band wins.
  const std::vector<std::uint64_t> tall = {10, 3, 10, 10, 10, 10, 10};
  EXPECT_EQ(densest_row_band(tall), (Band{{0, 6}}));
  const std::vector<std::uint64_t> split = {10, 3, 3, 3, 10, 10, 10};
  EXPECT_EQ(densest_row_band(split), (Band{{4, 6}}));
  // Merging makes a band taller, which lets an earlier pair merge too.
  const std::vector<std::uint64_t> chain = {9, 0, 9, 9, 0, 9, 9, 9, 9};
  // Rows 2-3 and 5-8 join first. Only then is the lower band, now seven rows, tall enough to take
  // in row 0 across its gap.
  EXPECT_EQ(densest_row_band(chain), (Band{{0, 8}}));
  EXPECT_EQ(densest_row_band(std::vector<std::uint64_t>{0, 0}), Band{});
}

TEST(InkBand, LineOfStrokes) {
  // 60 × 24 paper with ink: two-pixel stems every 6 columns from x = 6 on
  // rows 8 to 15 (the x-height band), two ascenders reaching row 3 and one
  // descender down to row 19.
  const std::uint64_t w = 60, h = 24;
  // Four bytes a pixel, all 250; the ink helper darkens the first three and leaves the fourth.
  std::vector<std::uint8_t> px(w * h * 4, 250);
  const auto ink = [&](std::uint64_t x, std::uint64_t y) {
    std::uint8_t* p = &px[4 * (x + y * w)];
    p[0] = 20, p[1] = 30, p[2] = 90;
  };
  for (std::uint64_t x = 6; x < 54; x += 6) {
    for (std::uint64_t y = 8; y < 16; ++y) ink(x, y), ink(x + 1, y);
  }
  for (std::uint64_t y = 3; y < 8; ++y) ink(6, y), ink(7, y), ink(30, y), ink(31, y);
  for (std::uint64_t y = 16; y < 20; ++y) ink(48, y), ink(49, y);
  const AreaImage img{px, w, h};
  const auto band = line_ink_band(img, 0, 0, 60, 24);
  ASSERT_TRUE(band);
  EXPECT_EQ(band->x_left, 6);
  EXPECT_EQ(band->x_right, 50);
  // Rows 8 to 15 hold 8 stems × 2 = 16 ink pixels each. The ascender rows hold 4 and the descender
  // rows 2, both under 0.4 × 16 = 6.4, so they fall outside the band. Right and bottom are one
  // past the last ink.
  EXPECT_EQ(band->top, 8);
  EXPECT_EQ(band->bottom, 16);
  EXPECT_EQ(band->stroke, 2);
  // The same through a box that starts inside the image and runs off it.
  const auto off = line_ink_band(img, 2.5, 1.2, 100, 100);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->top, 8);
  EXPECT_EQ(off->x_left, 6);
  // One row, or paper only, has no band.
  EXPECT_FALSE(line_ink_band(img, 0, 10, 60, 1));
  EXPECT_FALSE(line_ink_band(img, 0, 21, 60, 3));
}

TEST(ScannedFonts, Entries) {
  const std::vector<std::uint8_t> package = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Each entry tests one rule. "longa" asks for 10 bytes of 9, "sem" lacks its descendente and one
  // chave is a number, so all are dropped. The offset in "grande" plus 2 would wrap round to 1, so
  // a plain sum could not catch it.
  const auto fontes = nlohmann::json::parse(R"([
    {"chave":"a","dados":[2,3],"avancos":[["ab",10],["",20],["a",30],[5,1],["b"]],
     "esquerdas":[["x",1],["xy",2],["",7]],"ascendente":0.9,"descendente":-2},
    {"chave":"longa","dados":[0,10],"ascendente":1,"descendente":0},
    {"chave":"sem","dados":[0,1],"ascendente":1},
    {"chave":5,"dados":[0,1],"ascendente":1,"descendente":0},
    {"chave":"nula","dados":[0,0],"ascendente":1,"descendente":0,"base":null},
    {"chave":"grande","dados":[18446744073709551615,2],"ascendente":1,"descendente":0},
    "texto",
    {"chave":"ultima","dados":[8,1,"x"],"ascendente":1.5,"descendente":-0.5,"base":{"y":3}}
  ])");
  const auto fonts = read_scanned_fonts(fontes, package);
  ASSERT_EQ(fonts.size(), 3u);
  const ScannedFontMetrics& a = fonts[0];
  EXPECT_EQ(a.chave, "a");
  EXPECT_EQ(a.bytes, (std::vector<std::uint8_t>{3, 4, 5}));
  EXPECT_EQ(a.avancos.pairs, (std::vector<std::pair<char32_t, double>>{{U'a', 10}, {U'a', 30}}));
  EXPECT_EQ(a.avancos.map.size(), 1u);
  EXPECT_EQ(a.avancos.map.at(U'a'), 30);
  // The mean is taken over the pairs, (10 + 30) / 2, though the map keeps just the last value for
  // a repeated character.
  EXPECT_EQ(a.avancos.mean, 20);
  EXPECT_EQ(a.esquerdas.size(), 1u);
  EXPECT_EQ(a.esquerdas.at(U'x'), 2);
  EXPECT_EQ(a.ascendente, 0.9);
  EXPECT_EQ(a.descendente, -2);
  EXPECT_FALSE(a.base);
  EXPECT_EQ(fonts[1].chave, "nula");
  ASSERT_TRUE(fonts[1].base);
  EXPECT_TRUE(fonts[1].base->is_null());
  EXPECT_TRUE(fonts[1].avancos.pairs.empty());
  EXPECT_EQ(fonts[1].avancos.mean, 0);
  EXPECT_EQ(fonts[2].bytes, (std::vector<std::uint8_t>{9}));
  EXPECT_EQ((*fonts[2].base)["y"], 3);
  EXPECT_TRUE(read_scanned_fonts(nlohmann::json::object(), package).empty());
}

TEST(BlockFontKeys, SubsetTagsAndRange) {
  const auto lines_named = [](std::vector<std::string> names) {
    std::vector<PageLine> out(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) out[i].font_base_name = names[i];
    return out;
  };
  // Only six capitals before the plus are cut off as a subset tag; five letters or lowercase ones
  // stay in the key.
  const auto lines = lines_named({"ABCDEF+Arial-Bold", "ABCDE+Arial", "abcdef+Arial", "ABCDEF+Arial", "GHIJKL+Arial", ""});
  std::set<std::string> keys;
  // There are six lines, so 6 is the first index past the end; it and 99 are skipped.
  const std::vector<std::uint64_t> members = {0, 1, 2, 6, 99};
  collect_block_font_keys(members, lines, keys);
  EXPECT_EQ(keys, (std::set<std::string>{"arialbold", "abcdearial", "abcdefarial"}));
  std::set<std::string> twins;
  const std::vector<std::uint64_t> pair = {3, 4, 5};
  collect_block_font_keys(pair, lines, twins);
  EXPECT_EQ(twins, (std::set<std::string>{"arial", ""}));
  // Keys are added to the set passed in, so an empty block leaves the earlier two in place.
  collect_block_font_keys({}, lines, twins);
  EXPECT_EQ(twins.size(), 2u);
}

}  // namespace
