/*
 * Works out the horizontal spacing of the face from the gaps measured between neighbouring glyphs.
 * Gaps inside words are split into a right and a left bearing per character by fit_side_bearings,
 * with the reference's bearings as a weak prior. place_traced_glyphs turns these into offsets and
 * advances. word_spaces needs the same fitted bearings, since it subtracts them from the gaps
 * across words to leave the space itself.
 */
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

std::pair<double, double> reference_side_bearings(const ReferenceFont* reference, const StyleScales& scales,
                                                  char32_t ch) {
  if (reference != nullptr)
    if (const auto m = reference->glyph_metrics(ch)) {
      const double k = class_scale(scales, ch) * scales.width;
      // Advance 0.56 with ink from 0.05 to 0.5 gives 50 and 60 units at k = 1. Without the glyph
      // both sides get 50.
      return {k * m->ink_left * 1000, k * (m->advance - m->ink_right) * 1000};
    }
  return {50, 50};
}

SideBearings fit_side_bearings(std::span<const GlyphPair> pairs, const ReferenceFont* reference,
                               const StyleScales& scales) {
  struct PairGroup {
    std::uint32_t left, right;
    std::vector<double> gaps;
    double g = 0, n = 0;
  };
  std::vector<PairGroup> groups;
  for (const GlyphPair& p : pairs) {
    if (p.across_words) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const PairGroup& g) { return g.left == p.left && g.right == p.right; });
    if (it == groups.end()) {
      groups.push_back({p.left, p.right, {}, 0, 0});
      // push_back may have moved the storage, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->gaps.push_back(p.gap);
  }
  std::vector<std::uint32_t> characters;
  U32Map<std::pair<double, double>> prior;
  U32Map<std::vector<std::size_t>> as_left, as_right;
  auto add = [&](std::uint32_t c) {
    if (prior.contains(c)) return;
    characters.push_back(c);
    prior.emplace(c, reference_side_bearings(reference, scales, static_cast<char32_t>(c)));
  };
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i].g = median(groups[i].gaps);
    groups[i].n = static_cast<double>(groups[i].gaps.size());
    add(groups[i].left);
    add(groups[i].right);
    as_left[groups[i].left].push_back(i);
    as_right[groups[i].right].push_back(i);
  }
  SideBearings out;
  // Each character starts with both prior bearings, so the lookups with at() below find their
  // entry, and one seen on a single side of pairs keeps the prior on the other.
  for (const std::uint32_t c : characters) {
    out.left[c] = prior.at(c).first;
    out.right[c] = prior.at(c).second;
  }
  for (int round = 0; round < 150; ++round) {
    for (const std::uint32_t c : characters) {
      const auto found = as_left.find(c);
      if (found == as_left.end()) continue;
      // Weighted mean of what each gap leaves over, the prior counting as a tenth of a sample.
      // Prior 60 and four gaps of 130 against a left bearing of 50 give (6 + 320) / 4.1 = 79.5.
      // Gaps alone fix only the sums, so without the prior a shift between right and left bearings
      // would go unchecked.
      double sum = 0.1 * prior.at(c).second, weight = 0.1;
      for (const std::size_t i : found->second) {
        sum += groups[i].n * (groups[i].g - out.left.at(groups[i].right));
        weight += groups[i].n;
      }
      out.right[c] = sum / weight;
    }
    for (const std::uint32_t c : characters) {
      const auto found = as_right.find(c);
      if (found == as_right.end()) continue;
      double sum = 0.1 * prior.at(c).first, weight = 0.1;
      for (const std::size_t i : found->second) {
        sum += groups[i].n * (groups[i].g - out.right.at(groups[i].left));
        weight += groups[i].n;
      }
      out.left[c] = sum / weight;
    }
  }
  return out;
}

namespace {

double bearing(const U32Map<double>& map, std::uint32_t c, double fallback) {
  const auto found = map.find(c);
  return found == map.end() ? fallback : found->second;
}

}  // namespace

void place_traced_glyphs(std::vector<BuiltGlyph>& ordem, const TracedTable& table, const SideBearings& bearings,
                         const ReferenceFont* reference, const StyleScales& scales) {
  for (const TracedGlyph& g : table.glyphs) {
    const auto [ref_left, ref_right] = reference_side_bearings(reference, scales, static_cast<char32_t>(g.code));
    const double lsb = bearing(bearings.left, g.code, ref_left);
    const double rsb = bearing(bearings.right, g.code, ref_right);
    // Strongly negative bearings cannot shrink the advance below half the ink width.
    const double advance = std::fmax(0.5 * g.ink_width, g.ink_width + lsb + rsb);
    set_ordem_glyph(ordem, g.code, shift_outline(g.outline, lsb, 0), advance);
  }
}

WordSpaces word_spaces(std::span<const GlyphPair> pairs, const SideBearings& bearings, const ReferenceFont* reference,
                       const StyleScales& scales) {
  double s0 = 250;
  if (reference != nullptr)
    if (const auto m = reference->glyph_metrics(U' ')) s0 = m->advance * 1000;
  s0 *= class_scale(scales, U'n') * scales.width;
  std::vector<std::pair<std::uint64_t, double>> samples;
  for (const GlyphPair& p : pairs) {
    if (!p.across_words) continue;
    const double rsb =
        bearing(bearings.right, p.left, reference_side_bearings(reference, scales, static_cast<char32_t>(p.left)).second);
    const double lsb =
        bearing(bearings.left, p.right, reference_side_bearings(reference, scales, static_cast<char32_t>(p.right)).first);
    const double s = p.gap - rsb - lsb;
    if (s > 0) samples.emplace_back(p.line, s);
  }
  double q = s0;
  if (samples.size() == 1) {
    q = samples[0].second;
  } else if (samples.size() > 1) {
    std::vector<double> values;
    for (const auto& [line, s] : samples) values.push_back(s);
    sort_numbers(values);
    // The lower quartile, index 2 of 8, so a few stretched lines hardly move the face's word
    // space.
    const auto at = std::min(static_cast<std::size_t>(std::floor(0.25 * static_cast<double>(values.size()))),
                             values.size() - 1);
    q = values[at];
  }
  WordSpaces out;
  // fmax would drop a NaN operand, hence the explicit test.
  out.space = std::isnan(q) || std::isnan(s0) ? std::nan("") : std::fmax(q, 0.6 * s0);
  std::vector<std::uint64_t> lines;
  for (const auto& [line, s] : samples)
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  for (const std::uint64_t line : lines) {
    std::vector<double> own;
    for (const auto& [l, s] : samples)
      if (l == line) own.push_back(s);
    if (own.size() < 2) continue;
    const double med = median(own);
    // With a space of 250, line medians between 280 and 1000 get their own width; 304 becomes 300.
    // Narrower lines stay with the main font, and rounding to tens lets lines share one variant.
    if (1.12 * out.space <= med && med <= 4 * out.space) out.line_widths.emplace_back(line, round_half_up(med / 10) * 10);
  }
  return out;
}

}  // namespace tolvanesk::motor
