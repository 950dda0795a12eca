#pragma once

#include "funcoes/fonte_do_documento/alinhar.hpp"
#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Line-level fits of the glyph rasters: a robust baseline and its
// least-squares refinement, the letter-class cost of matching a character to
// a piece of ink, and the finder of spaces the text lacks but the ink shows.
// Positions are line-raster pixels, y downwards; a baseline is y = b + a × x.
namespace tolvanesk::motor {

struct PlanePoint {
  double x = 0;
  double y = 0;
};

struct Baseline {
  double b = 0;
  double a = 0;
  double at(double x) const { return b + a * x; }
};

// Median slope of sampled pairs (clamped to ±0.1), median intercept; none
// without points.
std::optional<Baseline> fit_line_theil_sen(std::span<const PlanePoint> points);
// Least squares over the points within the tolerance; unchanged with fewer
// than three of them.
Baseline refine_baseline(std::span<const PlanePoint> points, Baseline line, double tolerance);
// (ink centre, ink bottom) of a glyph whose character sits on the
// baseline: a letter or digit that is neither a descender letter
// (g j p q y ç Ç) nor Q or J; none without the glyph.
std::optional<PlanePoint> baseline_sample(char32_t character, const std::optional<GlyphSegment>& segment);
// The baseline samples of the characters and their glyphs, in step; the
// shorter list bounds the walk.
std::vector<PlanePoint> collect_baseline_samples(std::span<const char32_t> characters,
                                                 std::span<const std::optional<GlyphSegment>> segments);

struct VerticalCostContext {
  std::span<const InkGroup> groups;
  std::span<const char32_t> characters;  // the non-blank characters
  Baseline baseline;
  double x_height = 0;  // NaN when the line gives none
};

// 0.8 per violated bottom or height test of the character against the group.
double vertical_class_cost(const VerticalCostContext& context, std::size_t character, std::size_t group);

struct MissingSpaceContext {
  std::span<const char32_t> characters;  // non-blank
  std::span<const std::size_t> word_of;  // word index per non-blank character
  std::span<const std::optional<GlyphSegment>> segments;
  std::span<const bool> same_word;
  std::span<const Interval> cells_em;  // predicted cells in em
  std::span<const std::vector<std::size_t>> words;  // character indices of each text word
  std::span<const std::size_t> breaks;  // last group before each ink word gap
  std::span<const InkGroup> groups;
  double space = 0;    // pixels
  double typical = 0;  // pixels
  double px_per_em = 0;
  std::u32string_view normalized;  // the NFC line, blanks included
};

// The median of the observed advances of each character, in pixels.
U32Map<double> observed_advances(const MissingSpaceContext& context);
double expected_advance(const MissingSpaceContext& context, const U32Map<double>& observed, std::size_t k);
// The NFC text with the spaces the ink shows put back; none without a split.
std::optional<std::string> find_missing_spaces(const MissingSpaceContext& context);

}  // namespace tolvanesk::motor
