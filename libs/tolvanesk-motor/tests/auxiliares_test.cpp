// Small helpers other operations lean on: redaction marks from the places
// to redact, the names of the personal-data patterns, the loca and 32-bit
// readers of the fallback-font check, and the contour filter of the glyph
// repairs.
#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/padroes/busca.hpp"
#include "funcoes/tarjar.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace annot = varnosta::annot;

const annot::CommentRecord& mark_of(const varnosta::engine::EditAction& a) {
  return std::get<varnosta::engine::AddComment>(a.value).comment;
}

TEST(RedactionMarkActions, OneMarkPerHitWithItsOwnCopies) {
  EXPECT_TRUE(redaction_mark_actions({}, redaction_mark_style()).empty());

  const annot::Quad q1{1, 2, 3, 4, 5, 6, 7, 8}, q2{10, 20, 30, 40, 50, 60, 70, 80}, q3{0, 9, 0, 9, 0, 9, 0, 9};
  std::vector<RedactionHit> hits{{4, {q1, q2, q3}}, {4, {}}};
  annot::CommentRecord style = redaction_mark_style();
  style.fill = annot::Colour{0.2, 0.3, 0.4};
  const auto actions = redaction_mark_actions(hits, style);
  hits[0].areas[1][0] = 99;
  hits[0].areas.push_back(q1);
  style.fill = annot::Colour{1, 1, 1};

  ASSERT_EQ(actions.size(), 2u);
  const annot::CommentRecord& first = mark_of(actions[0]);
  EXPECT_EQ(first.quads, (std::vector<annot::Quad>{q1, q2, q3}));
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

TEST(SearchPatternNames, TrimmedExactNamesAndTheFirstBadElement) {
  struct Case {
    const char* options;
    std::vector<PatternKind> patterns;
    const char* error;  // null: read
  };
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
  for (const std::size_t p : {5u, 8u, 9u}) EXPECT_EQ(read_u32_be(b, p), std::nullopt) << p;
}

TEST(LargeContours, ShareOfTheLargestAndTheShorterList) {
  const auto contour = [](double x) { return GlyphContour{{x, 0, true}, {x + 1, 1, false}}; };
  const std::vector<GlyphContour> contours{contour(1), contour(2), contour(3), contour(4)};
  const std::vector<double> measures{100, 14.99, 15, std::nan("")};
  EXPECT_EQ(keep_large_contours(contours, measures, 100), (std::vector<GlyphContour>{contour(1), contour(3)}));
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
  table.glyphs = {glyph(U'a', 500), glyph(U'b', 0), glyph(U'c', std::nan("")), glyph(U'a', 900), glyph(U'\u00e9', 710)};
  EXPECT_EQ(char_values_from_table(U"abcaxé", table), (std::vector<double>{500, 500, 710}));
  EXPECT_TRUE(char_values_from_table(U"", table).empty());
}

}  // namespace
