/*
 * Removes glyphs from a traced table that were probably traced for the wrong character. One check
 * compares digits and capitals with the typical height of their set; the other drops one of two
 * characters whose outlines nearly coincide when compared as small rasters. Both change the table
 * in place, so a removed character is missing for whatever reads the table next. The median
 * helpers only read it.
 */
#include "funcoes/correlacao.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

namespace {

constexpr std::u32string_view digits = U"0123456789";
constexpr std::u32string_view capitals = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::u32string_view small_letters = U"abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Needs at least two glyphs of the set, since the median of a single one would merely repeat its
// own height; otherwise the result is NaN.
double median_top_of_set(const TracedTable& table, std::u32string_view set) {
  std::vector<double> tops;
  for (const char32_t ch : set)
    if (const TracedGlyph* g = table.find(ch)) tops.push_back(g->top);
  if (tops.size() < 2) return std::nan("");
  return median(tops);
}

// A repeated character adds its top once per occurrence, so frequent letters weigh more in a
// median. Tops of 0 or NaN are left out.
std::vector<double> char_values_from_table(std::u32string_view text, const TracedTable& table) {
  std::vector<double> out;
  for (const char32_t ch : text)
    if (const TracedGlyph* g = table.find(ch); g != nullptr && g->top != 0 && !std::isnan(g->top)) out.push_back(g->top);
  return out;
}

// The second text counts only if the first yields no value at all; the two are never mixed.
double median_top_with_fallback(const TracedTable& table, std::u32string_view first, std::u32string_view second) {
  std::vector<double> found = char_values_from_table(first, table);
  if (found.empty()) found = char_values_from_table(second, table);
  return median(found);
}

// Both medians are taken before anything is removed, so the order of removals does not affect the
// limits. A set without a usable median borrows the other's height, and is skipped if there is
// none.
void check_glyph_heights(TracedTable& table) {
  const double hd = median_top_of_set(table, digits);
  const double hc = median_top_of_set(table, capitals);
  auto usable = [](double v) { return v != 0 && !std::isnan(v); };
  const double digit_height = usable(hd) ? hd : hc;
  const double capital_height = usable(hc) ? hc : hd;
  for (const auto& [set, h] : {std::pair{digits, digit_height}, std::pair{capitals, capital_height}}) {
    if (!(h > 0)) continue;
    for (const char32_t ch : set) {
      const TracedGlyph* g = table.find(ch);
      if (g == nullptr) continue;
      // With h = 700, a glyph goes if it reaches below -84 or its top lies outside 595 to 805. J
      // and Q may descend, yet their tops are still checked.
      if (g->bottom < -0.12 * h && ch != U'J' && ch != U'Q')
        table.remove(ch);
      else if (std::fabs(g->top - h) > 0.15 * h)
        table.remove(ch);
    }
  }
}

// Scan-line fill sampled at cell centres, with row 0 at the lowest y. Crossings are taken in pairs
// (even-odd), so counters stay empty whichever way a contour runs. Curves are followed as straight
// lines between their points.
std::vector<float> rasterise_outline_cells(std::span<const GlyphContour> outline, double x0, double y0, double cell,
                                           std::int64_t columns, std::int64_t rows) {
  std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(columns * rows, 0)), 0);
  std::vector<double> crossings;
  for (std::int64_t r = 0; r < rows; ++r) {
    const double y = y0 + (static_cast<double>(r) + 0.5) * cell;
    crossings.clear();
    for (const GlyphContour& c : outline)
      for (std::size_t k = 0; k < c.size(); ++k) {
        const OutlinePoint& p = c[k];
        const OutlinePoint& q = c[(k + 1) % c.size()];
        // Half-open test: a vertex exactly on the scan line counts for one side only, and
        // horizontal edges drop out, so q.y - p.y below is never zero.
        if ((p.y <= y) == (q.y <= y)) continue;
        crossings.push_back(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y));
      }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // First and last column whose centre lies between the crossings: with x0 = 0, cell = 20 and
      // crossings at 25 and 75, columns 1 to 3 with centres 30, 50 and 70.
      const double from = std::fmax(std::ceil((crossings[k] - x0) / cell - 0.5), 0);
      const double to = std::fmin(std::floor((crossings[k + 1] - x0) / cell - 0.5), static_cast<double>(columns - 1));
      for (double col = from; col <= to; ++col)
        out[static_cast<std::size_t>(r * columns + static_cast<std::int64_t>(col))] = 1;
    }
  }
  return out;
}

// Correlates two rasters of 20-unit cells, aligned at each outline's own left edge but on a common
// vertical scale, so side bearings do not matter while height and position do. An outline without
// points, or a grid over 4,000,000 cells, gives 0.
double outline_similarity(std::span<const GlyphContour> a, std::span<const GlyphContour> b) {
  const GlyphBounds ba = glyph_bounds(a), bb = glyph_bounds(b);
  if (!ba.has_points || !bb.has_points) return 0;
  const double bottom = std::fmin(std::fmin(ba.y_min, bb.y_min), 0) - 20;
  const double top = std::fmax(ba.y_max, bb.y_max);
  const double columns = std::ceil(std::fmax(ba.x_max - ba.x_min, bb.x_max - bb.x_min) / 20) + 2;
  const double rows = std::ceil((top + 20 - bottom) / 20);
  if (rows < 0 || std::isnan(columns * rows) || columns * rows > 4000000) return 0;
  const auto c = static_cast<std::int64_t>(columns), r = static_cast<std::int64_t>(rows);
  const auto ra = rasterise_outline_cells(a, ba.x_min - 20, bottom, 20, c, r);
  const auto rb = rasterise_outline_cells(b, bb.x_min - 20, bottom, 20, c, r);
  return pearson_correlation(ra, rb);
}

void remove_look_alikes(TracedTable& table, const ReferenceFont* reference) {
  for (const std::u32string_view set : {digits, capitals, small_letters}) {
    std::vector<char32_t> present;
    for (const char32_t ch : set)
      if (table.find(ch) != nullptr) present.push_back(ch);
    for (std::size_t i = 0; i < present.size(); ++i) {
      const char32_t u = present[i];
      for (std::size_t j = i + 1; j < present.size(); ++j) {
        const char32_t w = present[j];
        const TracedGlyph* gu = table.find(u);
        const TracedGlyph* gw = table.find(w);
        if (gu == nullptr) break;  // u went: skip its remaining pairs
        if (gw == nullptr) continue;
        const auto ru = reference_outline(reference, u);
        const auto rw = reference_outline(reference, w);
        double threshold = 0.94;
        // If the reference shows the two characters as clearly different, a likeness of 0.85 in
        // the document is enough to act on; otherwise 0.94 is required.
        if (ru && rw && !ru->empty() && !rw->empty()) threshold = outline_similarity(*ru, *rw) < 0.7 ? 0.85 : 0.94;
        if (!(outline_similarity(gu->outline, gw->outline) >= threshold)) continue;
        const std::uint64_t nu = table.samples.contains(u) ? table.samples.at(u) : 0;
        const std::uint64_t nw = table.samples.contains(w) ? table.samples.at(w) : 0;
        // The character with fewer samples goes. On a tie it is the one less like its reference,
        // and w if that is equal too.
        bool remove_u = nu < nw;
        if (nu == nw) {
          const double su = ru ? outline_similarity(gu->outline, *ru) : 0;
          const double sw = rw ? outline_similarity(gw->outline, *rw) : 0;
          remove_u = su < sw;
        }
        table.remove(remove_u ? u : w);
        if (remove_u) break;
      }
    }
  }
}

}  // namespace tolvanesk::motor
