#include "funcoes/escaneado/blocos.hpp"

#include "funcoes/escaneado/familias.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/utilidades.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

namespace {

// Largest minus smallest; NaN when any value is, −∞ for none.
double spread(const std::vector<double>& values) {
  if (values.empty()) return -std::numeric_limits<double>::infinity();
  double lo = values.front(), hi = values.front();
  for (const double v : values) {
    if (std::isnan(v)) return v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return hi - lo;
}

double tolerance_of(std::span<const LineGeometry> lines) {
  double largest = 0;
  for (const LineGeometry& g : lines) largest = std::max(largest, g.size);
  return std::max(0.5 * largest, 1.5);
}

// Smallest and largest that a NaN among the values makes NaN.
double nan_min(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::numeric_limits<double>::quiet_NaN() : std::min(a, b); }
double nan_max(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::numeric_limits<double>::quiet_NaN() : std::max(a, b); }

double round_to_twentieths(double value) {
  if (!std::isfinite(value)) return value;
  return round_half_up(20 * value) / 20;
}

std::vector<LineGeometry> pick(std::span<const LineGeometry> all, std::span<const std::size_t> indexes) {
  std::vector<LineGeometry> out;
  out.reserve(indexes.size());
  for (const std::size_t i : indexes) out.push_back(all[i]);
  return out;
}

}  // namespace

double left_bearing(const ScannedFontMetrics& font, char32_t c) {
  const auto it = font.esquerdas.find(c);
  return it == font.esquerdas.end() ? 0 : it->second;
}

std::vector<LineGeometry> line_geometries(std::span<const LinhaEditavel> lines, const DocumentFontChoice& documento,
                                          std::span<const ScannedFontMetrics> fonts) {
  std::vector<LineGeometry> out;
  out.reserve(lines.size());
  for (const LinhaEditavel& l : lines) {
    LineGeometry g;
    const Posicao p = l.posicao.value_or(Posicao{});
    g.baseline = l.caixa.y + p.base;
    g.left = l.caixa.x + p.esquerda;
    g.right = l.medidas ? l.caixa.x + l.medidas->esquerda + l.medidas->largura : l.caixa.x + l.caixa.width;
    g.size = l.tamanho;
    g.bold = l.negrito;
    const auto style = documento.for_line(l.negrito);
    if (l.documento && *l.documento < fonts.size() && style && *style < fonts.size()) {
      g.other_font = fonts[*l.documento].chave != fonts[*style].chave;
    }
    out.push_back(g);
  }
  return out;
}

int alignment_of_lines(std::span<const LineGeometry> lines) {
  if (lines.empty()) return 4;
  std::vector<double> lefts, rights, centres;
  double largest = 0;
  for (const LineGeometry& g : lines) {
    lefts.push_back(g.left);
    rights.push_back(g.right);
    centres.push_back((g.left + g.right) / 2);
    largest = std::max(largest, g.size);
  }
  const double tol = tolerance_of(lines);
  const double spread_left = spread(lefts), spread_right = spread(rights);
  if (spread_left <= tol && (spread_right > tol || spread_left / 3 <= spread_right)) return 0;
  if (lines.size() > 1) {
    const std::vector<double> others(lefts.begin() + 1, lefts.end());
    const double smallest = *std::min_element(others.begin(), others.end(), [](double a, double b) {
      return std::isnan(b) ? false : (std::isnan(a) || a < b);
    });
    const double w = lefts.front() - smallest;
    const double u = spread(others);
    const bool limit = lines.size() == 2 && spread_right <= tol ? lines.front().other_font : true;
    if (u <= tol && tol < w) {
      const int c = limit && w <= 6 * largest ? 1 : 2;
      if (spread_right <= tol || c == 1) return c;
    }
  }
  if (spread_right <= tol) return 2;
  return spread(centres) <= tol ? 3 : 4;
}

bool can_join_paragraph(std::span<const LineGeometry> geometries, std::span<const std::size_t> group,
                        std::size_t candidate) {
  if (group.empty()) return false;
  const LineGeometry& p = geometries[group.back()];
  const LineGeometry& q = geometries[candidate];
  if (q.bold != p.bold) return false;
  const double ratio = q.size / p.size;
  const double below = p.other_font && !q.other_font ? 0.25 : 0.12;
  if (ratio > 1.12 || ratio < 1 - below) return false;
  const double d = q.baseline - p.baseline;
  if (group.size() == 1) {
    const double m = std::max(p.size, q.size);
    if (d < 0.95 * m || d > 2.2 * m) return false;
  } else {
    const double d0 = geometries[group[1]].baseline - geometries[group[0]].baseline;
    if (std::fabs(d - d0) > std::max(0.12 * d0, 0.6)) return false;
  }
  std::vector<std::size_t> with(group.begin(), group.end());
  with.push_back(candidate);
  return alignment_of_lines(pick(geometries, with)) != 4;
}

std::vector<LineGroup> paragraph_groups(std::span<const LinhaEditavel> lines, const DocumentFontChoice& documento,
                                        std::span<const ScannedFontMetrics> fonts) {
  const std::vector<LineGeometry> g = line_geometries(lines, documento, fonts);
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable; a NaN baseline goes after every number.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double x = g[a].baseline, y = g[b].baseline;
    if (std::isnan(x)) return false;
    return std::isnan(y) || x < y;
  });
  std::vector<std::vector<std::size_t>> groups;
  for (const std::size_t l : order) {
    if (!groups.empty()) {
      std::vector<std::size_t>& current = groups.back();
      if (can_join_paragraph(g, current, l)) {
        current.push_back(l);
        continue;
      }
      if (current.size() == 2) {
        const std::size_t a = current[0], b = current[1];
        const std::size_t alone[] = {b};
        if ((g[b].baseline - g[a].baseline) * 0.88 > g[l].baseline - g[b].baseline && can_join_paragraph(g, alone, l)) {
          current.pop_back();
          groups.push_back({b, l});
          continue;
        }
      }
    }
    groups.push_back({l});
  }
  std::vector<LineGroup> out;
  out.reserve(groups.size());
  for (std::vector<std::size_t>& members : groups) {
    LineGroup group;
    const std::size_t n = members.size();
    group.paragraph = n >= 2;
    group.line_spacing = n >= 2 ? (g[members.back()].baseline - g[members.front()].baseline) / static_cast<double>(n - 1) : 0;
    group.left = g[members.front()].left;
    group.right = g[members.front()].right;
    for (const std::size_t i : members) {
      group.left = nan_min(group.left, g[i].left);
      group.right = nan_max(group.right, g[i].right);
    }
    if (n >= 2) {
      const std::vector<LineGeometry> geoms = pick(g, members);
      int c = alignment_of_lines(geoms);
      if (c == 4) c = 0;
      if (c == 2) {
        group.alignment = ParagraphAlignment::right;
      } else if (c == 3) {
        group.alignment = ParagraphAlignment::center;
      } else {
        const double tol = tolerance_of(geoms);
        bool justified = true;
        for (std::size_t k = 0; k + 1 < n; ++k) {
          if (!(std::fabs(group.right - geoms[k].right) <= tol)) justified = false;
        }
        if (n == 2 && !geoms.front().other_font) justified = false;
        group.alignment = justified ? ParagraphAlignment::justify : ParagraphAlignment::left;
        if (c == 1) {
          double smallest = geoms[1].left;
          for (std::size_t k = 2; k < n; ++k) smallest = std::min(smallest, geoms[k].left);
          group.first_line_indent = geoms.front().left - smallest;
          group.left = smallest;
        }
      }
    }
    group.lines = std::move(members);
    out.push_back(std::move(group));
  }
  return out;
}

double block_font_size(const ScannedFontMetrics& font, std::span<const LinhaEditavel* const> lines,
                       ParagraphAlignment alignment) {
  std::vector<double> sizes;
  for (const LinhaEditavel* l : lines) sizes.push_back(l->tamanho);
  const double m = median(sizes);
  std::vector<double> kept;
  for (const LinhaEditavel* l : lines) {
    if (!l->medidas) continue;
    const std::string_view text = str_trim_motor(l->texto);
    if (utf16_length(text) <= 7) continue;
    const double w = text_advance_sum(font.avancos, text) - left_bearing(font, first_char(text)) - 0.04;
    const double estimate = w > 0 ? l->medidas->largura / w : 0;
    if (0.8 * m < estimate && estimate < 1.25 * m) kept.push_back(estimate);
  }
  if (kept.empty()) return round_to_twentieths(m);
  const double e = median(kept);
  double result = e;
  if (alignment == ParagraphAlignment::justify) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const double k : kept) {
      if (k >= 0.96 * e) smallest = std::min(smallest, k);
    }
    result = smallest;
  }
  return round_to_twentieths(result);
}

}  // namespace tolvanesk::motor
