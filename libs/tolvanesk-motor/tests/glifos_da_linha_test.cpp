// The line-level pieces of the document font builder: alignment of cells to
// ink, baseline fits, letter-class costs, missing spaces and outline tracing.
#include "funcoes/fonte_do_documento/alinhar.hpp"
#include "funcoes/fonte_do_documento/contorno.hpp"
#include "funcoes/fonte_do_documento/linha.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace {

using namespace tolvanesk::motor;
using Matches = std::vector<std::optional<std::size_t>>;

TEST(GlyphAlignment, Table) {
  const bool yes[] = {true, true, true};
  const bool no[] = {false, false, false};
  const bool speck[] = {false, true, false};
  struct Case {
    const char* name;
    std::vector<Interval> cells, spans;
    std::span<const bool> merge, skip;
    double cost;
    Matches expected;
  };
  const std::vector<Case> cases{
      {"one to one", {{0, 8}, {10, 18}, {20, 28}}, {{0, 8}, {10, 18}, {20, 28}}, {}, {}, 0, {0, 1, 2}},
      {"touching pair shares one span", {{0, 8}, {10, 18}}, {{0, 18}}, yes, {}, 0, {std::nullopt, std::nullopt}},
      {"broken letter", {{0, 10}}, {{0, 4}, {6, 10}}, {}, {}, 0, {std::nullopt}},
      {"tiny speck skipped", {{0, 10}, {20, 30}}, {{0, 10}, {14, 15}, {20, 30}}, {}, speck, 0, {0, 2}},
      // Unflagged, leaving the speck out costs more than taking it as a
      // broken piece of the first letter, which then stays unmatched.
      {"speck not flagged", {{0, 10}, {20, 30}}, {{0, 10}, {14, 15}, {20, 30}}, {}, no, 0, {std::nullopt, 2}},
      {"width differs too much", {{0, 10}}, {{0, 16}}, {}, {}, 0, {std::nullopt}},
      {"letter class refuses", {{0, 8}, {10, 18}}, {{0, 8}, {10, 18}}, {}, {}, 0.8, {std::nullopt, std::nullopt}},
      {"no span", {{0, 8}, {10, 18}}, {}, {}, {}, 0, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    AlignmentContext context;
    context.merge = c.merge;
    context.skip = c.skip;
    const double cost = c.cost;
    context.cost = [cost](std::size_t, std::size_t) { return cost; };
    EXPECT_EQ(fit_glyph_alignment(c.cells, c.spans, context), c.expected) << c.name;
  }
}

TEST(GlyphAlignment, MergeFlagDecidesWhetherTwoLettersShareInk) {
  // Two 9-pixel cells over one 18-pixel span, with a loose typical width so
  // that one letter alone would be accepted on it. Sharing the span (0.35)
  // beats one match plus an inkless letter (1.9), and shared ink is never
  // assigned; with sharing forbidden the second letter takes the span.
  const std::vector<Interval> cells{{0, 9}, {9, 18}};
  const std::vector<Interval> spans{{0, 18}};
  const bool yes[] = {true, true};
  const bool no[] = {false, false};
  AlignmentContext context;
  context.width = 30;
  context.merge = yes;
  EXPECT_EQ(fit_glyph_alignment(cells, spans, context), (Matches{std::nullopt, std::nullopt}));
  context.merge = no;
  EXPECT_EQ(fit_glyph_alignment(cells, spans, context), (Matches{std::nullopt, 0}));
}

TEST(GlyphAlignment, HugeTablesAreNotBuilt) {
  // 3000 cells over 2000 spans would need six million entries.
  std::vector<Interval> cells(3000), spans(2000);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = {10.0 * static_cast<double>(i), 10.0 * static_cast<double>(i) + 8};
  for (std::size_t i = 0; i < spans.size(); ++i) spans[i] = cells[i];
  const auto r = fit_glyph_alignment(cells, spans, {});
  EXPECT_EQ(r.size(), cells.size());
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](const auto& m) { return !m; }));
  // Just under the bound it still aligns.
  cells.resize(2047);
  spans = cells;
  const auto small = fit_glyph_alignment(cells, spans, {});
  EXPECT_EQ(small[2046], std::optional<std::size_t>(2046));
}

TEST(BaselineFit, TheilSenAndRefinement) {
  struct Case {
    const char* name;
    std::vector<PlanePoint> points;
    double b, a;
  };
  const std::vector<Case> cases{
      {"one point", {{3, 7}}, 7, 0},
      {"equal x: no slope, median intercept", {{5, 10}, {5, 14}}, 12, 0},
      {"steep up clamped", {{0, 0}, {10, 5}, {20, 10}}, 4, 0.1},
      {"steep down clamped", {{0, 0}, {10, -5}, {20, -10}}, -4, -0.1},
      {"gentle slope kept", {{0, 1}, {10, 1.5}, {20, 2}, {30, 2.5}}, 1, 0.05},
  };
  for (const Case& c : cases) {
    const auto fit = fit_line_theil_sen(c.points);
    ASSERT_TRUE(fit) << c.name;
    EXPECT_NEAR(fit->b, c.b, 1e-9) << c.name;
    EXPECT_NEAR(fit->a, c.a, 1e-9) << c.name;
  }
  EXPECT_FALSE(fit_line_theil_sen({}));

  // Two inliers leave the line as it was; three pull it onto them.
  const std::vector<PlanePoint> two{{0, 10}, {10, 10}, {20, 40}};
  const Baseline given{10.5, 0};
  const Baseline same = refine_baseline(two, given, 1);
  EXPECT_EQ(same.b, 10.5);
  EXPECT_EQ(same.a, 0);
  const std::vector<PlanePoint> three{{0, 10}, {10, 10.2}, {20, 10.4}, {30, 90}};
  const Baseline refined = refine_baseline(three, given, 1);
  EXPECT_NEAR(refined.a, 0.02, 1e-12);
  EXPECT_NEAR(refined.b, 10, 1e-12);
}

TEST(BaselineFit, PointsSkipDescendersAndPunctuation) {
  const std::u32string text = U"agQJ.b1ç";
  std::vector<std::optional<GlyphSegment>> segments(text.size());
  for (std::size_t k = 0; k < text.size(); ++k)
    segments[k] = GlyphSegment{{}, 0, 0, 0, 0, 10.0 * static_cast<double>(k), 10.0 * static_cast<double>(k) + 4, 20};
  segments[5].reset();  // b without ink
  const auto points = collect_baseline_samples(text, segments);
  ASSERT_EQ(points.size(), 2u);  // a and 1
  EXPECT_EQ(points[0].x, 2);
  EXPECT_EQ(points[1].x, 62);
}

TEST(BaselineFit, SampleOfOneGlyph) {
  const std::optional<GlyphSegment> glyph = GlyphSegment{{}, 0, 0, 0, 0, 3, 8, 21};
  for (const char32_t c : {U'g', U'j', U'p', U'q', U'y', U'\u00e7', U'\u00c7', U'Q', U'J', U'.', U',', U'!', U'\u0301'})
    EXPECT_FALSE(baseline_sample(c, glyph)) << static_cast<std::uint32_t>(c);
  for (const char32_t c : {U'a', U'H', U'\u00e9', U'5'}) {
    const auto p = baseline_sample(c, glyph);
    ASSERT_TRUE(p) << static_cast<std::uint32_t>(c);
    EXPECT_EQ(p->x, 5.5);
    EXPECT_EQ(p->y, 21);
  }
  EXPECT_FALSE(baseline_sample(U'a', std::nullopt));
}

TEST(LetterClassCost, Table) {
  // Baseline at y = 30, x-height 10.
  struct Case {
    char32_t ch;
    InkGroup ink;
    double xh;
    double cost;
  };
  auto box = [](std::int64_t top, std::int64_t bottom, std::int64_t width = 6) {
    return InkGroup{{1}, 0, top, width, bottom, 10};
  };
  const double nan = std::nan("");
  const std::vector<Case> cases{
      {U'g', box(20, 30), 10, 0.8},        // does not descend
      {U'g', box(20, 34), 10, 0},          // descends
      {U'o', box(20, 33), 10, 0.8},        // 0.3 × x-height below
      {U'o', box(20, 31), 10, 0},
      {U'Q', box(16, 36), 10, 0},          // free bottom, tall enough
      {U'b', box(20, 30), 10, 0.8},        // too short for an ascender
      {U'a', box(15, 30), 10, 0.8},        // too tall for x-height
      {U',', box(24, 33, 2), 10, 0.8},     // taller than 0.55 × x-height above
      {U',', box(27, 33, 2), 10, 0},
      {U'.', box(27, 30, 7), 10, 0.8},     // wider than 0.6 × x-height
      {U'g', box(10, 30), 10, 0.8},        // a descender letter has no height test
      {U'b', box(20, 36), 10, 1.6},        // too short and reaching down: two tests
      {U'a', box(10, 40), nan, 0},         // no x-height: no penalties
      {U'a', box(10, 40), 2, 0},
  };
  for (const Case& c : cases) {
    const char32_t chars[] = {c.ch};
    const InkGroup groups[] = {c.ink};
    const VerticalCostContext context{groups, chars, Baseline{30, 0}, c.xh};
    EXPECT_DOUBLE_EQ(vertical_class_cost(context, 0, 0), c.cost) << static_cast<std::uint32_t>(c.ch) << " "
                                                                    << c.ink.y0 << ".." << c.ink.y1;
  }
}

// A six-character word printed as two ink words of three letters, at 20 px
// per em and the default cells (advance 0.5 em, ink 0.05 to 0.45).
std::optional<std::string> split_word(const std::u32string& word, double extra_gap, double typical) {
  const std::size_t n = word.size();
  std::vector<std::size_t> word_of(n, 0);
  std::vector<std::optional<GlyphSegment>> segments(n);
  const std::unique_ptr<bool[]> same(new bool[n]);
  std::vector<Interval> cells;
  std::vector<InkGroup> groups;
  for (std::size_t k = 0; k < n; ++k) {
    same[k] = k + 1 < n;
    cells.emplace_back(0.5 * static_cast<double>(k) + 0.05, 0.5 * static_cast<double>(k) + 0.45);
    const auto shift = static_cast<std::int64_t>(k >= 3 ? extra_gap : 0);
    const auto x0 = static_cast<std::int64_t>(10 * k + 1) + shift;
    groups.push_back(InkGroup{{static_cast<std::uint32_t>(k + 1)}, x0, 0, x0 + 8, 10, 60});
  }
  std::vector<std::vector<std::size_t>> words(1);
  for (std::size_t k = 0; k < n; ++k) words[0].push_back(k);
  const std::size_t breaks[] = {2};
  const MissingSpaceContext context{word, word_of, segments, std::span<const bool>(same.get(), n), cells, words,
                                    breaks, groups, 5, typical, 20, word};
  return find_missing_spaces(context);
}

TEST(MissingSpaces, Table) {
  struct Case {
    std::u32string word;
    double gap;
    double typical;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {U"abcdef", 12, 13, "abc def"},
      {U"abcdef", 2, 3, std::nullopt},   // ink gap 4 − predicted 2 under 0.6 × space
      {U"abcdef", 12, 40, std::nullopt}, // under 0.75 × the typical word gap
      {U"abc_ef", 12, 13, std::nullopt}, // a word with "_" is never split
      {U"abc.ef", 12, 13, std::nullopt}, // not between a letter and punctuation
      {U"ab1234", 12, 13, "ab1 234"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    for (const char32_t ch : c.word) utf8.push_back(static_cast<char>(ch));
    EXPECT_EQ(split_word(c.word, c.gap, c.typical), c.expected) << utf8 << " gap " << c.gap;
  }
}

std::vector<std::vector<TracedPoint>> trace(const std::vector<CanvasLoop>& loops, double min_area, double ppem,
                                            double dx = 0, double dy = 0, double units = 1) {
  TracingContext context{loops, 0, min_area, ppem, dx, dy, units};
  std::vector<std::vector<TracedPoint>> out;
  while (auto outline = trace_glyph_outline(context)) out.push_back(std::move(*outline));
  return out;
}

CanvasLoop square(double side, bool reversed = false) {
  CanvasLoop loop{{0, 0}, {side, 0}, {side, side}, {0, side}};
  if (reversed) std::reverse(loop.begin(), loop.end());
  return loop;
}

TEST(OutlineTracing, AreaTestKeepsHolesDownToHalf) {
  const double min_area = 100;
  struct Case {
    const char* name;
    CanvasLoop loop;
    bool kept;
  };
  const std::vector<Case> cases{
      {"exactly min_area", square(10), true},
      {"just under", square(9.99), false},
      {"hole of 0.6 × min_area", square(std::sqrt(60), true), true},
      {"hole of 0.4 × min_area", square(std::sqrt(40), true), false},
      {"empty loop", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(trace({c.loop}, min_area, 50).size(), c.kept ? 1u : 0u) << c.name;
  // Dropped loops are skipped, the order of the others kept.
  const auto both = trace({square(3), square(20), square(5), square(12)}, min_area, 50);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0][1].x, 20);
  EXPECT_EQ(both[1][1].x, 12);
}

TEST(OutlineTracing, SquareCircleAndAxes) {
  const auto sq = trace({square(10)}, 1, 50);
  ASSERT_EQ(sq.size(), 1u);
  ASSERT_EQ(sq[0].size(), 4u);
  for (const TracedPoint& p : sq[0]) EXPECT_TRUE(p.corner);

  CanvasLoop circle;
  const double r = 20;
  for (int i = 0; i < 400; ++i) {
    const double t = 2 * std::numbers::pi * i / 400;
    circle.push_back({30 + r * std::cos(t), 30 + r * std::sin(t)});
  }
  // 0.12 em of 100 px is 12 px: every simplified edge is shorter, every turn gentle.
  const auto smooth = trace({circle}, 1, 100);
  ASSERT_EQ(smooth.size(), 1u);
  const auto& poly = smooth[0];
  EXPECT_LT(poly.size(), 60u);
  EXPECT_GT(poly.size(), 8u);
  EXPECT_TRUE(poly[0].corner);
  for (std::size_t i = 1; i < poly.size(); ++i) EXPECT_FALSE(poly[i].corner) << i;
  // Every input point lies within the tolerance of the polygon (y flipped back).
  for (const CanvasPoint& c : circle) {
    double nearest = 1e9;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const TracedPoint& a = poly[i];
      const TracedPoint& b = poly[(i + 1) % poly.size()];
      const double ex = b.x - a.x, ey = -b.y + a.y;
      const double t = std::clamp(((c.x - a.x) * ex + (c.y + a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(c.x - (a.x + t * ex), c.y - (-a.y + t * ey)));
    }
    EXPECT_LE(nearest, 0.28 + 1e-9);
  }
  // At 10 px per em the edges pass 0.12 em: corners everywhere.
  const auto coarse = trace({circle}, 1, 10);
  ASSERT_EQ(coarse.size(), 1u);
  for (const TracedPoint& p : coarse[0]) EXPECT_TRUE(p.corner);

  // Canvas y down becomes font y up, offsets and scale applied.
  const auto placed = trace({square(10)}, 1, 50, 2, -5, 20);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0][0], (TracedPoint{40, 100, true}));   // (0, 0) is 5 px above the origin
  EXPECT_EQ(placed[0][2], (TracedPoint{240, -100, true}));  // (10, 10) is 5 px below it
}

}  // namespace
