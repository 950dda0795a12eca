#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/area.hpp"
#include "funcoes/escaneado/familias.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Json = nlohmann::json;

// An RGBA canvas of one paper colour on which rectangles of ink are painted.
struct Canvas {
  std::uint64_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::uint64_t width, std::uint64_t height, std::array<std::uint8_t, 3> paper = {250, 250, 250})
      : w(width), h(height), px(width * height * 4) {
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = paper[0], px[i + 1] = paper[1], px[i + 2] = paper[2], px[i + 3] = 255;
  }
  void fill(std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1, std::array<std::uint8_t, 3> c) {
    for (std::uint64_t y = y0; y < y1 && y < h; ++y) {
      for (std::uint64_t x = x0; x < x1 && x < w; ++x) {
        std::uint8_t* p = &px[4 * (x + y * w)];
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
      }
    }
  }
  // Stems `stroke` wide every `pitch` pixels from x0 to x1 on rows y0 to y1.
  void stems(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1, std::uint64_t stroke,
             std::uint64_t pitch, std::array<std::uint8_t, 3> c = {20, 20, 20}) {
    for (std::uint64_t x = x0; x + stroke <= x1; x += pitch) fill(x, y0, x + stroke, y1, c);
  }
  AreaImage image() const { return AreaImage{px, w, h}; }
};

TEST(BoxColours, PaperInkAndContrast) {
  const Canvas white(100, 30, {255, 255, 255});
  const BoxColours blank = box_colours(white.image(), 0, 0, 100, 30);
  EXPECT_EQ(blank.paper_r, 255);
  EXPECT_EQ(blank.ink_r + blank.ink_g + blank.ink_b + blank.ink_share, 0);
  const BoxColours outside = box_colours(white.image(), 200, 0, 10, 10);
  EXPECT_EQ(outside.paper_r + outside.ink_r + outside.ink_share, 0);
  // Ink #1a2a6c with an anti-aliased rim of lighter dark pixels: the darkest
  // 30 % of the dark ones give the ink.
  Canvas text(100, 30, {251, 246, 228});
  text.stems(10, 90, 5, 25, 3, 8, {0x1a, 0x2a, 0x6c});
  text.stems(13, 90, 5, 25, 1, 8, {120, 120, 150});
  const BoxColours c = box_colours(text.image(), 0, 0, 100, 30);
  EXPECT_EQ(c.paper_r, 251);
  EXPECT_EQ(c.paper_b, 228);
  EXPECT_EQ(c.ink_r, 0x1a);
  EXPECT_EQ(c.ink_g, 0x2a);
  EXPECT_EQ(c.ink_b, 0x6c);
  EXPECT_NEAR(c.ink_share, 40.0 * 20 / 3000, 1e-9);
  // Red 200 on 255 differs by 55: ink. Red 220 differs by 35: none.
  for (const auto& [red, ink] : {std::pair{200, true}, std::pair{220, false}}) {
    Canvas pale(40, 20, {255, 255, 255});
    pale.stems(4, 36, 4, 16, 2, 5, {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(red)});
    EXPECT_EQ(box_colours(pale.image(), 0, 0, 40, 20).ink_share > 0, ink) << red;
  }
  // The padded box of a line at the corner stays in the image and sees the
  // paper around the letters.
  const PaperColour p = padded_line_box_paper(text.image(), 0, 0, 100, 30);
  EXPECT_EQ(p.r, 251);
  EXPECT_EQ(p.g, 246);
}

TEST(PaperPieces, RulesNoiseAndSpecks) {
  const Cor ink{20, 20, 20}, paper{250, 250, 250};
  const CaixaNaPagina caixa{100, 50, 100, 40};
  // Letters 4 px apart on rows 10 to 19 of a 200 × 40 area at 2 px a point.
  Canvas clean(200, 40);
  clean.stems(20, 180, 10, 20, 3, 12);
  const LinePixelBox line{15, 8, 170, 14};
  // On clean paper too, one piece a letter.
  const auto plain = paper_pieces(clean.image(), line, ink, paper, 2, caixa);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 14u);
  // An underline longer than 4 line heights is a rule: the letters get
  // pieces, the rule none.
  Canvas ruled = clean;
  ruled.fill(10, 23, 190, 25, {20, 20, 20});
  const auto pieces = paper_pieces(ruled.image(), line, ink, paper, 2, caixa);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 14u);
  for (const CaixaNaPagina& b : *pieces) {
    EXPECT_LE((b.y + b.height - caixa.y) * 2, 23.0);  // grown 2 px below row 19, clear of the rule at 23
  }
  // Region starts at column 12 (15 − 3): the first stem at 20 grown to 18
  // lands at (18 + 12) ÷ 2 + 100.
  EXPECT_EQ((*pieces)[0].x, 109);
  EXPECT_EQ((*pieces)[0].width, 3.5);
  // Uneven paper: more than 4 % of paper pixels 25 levels off.
  Canvas blotchy = clean;
  for (std::uint64_t y = 0; y < 40; y += 3) blotchy.fill(0, y, 200, y + 1, {200, 200, 200});
  EXPECT_TRUE(paper_pieces(blotchy.image(), line, ink, paper, 2, caixa));
  // A one-pixel speck is never a piece; the two-pixel dot of an i is.
  Canvas dots = ruled;
  dots.fill(30, 5, 31, 6, {20, 20, 20});
  dots.fill(50, 9, 51, 11, {20, 20, 20});
  const auto with_dots = paper_pieces(dots.image(), line, ink, paper, 2, caixa);
  ASSERT_TRUE(with_dots);
  EXPECT_EQ(with_dots->size(), 14u);  // the dot at 50 merges into the stem at 44's grown piece
  // Every component filtered out: an empty list, not none.
  Canvas rules_only(200, 40);
  rules_only.fill(10, 23, 190, 25, {20, 20, 20});
  const auto empty = paper_pieces(rules_only.image(), line, ink, paper, 2, caixa);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Too narrow a region.
  EXPECT_FALSE(paper_pieces(clean.image(), LinePixelBox{200, 8, 0, 14}, ink, paper, 0.5, caixa));
  // A box under a pixel tall: every inked column of its region is a rule,
  // so letters under it leave an empty list; so does plain paper.
  for (const double top : {12.0, 32.0}) {
    const auto flat = paper_pieces(clean.image(), LinePixelBox{15, top, 170, 0.5}, ink, paper, 2, caixa);
    ASSERT_TRUE(flat) << top;
    EXPECT_TRUE(flat->empty()) << top;
  }
}


AreaAnswer read(const Canvas& canvas, std::vector<LinhaDoOcr> lines, double escala, int rotation = 0,
                bool inverted = false, const CaixaNaPagina& caixa = {0, 0, 100, 60}) {
  const AreaReading r{lines, std::nullopt, {}, canvas.image(), caixa, escala, inverted, rotation};
  AreaDrawings d{{}, {}, image_ink_threshold(canvas.image())};
  return read_area_lines(r, d);
}

LinhaDoOcr box_line(std::string text, double u0, double v0, double u1, double v1) {
  return LinhaDoOcr{std::move(text), {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
}

// What aplicar-texto covers of a line read from `canvas`: its pieces, or its
// box grown by 1.5 pt without them; in area pixels.
bool covered(const Json& line, double x, double y, double escala, const CaixaNaPagina& caixa) {
  const double px = x / escala + caixa.x, py = y / escala + caixa.y;
  const auto inside = [&](const Json& b, double grow) {
    return px + 0.5 / escala > b["x"].get<double>() - grow && px + 0.5 / escala < b["x"].get<double>() + b["width"].get<double>() + grow &&
           py + 0.5 / escala > b["y"].get<double>() - grow && py + 0.5 / escala < b["y"].get<double>() + b["height"].get<double>() + grow;
  };
  if (!line.contains("pedacosDoPapel")) return inside(line["caixa"], 1.5);
  for (const Json& b : line["pedacosDoPapel"]) {
    if (inside(b, 0)) return true;
  }
  return false;
}

// Two lines set close (4 px apart at 2 px a point) and an underline that
// the second line's descenders cross: painting paper over one line leaves
// every pixel of the other line alone, and no piece paints over the rule.
TEST(PaperPieces, NeverOverTheNextLineNorTheRules) {
  const CaixaNaPagina caixa{0, 0, 100, 40};
  Canvas c(200, 80);
  c.stems(20, 180, 10, 20, 3, 12);
  c.stems(20, 180, 24, 34, 3, 12);
  // Descenders of the second line down to row 40, across a rule at rows 36 and 37.
  c.stems(26, 180, 34, 40, 3, 24);
  c.fill(10, 36, 190, 38, {20, 20, 20});
  const AreaAnswer a = read(c, {box_line("primeira linha", 0.05, 8 / 80.0, 0.95, 22 / 80.0),
                                box_line("segunda linha", 0.05, 22 / 80.0, 0.95, 41 / 80.0)},
                            2, 0, false, caixa);
  const Json& lines = a.report["linhas"];
  ASSERT_EQ(lines.size(), 2u) << a.report.dump();
  const std::vector<std::uint8_t>& px = c.px;
  const auto ink = [&](std::uint64_t x, std::uint64_t y) { return px[4 * (x + y * c.w)] < 100; };
  for (std::uint64_t y = 0; y < c.h; ++y) {
    for (std::uint64_t x = 0; x < c.w; ++x) {
      if (!ink(x, y)) continue;
      const bool rule = y == 36 || y == 37;
      // The first line's letters end at row 19, the second's start at 24.
      const bool first = y < 22 && !rule, second = y >= 22 && !rule;
      EXPECT_EQ(covered(lines[0], static_cast<double>(x), static_cast<double>(y), 2, caixa), first) << x << "," << y;
      EXPECT_EQ(covered(lines[1], static_cast<double>(x), static_cast<double>(y), 2, caixa), second) << x << "," << y;
    }
  }
}

TEST(ReadAreaLines, SizesFilterWeightAndColours) {
  // 200 × 120 px at 2 px a point. Line boxes 20 px high with a 10 px band:
  // stems 4 px (0.40 ≥ 0.355: bold), 3 px (0.30: regular), 3 px in
  // capitals (0.30 ≥ 0.285: bold); a 6 px line is under 0.65 × 20.
  Canvas c(200, 120);
  c.stems(12, 190, 15, 25, 4, 10);
  c.stems(12, 190, 45, 55, 3, 10);
  c.stems(12, 190, 75, 85, 3, 10);
  c.stems(12, 190, 101, 104, 2, 10);
  const AreaAnswer a = read(c,
                            {box_line("palavras", 0.05, 10 / 120.0, 0.95, 30 / 120.0),
                             box_line("palavra,boa", 0.05, 40 / 120.0, 0.95, 60 / 120.0),
                             box_line("ABCDEF", 0.05, 70 / 120.0, 0.95, 90 / 120.0),
                             box_line("baixa", 0.05, 100 / 120.0, 0.95, 106 / 120.0), LinhaDoOcr{"sem cantos", {}}},
                            2);
  const Json& r = a.report;
  EXPECT_EQ(r["semCatalogo"], true);
  EXPECT_EQ(r["familia"], "helvetica");
  EXPECT_EQ(r["papel"], (Json{{"r", 250.0}, {"g", 250.0}, {"b", 250.0}}));
  ASSERT_EQ(r["linhas"].size(), 3u);
  const Json& first = r["linhas"][0];
  EXPECT_EQ(first["tamanho"], 8.0);  // half(0.78 × 20 ÷ 2) = half(7.8)
  EXPECT_EQ(first["negrito"], true);
  EXPECT_EQ(first["tinta"], (Json{{"r", 20.0}, {"g", 20.0}, {"b", 20.0}}));
  EXPECT_EQ(first["medidas"]["faixaEmPixels"], 10.0);
  EXPECT_EQ(first["medidas"]["tracoEmPixels"], 4.0);
  EXPECT_EQ(first["medidas"]["esquerda"], 1.0);  // ink at 12, box at 10, 2 px a point
  EXPECT_EQ(first["inclinacao"], 0.0);
  // One piece a stem, on clean paper too.
  EXPECT_EQ(first["pedacosDoPapel"].size(), 18u);
  EXPECT_EQ(r["linhas"][1]["negrito"], false);
  EXPECT_EQ(r["linhas"][1]["texto"], "palavra, boa");
  EXPECT_EQ(r["linhas"][2]["negrito"], true);
  // The page box: 5 % to 95 % of 100 pt across, 10/120 of 60 pt down.
  EXPECT_NEAR(first["caixa"]["x"].get<double>(), 5, 1e-9);
  EXPECT_NEAR(first["caixa"]["width"].get<double>(), 90, 1e-9);
  EXPECT_NEAR(first["caixa"]["y"].get<double>(), 5, 1e-9);
  // Light text on a dark ground: the colours come back complemented.
  const AreaAnswer inv = read(c, {box_line("palavras", 0.05, 10 / 120.0, 0.95, 30 / 120.0)}, 2, 0, true);
  EXPECT_EQ(inv.report["linhas"][0]["tinta"], (Json{{"r", 235.0}, {"g", 235.0}, {"b", 235.0}}));
  EXPECT_EQ(inv.report["papel"]["r"], 5.0);
}

TEST(ReadAreaLines, SmallBoxesSlantAndRotation) {
  Canvas c(100, 100);
  c.stems(10, 90, 40, 44, 2, 6);
  // A 4 px box at 2 px a point: half(1.56) = 1.5, raised to 4.
  const Json tiny = read(c, {box_line("ab cd", 0.1, 0.4, 0.9, 0.44)}, 2).report;
  EXPECT_EQ(tiny["linhas"][0]["tamanho"], 4.0);
  // The first two corners (0, 0) and (1, 0.1) of a square area.
  const Json slanted = read(c, {LinhaDoOcr{"ab", {{0, 0}, {1, 0.1}, {1, 0.5}}}}, 1).report;
  EXPECT_NEAR(slanted["linhas"][0]["inclinacao"].get<double>(), 5.7106, 1e-3);
  const Json backwards = read(c, {LinhaDoOcr{"ab", {{1, 0}, {0, 0.1}, {0, 0.5}}}}, 1).report;
  EXPECT_EQ(backwards["linhas"][0]["inclinacao"], 0.0);
  // Turned a quarter: across the page is down the image; no paper pieces
  // even over a rule.
  Canvas ruled = c;
  ruled.fill(0, 46, 100, 48, {20, 20, 20});
  const Json turned = read(ruled, {box_line("ab cd", 0.1, 0.38, 0.9, 0.5)}, 1, 1, false, {0, 0, 100, 200}).report;
  const Json& box = turned["linhas"][0]["caixa"];
  EXPECT_NEAR(box["x"].get<double>(), 38, 1e-9);
  EXPECT_NEAR(box["width"].get<double>(), 12, 1e-9);
  EXPECT_NEAR(box["y"].get<double>(), 20, 1e-9);   // (1 − 0.9) × 200
  EXPECT_NEAR(box["height"].get<double>(), 160, 1e-9);
  EXPECT_FALSE(turned["linhas"][0].contains("pedacosDoPapel"));
  const Json upright = read(ruled, {box_line("ab cd", 0.1, 0.38, 0.9, 0.5)}, 1).report;
  EXPECT_TRUE(upright["linhas"][0].contains("pedacosDoPapel"));
}

TEST(ReadAreaLines, RelativeBold) {
  const auto line = [](std::string text, double stroke, double band = 10) {
    LinhaEditavel l;
    l.texto = std::move(text);
    l.medidas = Medidas{0, 10, 5, band, stroke};
    return l;
  };
  std::vector<LinhaEditavel> lines = {line("texto um", 2.0), line("texto dois", 2.1), line("texto tres", 2.2),
                                      line("texto forte", 3.3)};
  EXPECT_EQ(relatively_bold_lines(lines), (std::vector<std::size_t>{3}));
  // A ratio between the two weights: no clear split.
  lines.push_back(line("texto meio", 2.5));
  EXPECT_TRUE(relatively_bold_lines(lines).empty());
  lines.pop_back();
  // Capitals, short texts and thin bands stay regular; two ratios are too few.
  lines[3].texto = "FORTE";
  EXPECT_TRUE(relatively_bold_lines(lines).empty());
  lines[3] = line("abc", 3.3);
  EXPECT_TRUE(relatively_bold_lines(lines).empty());
  const std::vector<LinhaEditavel> two = {line("texto um", 2.0), line("texto forte", 3.3)};
  EXPECT_TRUE(relatively_bold_lines(two).empty());
  // A short word whose band is only its serifed foot: a high ratio from a
  // thin band (3 ÷ 9) but strokes no thicker than the light lines' stays
  // regular; the same ratio from thick strokes (5 ÷ 15) is bold.
  const std::vector<LinhaEditavel> feet = {line("texto um", 3.0, 15), line("texto dois", 3.0, 15),
                                           line("texto tres", 3.1, 15), line("Tinta", 3.0, 9),
                                           line("texto forte", 5.0, 15)};
  EXPECT_EQ(relatively_bold_lines(feet), (std::vector<std::size_t>{4}));
  // A heading whose band is far taller than the body's: 6 px strokes over
  // 22 px (0.273, 1.36 times the body's 0.2) are bold once the blur is taken
  // off, (6 − 1.2) ÷ 22 against (3 − 1.2) ÷ 15; strokes of 4.4 px, the body's
  // weight at that size, stay regular.
  std::vector<LinhaEditavel> sizes = {line("texto um", 3.0, 15), line("texto dois", 3.0, 15),
                                      line("texto tres", 3.0, 14), line("titulo grande", 6.0, 22)};
  EXPECT_EQ(relatively_bold_lines(sizes), (std::vector<std::size_t>{3}));
  sizes[3] = line("titulo grande", 4.4, 22);
  EXPECT_TRUE(relatively_bold_lines(sizes).empty());
  EXPECT_FALSE(stroke_ratio(line("texto", 2, 6.9)));
  EXPECT_EQ(stroke_ratio(line("texto", 2, 8)), 0.25);
}

TEST(ReadAreaLines, BoxesAgainstTheArea) {
  std::vector<LinhaDoOcr> lines(16, box_line("a", -1, -1, 2, 2));
  EXPECT_FALSE(line_boxes_exceed_area(lines, 10, 10));
  lines.push_back(box_line("a", 0, 0, 0.2, 0.1));
  EXPECT_TRUE(line_boxes_exceed_area(lines, 10, 10));
  lines.back() = LinhaDoOcr{"sem cantos", {}};
  EXPECT_FALSE(line_boxes_exceed_area(lines, 10, 10));
}

// A face whose letters are all `width` em wide.
Face face(std::string chave, std::string familia, double width, double peso = 400, std::string classe = "sans",
          double x_height = 0.5);

TEST(ReadAreaLines, CatalogueSizeOfALineWithoutDescenders) {
  // A 12 px box whose 10 px band ends at its bottom, at 2 px a point: the
  // height rule gives half(0.78 × 6) = 4.5, and the catalogue's size, 93 px
  // over 5 em = 9.3 pt, is past 1.8 × 4.5. The band over the face's
  // x-height, 10 ÷ 0.5 ÷ 2 = 10 pt, takes the height rule's place.
  Canvas c(140, 60);
  c.stems(10, 110, 20, 30, 3, 10);
  const std::vector<LinhaDoOcr> lines = {box_line("abcdefghij", 5 / 140.0, 18 / 60.0, 115 / 140.0, 0.5)};
  const std::vector<Face> faces = {face("s", "S", 0.5)};
  AreaReading r{lines, faces, {}, c.image(), {0, 0, 70, 30}, 2, false, 0};
  AreaDrawings first{{}, {}, image_ink_threshold(c.image())};
  ASSERT_TRUE(read_area_lines(r, first).report.contains("precisa"));
  ASSERT_EQ(first.requests.size(), 1u);
  const DrawingRequest& k = first.requests[0];
  const std::vector<std::uint8_t> blank(k.largura * k.altura, 0);
  const std::vector<DrawingEntry> received = {
      DrawingEntry{k.fonte, k.texto, k.corpo, k.largura, k.altura, k.base, std::span<const std::uint8_t>(blank)}};
  r.fonts = {FontFileEntry{"s", std::nullopt}};
  AreaDrawings second{received, {}, first.threshold};
  const Json report = read_area_lines(r, second).report;
  ASSERT_EQ(report["linhas"].size(), 1u) << report.dump();
  EXPECT_EQ(report["linhas"][0]["tamanho"], 9.5);
}

// A face whose letters are all `width` em wide.
Face face(std::string chave, std::string familia, double width, double peso, std::string classe, double x_height) {
  Face f;
  f.chave = std::move(chave);
  f.familia = std::move(familia);
  f.classe = std::move(classe);
  f.peso = peso;
  f.altura_x = x_height;
  f.altura_maiuscula = 0.7;
  std::vector<std::pair<std::string, double>> pairs;
  for (char c = 'a'; c <= 'z'; ++c) pairs.emplace_back(std::string(1, c), width);
  f.larguras = build_width_table(std::move(pairs));
  return f;
}

TEST(CatalogueFamilies, QuotaNarrowFacesAndTwins) {
  EXPECT_EQ(shortlist_quota(13), 6u);
  EXPECT_EQ(shortlist_quota(40), 7u);
  EXPECT_EQ(shortlist_quota(45), 8u);
  EXPECT_TRUE(is_narrow_face(face("c", "Cond", 0.42)));  // 0.84 of the x-height
  EXPECT_FALSE(is_narrow_face(face("r", "Reg", 0.45)));
  std::vector<Face> faces = {face("a", "A", 0.5), face("ab", "A", 0.6, 700), face("a2", "A", 0.9, 800),
                             face("b", "B", 0.5, 400, "sans", 0.51), face("c", "C", 0.5, 400, "sans", 0.6),
                             face("i", "I", 0.5), face("n", "N", 0.5), face("o", "O", 0.5, 700)};
  faces[5].italico = true;
  faces[6].escaneado = false;
  const std::vector<CatalogueFamily> families = catalogue_families(faces);
  ASSERT_EQ(families.size(), 4u);
  EXPECT_EQ(families[0].regular->chave, "a");
  EXPECT_EQ(families[0].bold->chave, "ab");  // the first bold face keeps the slot
  EXPECT_EQ(families[3].regular, nullptr);
  EXPECT_TRUE(metric_twins(families[0], families[1]));   // x-heights 2 % apart
  EXPECT_FALSE(metric_twins(families[0], families[2]));  // 17 % apart
  Face wider = face("w", "W", 0.5);
  wider.larguras = build_width_table({{"a", 0.52}});
  EXPECT_FALSE(metric_twins(families[0], CatalogueFamily{"W", &wider, nullptr}));
  // e and a combining acute compose to é, which the table lacks: the mean
  // (2), not e's width and the mean (3).
  const WidthTable e_and_x = build_width_table({{"e", 1}, {"x", 3}});
  EXPECT_EQ(text_advance_sum(e_and_x, "e\u0301"), 2.0);
  EXPECT_EQ(text_advance_sum(e_and_x, "xe"), 4.0);
}

TEST(CatalogueFamilies, ShortlistAndDrawingRequests) {
  // Eight sans families, two of them twins, one narrow; a serif and a mono
  // further down the ranking join for their classes.
  std::vector<Face> faces;
  for (int i = 0; i < 8; ++i) faces.push_back(face("s" + std::to_string(i), "S" + std::to_string(i), 0.5 + 0.05 * i));
  faces[1].larguras = faces[0].larguras;  // S1 twins S0
  faces.push_back(face("serif", "Serif", 1.5, 400, "serif"));
  faces.push_back(face("mono", "Mono", 1.6, 400, "mono"));
  const std::vector<CatalogueFamily> families = catalogue_families(faces);
  // One line whose ink fits widths of 0.5 em at 20 px an em: x-height 10 px.
  const std::vector<MeasuredLine> lines = {
      {"abcdefghij", 10, 110, 20, 30, false, 0}, {"abcde", 10, 60, 50, 60, false, 0}, {"x", 0, 5, 0, 5, false, 0}};
  std::vector<std::optional<double>> scores;
  for (const CatalogueFamily& f : families) scores.push_back(family_height_score(f, lines));
  ASSERT_TRUE(scores[0]);
  EXPECT_NEAR(*scores[0], 0, 1e-12);
  // Quota 6 over ten families: S0; S1 its twin (free); S2…S6 use the rest.
  EXPECT_EQ(shortlist_families(families, scores), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 8, 9}));
  Canvas c(200, 80);
  std::vector<DrawingRequest> requests;
  MatchContext context{{}, &requests, c.image(), 128};
  const FamilyChoice choice = choose_catalogue_family(families, lines, context);
  ASSERT_TRUE(choice.family);
  EXPECT_EQ(*choice.family, 0u);
  ASSERT_EQ(choice.sizes.size(), 3u);
  EXPECT_EQ(choice.sizes[0], 20.0);
  // First call: one request for each shortlisted family and each of the two
  // evaluation lines, longest first.
  ASSERT_EQ(requests.size(), 18u);
  EXPECT_EQ(requests[0].fonte, "s0");
  EXPECT_EQ(requests[0].texto, "abcdefghij");
  EXPECT_EQ(requests[0].corpo, 20);
  EXPECT_EQ(requests[0].largura, 100u);
  EXPECT_EQ(requests[0].altura, 25u);  // round(20 − 9) to round(30 + 6)
  EXPECT_EQ(requests[0].base, 19);
  EXPECT_EQ(requests[1].texto, "abcde");
  // A drawing with the wrong length counts 0 and is not asked again.
  const std::vector<std::uint8_t> short_bitmap(10, 1);
  const DrawingRequest& k = requests[0];
  const std::vector<DrawingEntry> received = {
      DrawingEntry{k.fonte, k.texto, k.corpo, k.largura, k.altura, k.base, std::span<const std::uint8_t>(short_bitmap)}};
  std::vector<DrawingRequest> again;
  MatchContext second{received, &again, c.image(), 128};
  EXPECT_EQ(line_match_value(faces[0], lines[0], second), 0);
  EXPECT_TRUE(again.empty());
}

TEST(CatalogueFamilies, PixelComparison) {
  // The drawing of a line and the page's pixels agree: the match is 1.
  Canvas c(140, 60);
  c.stems(10, 110, 20, 30, 3, 10);
  const Face f = face("s", "S", 0.5);
  const MeasuredLine line{"abcdefghij", 10, 110, 20, 30, false, 0};
  std::vector<DrawingRequest> requests;
  MatchContext ask{{}, &requests, c.image(), 128};
  EXPECT_EQ(line_match_value(f, line, ask), 0);
  ASSERT_EQ(requests.size(), 1u);
  const DrawingRequest& k = requests[0];
  std::vector<std::uint8_t> bitmap(k.largura * k.altura, 0);
  const std::uint64_t row0 = static_cast<std::uint64_t>(k.base) - 10;  // the band's top in the drawing
  for (std::uint64_t y = row0; y < row0 + 10; ++y) {
    for (std::uint64_t x = 0; x < k.largura; ++x) bitmap[y * k.largura + x] = (x % 10) < 3 ? 255 : 0;
  }
  const std::vector<DrawingEntry> received = {
      DrawingEntry{k.fonte, k.texto, k.corpo, k.largura, k.altura, k.base, std::span<const std::uint8_t>(bitmap)}};
  MatchContext answer{received, &requests, c.image(), 128};
  EXPECT_NEAR(line_match_value(f, line, answer), 1.0, 1e-6);
  const Json summary = face_summary_json(f);
  EXPECT_EQ(summary["chave"], "s");
  EXPECT_EQ(summary["larguras"][0], (Json::array({"a", 0.5})));
}

}  // namespace
