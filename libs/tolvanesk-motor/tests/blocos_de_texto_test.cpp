/*
 * Checks how page lines grouped into blocks become JSON descriptions, and how a JSON edit request
 * is resolved against those blocks. A block refers to its lines by index, so every call needs the
 * block together with the list of lines it was built from. Alignment runs in two stages: line
 * extents are gathered from all the blocks first, then each block's row boxes are judged against
 * the ends of the others. Edit requests start from the same lines and blocks, and yield a target
 * block, clamped values and the old font for each piece of new text. The small builders at the top
 * supply the inputs, and no state passes from one test to another.
 */
#include "funcoes/texto/blocos.hpp"
#include "funcoes/texto/descricao.hpp"
#include "funcoes/texto/editar.hpp"
#include "funcoes/utilidades.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

using namespace tolvanesk::motor;

// A page line with its box, baseline, font and style.
PageLine line(Box box, std::string font = "Helvetica", double size = 10, std::string text = "x") {
  // Fields not set below keep their defaults, so a test that depends on style flags, leading or
  // scale sets them itself.
  PageLine l;
  l.page_box = box;
  // A box is left, bottom, right, top with y growing upwards, so a bottom of 700 puts the baseline
  // at 702.
  l.start_y = box[1] + 2;
  l.font_base_name = std::move(font);
  l.font_size = size;
  l.text = std::move(text);
  return l;
}

// A block with one row per line, the lines given by index.
TextBlock block_of_rows(std::vector<std::uint64_t> members) {
  // Indices are not checked against any list, which lets tests build blocks whose lines do not
  // exist. The text and line_spans stay empty unless a test fills them.
  TextBlock b;
  b.lines = members;
  for (const std::uint64_t m : members) b.rows.push_back({m});
  b.font_base_name = "Helvetica";
  b.font_size = 10;
  return b;
}

// Takes only left and right edges and stacks the rows downwards, each 10 high and 12 below the one
// before: the first spans 690 to 700, the second 678 to 688.
std::vector<Box> rows_at(std::initializer_list<std::pair<double, double>> edges) {
  std::vector<Box> out;
  double top = 700;
  for (const auto& [l, r] : edges) {
    out.push_back(Box{l, top - 10, r, top});
    top -= 12;
  }
  return out;
}

TEST(TextBlockAlignment, RowGeometry) {
  const OtherLineEnds none;
  // Another block with full lines from 72 to 300.
  const std::vector<LineExtent> column = {{5, 72, 300}, {5, 72, 300.5}};
  // These extents belong to block 5, while the cases ask as block 0, so they count as another
  // block's lines.
  const OtherLineEnds beside(column);
  struct Case {
    const char* name;
    std::vector<Box> rows;
    const OtherLineEnds* ends;
    std::uint64_t hard;
    std::string_view want;
  };
  // Two rows alone prove little, so they are justified only when another block's full lines end
  // where the first row does: 300 agrees with the column, 250 does not. With three rows or more
  // their own edges decide. The centred rows all have their middle at 150, and the right-aligned
  // ones end within half a unit of 300.
  const Case cases[] = {
      {"one row", rows_at({{72, 300}}), &none, 0, "esquerda"},
      {"two rows, same left, nothing beside", rows_at({{72, 300}, {72, 150}}), &none, 0, "esquerda"},
      {"two rows ending where the column's full lines end", rows_at({{72, 300}, {72, 150}}), &beside, 0,
       "justificado"},
      {"two rows, the first not reaching the column's end", rows_at({{72, 250}, {72, 150}}), &beside, 0,
       "esquerda"},
      {"indented first row, short last row", rows_at({{90, 300}, {72, 300.4}, {72, 299.8}, {72, 120}}), &none, 0,
       "justificado"},
      {"ragged right", rows_at({{72, 300}, {72, 250}, {72, 280}, {72, 120}}), &none, 0, "esquerda"},
      {"centred", rows_at({{100, 200}, {120, 180}, {90, 210}}), &none, 0, "centro"},
      {"right aligned", rows_at({{100, 300}, {150, 300.5}, {60, 299.5}}), &none, 0, "direita"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paragraph_alignment(c.rows, *c.ends, 0, c.hard), c.want) << c.name;
  }
}

TEST(TextBlockAlignment, CommonRightEdgeCountsHardBreaks) {
  // Six rows: three end at 300, two end early at hard breaks, the last is
  // short. Without the hard breaks three of five is still three fifths.
  const auto rows = rows_at({{72, 300}, {72, 200}, {72, 300.2}, {72, 180}, {72, 299.9}, {72, 100}});
  // The last row stays out of the count, since the last line of a justified paragraph may end
  // anywhere. That leaves five rows here, not six.
  EXPECT_TRUE(right_edges_justified(rows, 2));
  EXPECT_TRUE(right_edges_justified(rows, 0));
  // Two rows at the common edge are not enough.
  EXPECT_FALSE(right_edges_justified(rows_at({{72, 300}, {72, 200}, {72, 300.2}, {72, 180}, {72, 100}}), 5));
  // A row that starts neither at the margin nor at the indent.
  EXPECT_FALSE(right_edges_justified(rows_at({{72, 300}, {80, 300}, {90, 300}, {72, 300}, {72, 100}}), 0));
}

// The look-up of other blocks' line ends answers as the plain walk over
// every pair of every other block does.
TEST(TextBlockAlignment, LineEndLookupAgreesWithTheWalk) {
  // A fixed seed makes a failing case come back on the next run. The distribution's mapping is
  // left to the standard library, so the values may differ between platforms.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coarse(0, 12);
  std::vector<LineExtent> extents;
  for (std::uint64_t b = 0; b < 60; ++b) {
    // Gives 0 to 3 rows, so some blocks can add no extents at all.
    const int rows = coarse(random) % 4;
    const double left = 70 + coarse(random) * 0.5;
    for (int r = 0; r < rows; ++r) extents.push_back({b, left, 290 + coarse(random) * 0.75});
  }
  // No comparison with NaN is true, so this extent can match nothing, yet it still counts as a
  // pair of block 60. It would also upset a look-up that sorts by a plain less-than.
  extents.push_back({60, std::nan(""), 295});
  const OtherLineEnds ends(extents);
  // Goes one past the last block with extents: for 61 nothing is left out of the walk.
  for (std::uint64_t b = 0; b <= 61; ++b) {
    for (int q = 0; q < 40; ++q) {
      const double left = 69 + coarse(random) * 0.4;
      const double right = 289 + coarse(random) * 0.8;
      bool want = false, others = false;
      for (const LineExtent& e : extents) {
        // A block's own lines must not count, or its first row would always confirm itself.
        if (e.block == b) continue;
        others = true;
        // Both edges must lie strictly within 1.5; a difference of exactly 1.5 is no match.
        if (std::abs(e.left - left) < 1.5 && std::abs(e.right - right) < 1.5) want = true;
      }
      EXPECT_EQ(ends.matches(b, left, right), want) << b << " " << left << " " << right;
      EXPECT_EQ(ends.others_have_pairs(b), others) << b;
    }
  }
}

TEST(TextBlockLineExtents, RowsButTheLast) {
  std::vector<PageLine> lines = {line({72, 700, 300, 710}), line({70, 688, 290, 698}), line({75, 676, 200, 686}),
                                 line({72, 600, 300, 610})};
  TextBlock three = block_of_rows({0, 1, 2});
  TextBlock one = block_of_rows({3});
  TextBlock lost = block_of_rows({9, 10});
  TextBlock ocr = block_of_rows({0, 1});
  ocr.all_invisible = true;
  const std::vector<TextBlock> blocks = {lost, three, ocr, one, three};
  // The first number is the block's place in the list. Both extents of a block carry its smallest
  // left edge, 70, and the last row, ending at 200, is dropped. The block of lost indices, the
  // invisible one and the single row add nothing, but they still take up places 0, 2 and 3.
  EXPECT_EQ(block_line_extents(blocks, lines),
            (std::vector<LineExtent>{{1, 70, 300}, {1, 70, 290}, {4, 70, 300}, {4, 70, 290}}));
}

TEST(TextBlockDescription, SpacingBaseColourAndRows) {
  std::vector<PageLine> lines = {line({72, 700, 300, 712}), line({72, 700.05, 300, 712}),
                                 line({72, 688, 200, 700})};
  // The baselines are 0.05 and 12.05 apart. The spacing expected below is 12.05, so two rows on
  // almost the same baseline must not pull it down.
  lines[0].start_y = 12.0;
  lines[1].start_y = 12.05;
  lines[2].start_y = 24.1;
  TextBlock b = block_of_rows({0, 1, 2});
  b.rows.push_back({42});  // a row of lost indices gives no box and no baseline
  b.page_box = {72, 688, 300, 712};
  // Components are clamped before conversion: 1.2 becomes ff, -0.3 becomes 00, and 0.5 gives
  // 127.5, rounded up to 80 in hexadecimal.
  b.fill_colour = {1.2, -0.3, 0.5};
  b.font_base_name = "ABCDEF+Helvetica";
  const PageBox page{0, 0, 612, 792};
  const Json d = describe_text_block(b, lines, page, OtherLineEnds(), 0);
  EXPECT_EQ(d.size(), 17u);
  EXPECT_EQ(d["entrelinha"], 12.05);
  EXPECT_EQ(d["base"], 700.0);  // 712 − 12
  EXPECT_EQ(d["cor"], "#ff0080");
  EXPECT_EQ(d["fonte"], "Helvetica");
  // Output boxes measure y from the top of the page: 792 − 712 = 80 and 792 − 688 = 104.
  EXPECT_EQ(d["caixa"], Json::parse("[72, 80, 300, 104]"));
  EXPECT_EQ(d["linhas"].size(), 3u);
  EXPECT_EQ(d["linhas"][2], Json::parse("[72, 92, 200, 104]"));

  // One row: the leading times its scale, else 1.2 times the size.
  TextBlock single = block_of_rows({2});
  lines[2].style.leading = 10;
  lines[2].scale = 1.5;
  EXPECT_EQ(describe_text_block(single, lines, page, OtherLineEnds(), 0)["entrelinha"], 15);
  // The scale is still 1.5 here but does not apply to the fallback: 1.2 times the size 10 gives
  // 12, not 18.
  lines[2].style.leading = 0;
  EXPECT_EQ(describe_text_block(single, lines, page, OtherLineEnds(), 0)["entrelinha"], 12);
  EXPECT_EQ(describe_text_block(single, lines, page, OtherLineEnds(), 0)["alinhamento"], "esquerda");
}

TEST(TextBlockDescription, RunsAndMainStyle) {
  // Two lines of the same font whose sizes differ by 0.005 make one run; by
  // 0.02, two. The main style is the one drawing most characters, the
  // earlier run winning a tie.
  struct Case {
    double second_size;
    std::string second_font;
    std::size_t runs;
    std::string main;
  };
  // Both lines draw seven characters, so the third case is a tie between two fonts that Helvetica
  // wins by coming first.
  const Case cases[] = {{10.005, "Helvetica", 1, "Helvetica"},
                        {10.02, "Helvetica", 2, "Helvetica"},
                        {10, "Times", 2, "Helvetica"}};
  for (const Case& c : cases) {
    std::vector<PageLine> lines = {line({72, 700, 300, 710}, "Helvetica", 10, "abc def"),
                                   line({72, 688, 300, 698}, c.second_font, c.second_size, "ghi jkl")};
    TextBlock b = block_of_rows({0, 1});
    b.text = "abc def\nghi jkl";
    b.reflowed_text = "abc def ghi jkl";
    // Each span is a start, an end and a line index. The first covers the line break too, and
    // since the break in text and the space in reflowed_text are one byte each, the same offsets
    // fit both strings.
    b.line_spans = {{0, 8, 0}, {8, 15, 1}};
    const Json d = describe_text_block(b, lines, PageBox{0, 0, 612, 792}, OtherLineEnds(), 0);
    ASSERT_EQ(d["trechos"].size(), c.runs) << c.second_size << c.second_font;
    std::string joined;
    for (const Json& run : d["trechos"]) joined += run["texto"].get<std::string>();
    // Joined together, the runs must give back the reflowed text, with the space between the lines
    // neither lost nor doubled.
    EXPECT_EQ(joined, "abc def ghi jkl");
    EXPECT_EQ(d["principal"]["fonte"], c.main);
    // Fonts are listed by name and not by size, so the 10.02 case has two runs but one font.
    EXPECT_EQ(d["fontes"].size(), c.second_font == "Helvetica" ? 1u : 2u);
  }
}

TEST(TextBlockEntries, KeysAndDrawnBlocks) {
  std::vector<PageLine> lines = {line({72, 700, 300, 710}, "Type3Face"), line({72, 600, 300, 610})};
  const std::vector<TextBlock> blocks = {block_of_rows({0}), block_of_rows({1}), block_of_rows({7})};
  // The font set holds lower-case keys, so "Type3Face" on the line has to be normalised before it
  // can be found.
  const Json entries = text_block_entries(blocks, lines, PageBox{0, 0, 612, 792}, {"type3face"});
  // A block whose lines are all lost still gets an entry, which keeps indice equal to the block's
  // position in the list.
  ASSERT_EQ(entries.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : entries[0].items()) keys.push_back(k);
  // The keys are compared in the order the object yields them, which is alphabetical, so a new key
  // belongs at its sorted place in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"alinhamento", "base", "caixa", "cor", "desenhada", "entrelinha",
                                            "fonte", "fontes", "giro", "indice", "invisivel", "italico", "linhas",
                                            "negrito", "principal", "recurso", "tamanho", "texto",
                                            "textoDoEditor", "trechos"}));
  EXPECT_EQ(entries[0]["desenhada"], true);
  EXPECT_EQ(entries[1]["desenhada"], false);
  EXPECT_EQ(entries[2]["desenhada"], false);  // only lost members
  EXPECT_EQ(entries[2]["indice"], 2);
  EXPECT_TRUE(entries[1]["recurso"].is_null());
}

TEST(MotorText, WhiteSpaceAndSmallHelpers) {
  // Trimming has its own idea of white space: the byte order mark goes, while U+0085, next, stays.
  // Some literals here are split after a hex escape because a following a or b would be read as
  // part of it.
  EXPECT_EQ(str_trim_motor("\xEF\xBB\xBF"), "");
  EXPECT_EQ(str_trim_motor("\xC2\x85"), "\xC2\x85");
  EXPECT_EQ(str_trim_motor(" \t a b\xE3\x80\x80"), "a b");
  EXPECT_EQ(first_char("  x"), U'x');
  EXPECT_EQ(first_char("   "), U'\0');
  // Characters beyond U+FFFF take two UTF-16 units, so the letter and the emoji count 1 + 2.
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(collapse_whitespace("  uma\t\n duas\xC2\xA0 tres  "), "uma duas tres");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
  // ASCII white space is tab to carriage return and the space alone; other
  // control bytes and ill-formed bytes stay as they are.
  EXPECT_EQ(collapse_whitespace("\x0b"
                                "a\x1c\x0c\xC2\x85"
                                "b\xFF \xE3\x80\x80"),
            "a\x1c b\xFF");
  EXPECT_EQ(digits_to_hash_mask("pág. 12 de 345x6"), "pág. # de #x#");
  // A run of ASCII digits becomes one #, but adds nothing right after a # already there: "#12"
  // gives "#", and "1#2" gives "##" rather than three. Digits of other scripts stay as they are.
  for (const auto& [text, mask] : {std::pair{"Página 12 de 130", "Página # de #"}, std::pair{"3/4", "#/#"},
                                   std::pair{"R$ 1.234,56", "R$ #.#,#"}, std::pair{"#12", "#"},
                                   std::pair{"1#2", "##"}, std::pair{"\u0661\u0662", "\u0661\u0662"}}) {
    EXPECT_EQ(digits_to_hash_mask(text), mask) << text;
  }
  // The key drops a six-letter subset tag, the case, hyphens and spaces. Five letters before the
  // plus are no tag, so in the next check they stay in the key.
  EXPECT_EQ(block_font_key("ABCDEF+Times-Bold"), block_font_key("times bold"));
  EXPECT_EQ(block_font_key("ABCDE+Arial"), "abcdearial");
  EXPECT_EQ(block_font_key("-+-"), "");
  EXPECT_EQ(round_half_away(2.345, 2), 2.35);
  EXPECT_EQ(round_half_away(-2.5, 0), -3);
}

TEST(TextEdit, NewTextAndSimilarity) {
  // Both CR LF and a lone CR become one line feed, and the ligature characters are spelled out in
  // letters.
  EXPECT_EQ(normalise_new_text("a\r\nb\rc\n\xEF\xAC\x81m \xEF\xAC\x84 \xEF\xAC\x86"), "a\nb\nc\nfim ffl st");
  struct Case {
    const char* block;
    const char* fresh;
    double want;
  };
  // The score is the number of the block's words found in the new text, over the larger word
  // count. Order is ignored and repeats count: "x x y" finds 3 of 3, "x w" finds 1 of 3. A side
  // without words gives 0.
  const Case cases[] = {{"x y z", "z y x", 1.0},  {"x x y", "x y z", 1.0}, {"x w", "x y z", 1.0 / 3},
                        {"", "x", 0},             {"x", " \n ", 0},        {"um dois", "um  dois", 1.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(block_text_similarity(c.block, c.fresh), c.want) << c.block;
  EXPECT_EQ(style_key("ABCDEF+Helvetica", true, false), "helvetica|n1i0");
}

TEST(TextEdit, RequestFromOptions) {
  std::vector<PageLine> lines = {line({72, 700, 300, 710}), line({72, 600, 300, 610}, "Courier")};
  std::vector<TextBlock> blocks = {block_of_rows({0}), block_of_rows({1})};
  blocks[0].reflowed_text = blocks[0].text = "primeiro  bloco";
  blocks[1].reflowed_text = blocks[1].text = "segundo bloco";
  blocks[1].italic = true;
  const auto request = [&](std::string_view options) {
    return text_edit_request(Json::parse(options), blocks, lines, 0, {"courier"});
  };
  // An index out of range with a matching original finds its block; one in
  // range whose text changed finds the other.
  EXPECT_EQ(request(R"({"bloco":7,"original":"segundo\nbloco","texto":"x"})")->block_index, 1u);
  EXPECT_EQ(request(R"({"bloco":0,"original":"segundo bloco","texto":"x"})")->block_index, 1u);
  // White space is evened out on both sides before comparing, so the outer spaces and the block's
  // double space do not matter.
  EXPECT_EQ(request(R"({"bloco":0,"original":" primeiro bloco ","texto":"x"})")->block_index, 0u);
  // Values below the minimum are raised: size 0 to 1, width 1 to 4. The offset is capped at 20000
  // and its y changes sign, because requests count y downwards and the page upwards. The string
  // "n" still turns push on.
  const auto r = request(R"({"bloco":1,"texto":"x","tamanho":0,"largura":1,"deslocamento":[1e9,5],)"
                         R"("alinhamento":" centro ","fonte":{"padrao":"times-roman","negrito":true},"empurrar":"n"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->payload.font_size, 1);
  EXPECT_EQ(r->payload.width, 4);
  EXPECT_EQ(r->payload.offset, (std::pair{20000.0, -5.0}));
  EXPECT_EQ(r->payload.alignment, 1);
  // get_if gives null when the variant holds another kind of font choice, so the pointer is
  // checked before use.
  const auto* standard = std::get_if<StandardFont>(&r->font_choice);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->family, 1);
  EXPECT_TRUE(standard->bold);
  EXPECT_TRUE(standard->italic);  // the block's own
  EXPECT_TRUE(r->push);
  EXPECT_TRUE(r->type3_font);
  // An offset that is zero, empty or not made of numbers means no move and leaves the field unset,
  // with no error.
  for (std::string_view none : {R"([0,0])", R"([])", R"(["a",null])", R"("10")"}) {
    const auto o = request(std::string(R"({"bloco":0,"texto":"x","deslocamento":)") + std::string(none) + "}");
    EXPECT_FALSE(o->payload.offset) << none;
  }
  // A number written as a string is refused even when it reads as one, and the message quotes it
  // under its key.
  EXPECT_EQ(request(R"({"bloco":0,"texto":"x","largura":"9"})").error().message, "largura: \"9\" não é um número");
}

// The new text's pieces take the fonts of the old lines they came from, and
// a completion font is picked by the old font it names.
TEST(TextEdit, SegmentsNameTheOldFonts) {
  std::vector<PageLine> lines = {line({72, 700, 300, 710}, "ABCDEF+Helvetica-Bold"), line({72, 688, 300, 698}, "Times-Italic")};
  lines[0].flags.bold = true;
  lines[1].flags.italic = true;
  std::vector<TextBlock> blocks = {block_of_rows({0, 1})};
  blocks[0].text = "Olá mundo\nsegunda";
  blocks[0].reflowed_text = "Olá mundo segunda";
  // Offsets count bytes: "á" takes two, so the first line with its break ends at 11.
  blocks[0].line_spans = {{0, 11, 0}, {11, 18, 1}};
  const auto r = text_edit_request(
      Json::parse(R"({"bloco":0,"texto":"Olá mundo\nsegunda linha","completar":[)"
                  R"({"dados":"QUJD"},{"dados":"QUJD","para":"XYZABC+Times-Italic"},{"dados":"QUJD","para":"Helvetica-Bold"}]})"),
      blocks, lines, 0, {});
  ASSERT_TRUE(r) << r.error().message;
  // The added " linha" takes the font of the line it extends, stretching the second piece from 18
  // to 24.
  EXPECT_EQ(r->segments, (std::vector<TextSegment>{{0, 11, "helveticabold|n1i0"}, {11, 24, "timesitalic|n0i1"}}));
  // Byte 2 lies in the bold Helvetica piece, which the third completion font names; byte 20 lies
  // in the Times piece, named by the second once its subset tag is dropped.
  EXPECT_EQ(select_completion_font(*r, 2), 2u);
  EXPECT_EQ(select_completion_font(*r, 20), 1u);
  EXPECT_EQ(select_completion_font(*r, 24), 0u);  // past the text: the first
  // A piece whose line is past the page's list has no key.
  const varnosta::edit::StyleSource past[] = {{0, 3, 0}, {3, 5, 9}};
  EXPECT_EQ(run_font_keys(past, lines), (std::vector<TextSegment>{{0, 3, "helveticabold|n1i0"}, {3, 5, ""}}));
}

// Fifty thousand two-row blocks sharing one left margin: each block looks
// up the others' line ends without walking all of them.
TEST(HeavyTextBlockAlignment, ManyTwoRowBlocks) {
  std::vector<PageLine> lines;
  std::vector<TextBlock> blocks;
  for (std::uint64_t b = 0; b < 50000; ++b) {
    const double top = 780 - static_cast<double>(b % 60) * 12;
    // First rows end at one of seven right edges, 3 apart. That is wider than the 1.5 tolerance,
    // so a block is confirmed only by blocks sharing its own edge.
    lines.push_back(line({72, top - 10, 300 + static_cast<double>(b % 7) * 3, top}));
    lines.push_back(line({72, top - 22, 150, top - 12}));
    blocks.push_back(block_of_rows({2 * b, 2 * b + 1}));
  }
  const auto start = std::chrono::steady_clock::now();
  // The extents are gathered once for all blocks. With one extent per block, a full walk for each
  // would mean about 2.5 billion comparisons.
  const OtherLineEnds ends(block_line_extents(blocks, lines));
  std::size_t justified = 0;
  for (std::uint64_t b = 0; b < blocks.size(); ++b) {
    justified += paragraph_alignment(block_row_boxes(blocks[b], lines), ends, b, 0) == "justificado";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(justified, blocks.size());
  // The time covers gathering the extents and aligning the blocks, not building the input. The
  // limit is loose, to catch a quadratic walk and not a slow machine.
  EXPECT_LT(seconds, 10.0);
  // The whole listing of a few thousand of them stays correct.
  const Json entries = text_block_entries(std::span(blocks).first(2000), lines, PageBox{0, 0, 612, 792}, {});
  // Only the first 2000 blocks are passed, so the last of them finds its matching line ends among
  // those alone.
  EXPECT_EQ(entries[1999]["alinhamento"], "justificado");
}

}  // namespace
