// Small helpers other operations lean on: redaction marks from the places
// to redact, the names of the personal-data patterns, the loca and 32-bit
// readers of the fallback-font check, and the contour filter of the glyph
// repairs.
#include "funcoes/escaneado/auxiliares.hpp"
#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/padroes/busca.hpp"
#include "funcoes/tarjar.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace annot = varnosta::annot;

// The reference points into the action handed in, so that action must outlive it. An action
// holding anything other than AddComment makes std::get throw, which fails the test.
const annot::CommentRecord& mark_of(const varnosta::engine::EditAction& a) {
  return std::get<varnosta::engine::AddComment>(a.value).comment;
}

// No hits give no actions. Otherwise there is one action per hit, in the order of the hits, and
// two hits on the same page are not merged.
TEST(RedactionMarkActions, OneMarkPerHitWithItsOwnCopies) {
  EXPECT_TRUE(redaction_mark_actions({}, redaction_mark_style()).empty());

  const annot::Quad q1{1, 2, 3, 4, 5, 6, 7, 8}, q2{10, 20, 30, 40, 50, 60, 70, 80}, q3{0, 9, 0, 9, 0, 9, 0, 9};
  // Both hits are on page 4, one with three areas and one with none. A mark takes all the areas of
  // its hit, so the first has three quads.
  std::vector<RedactionHit> hits{{4, {q1, q2, q3}}, {4, {}}};
  annot::CommentRecord style = redaction_mark_style();
  style.fill = annot::Colour{0.2, 0.3, 0.4};
  const auto actions = redaction_mark_actions(hits, style);
  // The hits and the style are changed only after the actions are made. If an action still looked
  // into them, the first mark would show the 99 or a fourth quad, and both would have the white
  // fill, so the checks below prove that the values were copied.
  hits[0].areas[1][0] = 99;
  hits[0].areas.push_back(q1);
  style.fill = annot::Colour{1, 1, 1};

  ASSERT_EQ(actions.size(), 2u);
  const annot::CommentRecord& first = mark_of(actions[0]);
  EXPECT_EQ(first.quads, (std::vector<annot::Quad>{q1, q2, q3}));
  // A hit without areas still gives a mark, with an empty list of quads, so the count of actions
  // stays equal to the count of hits.
  EXPECT_TRUE(mark_of(actions[1]).quads.empty());
  for (const auto& a : actions) {
    const annot::CommentRecord& m = mark_of(a);
    EXPECT_EQ(m.kind, annot::CommentKind::Redact);
    EXPECT_EQ(m.page, 4u);
    EXPECT_EQ(m.author, "Tolvanesk");
    EXPECT_TRUE(m.contents.empty());
    EXPECT_TRUE(m.overlay_text.empty());
    EXPECT_EQ(m.overlay_style, (annot::OverlayTextStyle{0, {1, 0, 0}, 1, 0, false}));
    EXPECT_EQ(m.fill, (annot::Colour{0.2, 0.3, 0.4}));
  }
}

// Space around a name is dropped before it is compared, but case counts. One bad element refuses
// the whole list, even when good names stand beside it.
TEST(SearchPatternNames, TrimmedExactNamesAndTheFirstBadElement) {
  struct Case {
    const char* options;
    std::vector<PatternKind> patterns;
    const char* error;  // null: read
  };
  // The message quotes the element as JSON text and untrimmed. " CPF\t" keeps its space and its
  // escaped tab, and an object is written out whole. With "Email" and "nada" both unknown, only
  // the first is named.
  const Case cases[] = {
      {R"({"padroes":[" email "]})", {PatternKind::Email}, nullptr},
      {R"({"padroes":[]})", {}, nullptr},
      {R"({"padroes":["cpf","cnpj","email","telefone","rg","cep"]})",
       {PatternKind::Cpf, PatternKind::Cnpj, PatternKind::Email, PatternKind::Telefone, PatternKind::Rg,
        PatternKind::Cep},
       nullptr},
      {R"({"padroes":[5]})", {}, "padroes: 5 não existe"},
      {R"({"padroes":[" CPF\t"]})", {}, "padroes: \" CPF\\t\" não existe"},
      {R"({"padroes":["cpf",null,"rg"]})", {}, "padroes: null não existe"},
      {R"({"padroes":[{"a":[1,true]},"x"]})", {}, R"(padroes: {"a":[1,true]} não existe)"},
      {R"({"padroes":["Email","nada"]})", {}, "padroes: \"Email\" não existe"},
  };
  for (const Case& c : cases) {
    const auto got = search_options(nlohmann::json::parse(c.options));
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.options;
      EXPECT_EQ(got->patterns, c.patterns) << c.options;
    } else {
      ASSERT_FALSE(got) << c.options;
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// A table for n glyphs needs n + 1 offsets. Bytes beyond those are ignored, and a table too short
// for them gives no offsets at all, not a partial list.
TEST(LocaOffsets, BothFormsAndCutTables) {
  using Offsets = std::optional<std::vector<std::uint64_t>>;
  const std::vector<std::uint8_t> short_table{0xFF, 0xFF, 0x00, 0x02, 0x00, 0x03};
  const std::vector<std::uint8_t> long_table{0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x10};
  struct Case {
    std::vector<std::uint8_t> table;
    bool long_form;
    std::uint64_t glyphs;
    Offsets want;
  };
  // Short entries are 16-bit big-endian and count in twos: 0xFFFF is 65535 and gives 131070, then
  // 2 and 3 give 4 and 6. Long entries are 32-bit and taken as they are: 0x00010203 is 66051. Two
  // glyphs in the short form need 6 bytes, so 5 fail, and an empty table fails even for 0 glyphs.
  const Case cases[] = {
      {short_table, false, 0, Offsets{{131070}}},
      {long_table, true, 0, Offsets{{66051}}},
      {short_table, false, 2, Offsets{{131070, 4, 6}}},
      {{0xFF, 0xFF, 0x00, 0x02, 0x00}, false, 2, std::nullopt},
      {long_table, true, 1, Offsets{{66051, 16}}},
      {{0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00}, true, 1, std::nullopt},
      {{}, false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_loca_offsets(c.table, c.long_form, c.glyphs), c.want) << c.table.size() << " " << c.glyphs;
  }
}

TEST(BigEndianU32, WholeFieldsOnly) {
  const std::vector<std::uint8_t> b{0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03};
  EXPECT_EQ(read_u32_be(b, 4), std::optional<std::uint32_t>(66051));
  EXPECT_EQ(read_u32_be(b, 0), std::optional<std::uint32_t>(0));
  // In these 8 bytes, position 5 leaves only three to read, 8 is the end and 9 lies past it. A
  // position out of range must give nothing and never read outside the buffer.
  for (const std::size_t p : {5u, 8u, 9u}) EXPECT_EQ(read_u32_be(b, p), std::nullopt) << p;
}

TEST(LargeContours, ShareOfTheLargestAndTheShorterList) {
  const auto contour = [](double x) { return GlyphContour{{x, 0, true}, {x + 1, 1, false}}; };
  const std::vector<GlyphContour> contours{contour(1), contour(2), contour(3), contour(4)};
  // Against a largest measure of 100, 15 is kept and 14.99 is dropped, so the limit itself passes.
  // NaN passes no such comparison, so its contour goes too.
  const std::vector<double> measures{100, 14.99, 15, std::nan("")};
  EXPECT_EQ(keep_large_contours(contours, measures, 100), (std::vector<GlyphContour>{contour(1), contour(3)}));
  // With one measure for four contours, only the first pair is looked at. Contours without a
  // measure are dropped, not kept.
  EXPECT_EQ(keep_large_contours(contours, std::span(measures).first(1), 100), std::vector<GlyphContour>{contour(1)});
  EXPECT_TRUE(keep_large_contours({}, measures, 100).empty());
}

TEST(GlyphTops, FirstRecordOfEachCharacterWithoutZerosAndNaN) {
  TracedTable table;
  const auto glyph = [](char32_t c, double top) {
    TracedGlyph g;
    g.code = static_cast<std::uint32_t>(c);
    g.top = top;
    return g;
  };
  // The text "abcaxé" gives 500 for both its a's, since the later record with 900 is not used. The
  // b (zero), the c (NaN) and the x (no record) add nothing, so the result can be shorter than the
  // text and its places don't line up with the characters.
  table.glyphs = {glyph(U'a', 500), glyph(U'b', 0), glyph(U'c', std::nan("")), glyph(U'a', 900), glyph(U'\u00e9', 710)};
  EXPECT_EQ(char_values_from_table(U"abcaxé", table), (std::vector<double>{500, 500, 710}));
  EXPECT_TRUE(char_values_from_table(U"", table).empty());
}


// A font whose map holds only the symbol area: each character reaches it
// through its one code; glyph 0 draws nothing; no map, nothing drawn.
TEST(DrawableCharacters, MapThenSymbolAreaThenCode) {
  // A simple font whose codes 0x20 to 0x7E are ASCII.
  const varnosta::fonts::PdfFont font = varnosta::fonts::default_helvetica_font();
  // A is reached as 0xF041, which is 0xF000 plus its code 0x41. B has an entry there too, but for
  // glyph 0. C is found under plain 0x43, and D under neither form.
  const std::map<std::uint32_t, std::uint32_t> symbol{{0xF041, 5}, {0xF042, 0}, {0x43, 7}};
  // The lookup captures the map by reference and the struct holds a pointer to the font, so both
  // must live as long as f is used.
  const FontWithCharacterMap f{&font, [&](std::uint32_t cp) -> std::optional<std::uint32_t> {
                                 const auto it = symbol.find(cp);
                                 return it == symbol.end() ? std::nullopt : std::optional(it->second);
                               }};
  EXPECT_EQ(single_code_of_char(font, U'A'), 0x41u);
  EXPECT_TRUE(font_can_draw_char(f, U'A'));   // 0xF041
  EXPECT_FALSE(font_can_draw_char(f, U'B'));  // glyph 0
  EXPECT_TRUE(font_can_draw_char(f, U'C'));   // the code itself
  EXPECT_FALSE(font_can_draw_char(f, U'D'));
  EXPECT_FALSE(font_can_draw_char(FontWithCharacterMap{&font, {}}, U'A'));
  // The walk over chained ranges yields the drawable ones, then ends for good.
  ChainedCharRanges r{{std::pair{U'A', U'D'}, std::nullopt, std::pair{U'C', U'C'}}};
  // The first range gives A and C, as B and D cannot be drawn. The empty slot is passed over, and
  // the last range gives C again: repeats are not removed.
  EXPECT_EQ(next_drawable_char(r, f), U'A');
  EXPECT_EQ(next_drawable_char(r, f), U'C');
  EXPECT_EQ(next_drawable_char(r, f), U'C');
  EXPECT_EQ(next_drawable_char(r, f), std::nullopt);
  EXPECT_EQ(next_drawable_char(r, f), std::nullopt);
  // Surrogates are stepped over; an empty range is skipped.
  ChainedCharRanges s{{std::pair{char32_t{0xD7FE}, char32_t{0xE001}}, std::pair{U'b', U'a'}}};
  std::u32string walked;
  while (const auto c = s.step()) walked.push_back(*c);
  // The first range crosses the surrogates 0xD800 to 0xDFFF, so 0xE000 comes straight after
  // 0xD7FF. The second starts after its end and adds nothing.
  EXPECT_EQ(walked, (std::u32string{0xD7FE, 0xD7FF, 0xE000, 0xE001}));
  // Glyph names: letters themselves, digits by name, nothing else.
  const std::unordered_set<std::string> names{"seven", "A", "b"};
  ChainedCharRanges digits_and_letters{{std::pair{U'0', U'9'}, std::pair{U'A', U'Z'}, std::pair{U'a', U'z'}}};
  std::u32string named;
  while (const auto c = next_named_char(digits_and_letters, names)) named.push_back(*c);
  // The order comes from the ranges, not from the unordered set of names.
  EXPECT_EQ(named, U"7Ab");
  EXPECT_FALSE(char_name_in_set({"eacute"}, U'é'));
  // A summary covers what it lists and what the font encodes.
  FontSummary summary{{U'é'}, nullptr};
  // With a null font only the listed characters count. Once the font is set, y is covered through
  // its encoding, while ŋ is neither listed nor encoded.
  EXPECT_TRUE(font_covers_char(summary, U'é'));
  EXPECT_FALSE(font_covers_char(summary, U'y'));
  summary.font = &font;
  EXPECT_TRUE(font_covers_char(summary, U'y'));
  EXPECT_FALSE(font_covers_char(summary, U'ŋ'));
}

TEST(ItemsAndDrawings, BoxesWithinTheirTolerances) {
  // A box 1 off in one number finds nothing; those walked past are released.
  std::vector<std::optional<TextBlockDrawing>> drawings{TextBlockDrawing{"a", 3, {0, 0, 10, 10}}, std::nullopt,
                                                        TextBlockDrawing{"b", 3, {0.5, 0, 10, 10.9}},
                                                        TextBlockDrawing{"c", 3, {0, 0, 10, 10}}};
  std::size_t consumed = 0;
  // The first drawing is exactly 1 off in its left edge and is refused, while the third differs by
  // 0.5 and 0.4 and matches. The search moves the position to one past the match, so the fourth
  // drawing stays for a later call.
  const auto found = find_matching_drawing(drawings, consumed, 3, {1, 0, 10, 10.5});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "b");
  EXPECT_EQ(consumed, 3u);
  EXPECT_FALSE(drawings[0]);
  EXPECT_TRUE(drawings[3]);
  std::size_t again = 3;
  // This failed search releases the last drawing as well, which is why the exact box on the next
  // line finds nothing.
  EXPECT_FALSE(find_matching_drawing(drawings, again, 3, {1, 0, 10, 10}));
  EXPECT_FALSE(find_matching_drawing(drawings, again, 3, {0, 0, 10, 10}));

  const std::vector<TextBlockItem> items{{{0, 0, 1, 1}, 1}, {{0, 0, 1, 1}, 3}, {{0, 0, 1, 1}, 2}, {{0, 0, 1, 1}, 1}};
  const std::vector<std::size_t> excluded{3};
  const std::vector<std::uint8_t> flags{1, 1, 0, 1};
  // Item 3 would pass like item 0 but is excluded by index. Item 1 differs from item 0 only in its
  // 3, and item 2 has its flag at 0.
  EXPECT_EQ(collect_candidate_indexes(items, excluded, flags, 0, items.size()), std::vector<std::size_t>{0});

  // A drawing holding the box within 2 across and 1 up and down.
  const ItemBox p{10, 10, 50, 20};
  const TextBlockItem q{{0, 5, 0, 0}, 1};
  for (const auto& [x0, holds] : {std::pair{12.0, true}, std::pair{12.01, false}}) {
    const std::vector<TextBlockItem> clip{{{x0, 9, 48, 21}, 3}};
    EXPECT_EQ(covers_box_within_tolerance(clip, 0, p, q), holds) << x0;
  }
  // Both boxes hold p, yet neither counts: the first starts at 4, before the 5 of q, and the
  // second carries 1 where the accepted drawing carries 3.
  const std::vector<TextBlockItem> low{{{10, 4, 50, 21}, 3}}, paragraph{{{10, 9, 50, 21}, 1}};
  EXPECT_FALSE(covers_box_within_tolerance(low, 0, p, q));
  EXPECT_FALSE(covers_box_within_tolerance(paragraph, 0, p, q));
}

TEST(ContourPicks, RoundedBoxesAndTheFirstThatPasses) {
  const GlyphContour two{{0.5, 1.49, true}, {2.4, 3.5, true}};
  // Halves round up here: 0.5 becomes 1 and 3.5 becomes 4, while 1.49 and 2.4 go down.
  EXPECT_EQ(points_bounding_box(two), (ItemBox{1, 1, 2, 4}));
  EXPECT_FALSE(points_bounding_box(GlyphContour{}));
  // A NaN coordinate must show in the box. Were it skipped, the lower edge would be 3 and look
  // like a real measure.
  EXPECT_TRUE(std::isnan((*points_bounding_box(GlyphContour{{1, std::nan(""), true}, {2, 3, true}}))[1]));
  // A base, an accent over it and a cedilla under it, on a reference height of 500.
  const GlyphContour base{{0, 0, true}, {400, 0, true}, {400, 480, true}};
  const GlyphContour accent{{100, 560, true}, {300, 700, true}, {200, 600, true}};
  const GlyphContour cedilla{{150, -200, true}, {250, 20, true}, {200, -50, true}};
  const std::vector<GlyphContour> glyph{base, accent, cedilla};
  // The base starts at 0 and fails, and the accent starts at 560. For the next check the tops are
  // 480, 700 and 20, so only the cedilla passes.
  EXPECT_EQ(first_contour_matching(glyph, 500, 0), accent);      // bottom at least 400
  EXPECT_EQ(first_contour_matching(glyph, 500, 1), cedilla);     // top at most 30
  EXPECT_EQ(first_contour_not_matching(glyph, 500, 0), base);
  // The accent comes first but its bottom is at 560, so the search goes on to the base. With the
  // accent alone there is no result, not a nearest one.
  EXPECT_EQ(first_contour_below(std::vector<GlyphContour>{accent, base}, 500), base);  // bottom under 450
  EXPECT_FALSE(first_contour_below(std::vector<GlyphContour>{accent}, 500));
}

}  // namespace
