#include "funcoes/fonte_do_documento/linha.hpp"

#include "funcoes/escaneado/caracteres.hpp"

#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/utilidades.hpp"

#include <base/utf8.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace tolvanesk::motor {

namespace {

bool one_of(std::u32string_view set, char32_t ch) { return set.find(ch) != std::u32string_view::npos; }

constexpr std::u32string_view descenders = U"gjpqyçÇ";
constexpr std::u32string_view free_bottom = U"QJf";
constexpr std::u32string_view x_height_letters = U"acemnorsuvwxz";
constexpr std::u32string_view tall = U"bdfhklABCDEFGHIKLMNOPRSTUVWXYZ0123456789";

double clamp_slope(double a) {
  if (std::isnan(a)) return a;
  return std::clamp(a, -0.1, 0.1);
}

}  // namespace

std::optional<Baseline> fit_line_theil_sen(std::span<const PlanePoint> points) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) return Baseline{points[0].y, 0};
  const std::size_t step = std::max<std::size_t>(1, points.size() / 60);
  std::vector<PlanePoint> sample;
  for (std::size_t i = 0; i < points.size(); i += step) sample.push_back(points[i]);
  std::vector<double> slopes;
  for (std::size_t i = 0; i < sample.size(); ++i)
    for (std::size_t j = i + 1; j < sample.size(); ++j) {
      const double dx = sample[j].x - sample[i].x;
      if (std::fabs(dx) > 0.000001) slopes.push_back((sample[j].y - sample[i].y) / dx);
    }
  const double a = clamp_slope(slopes.empty() ? 0 : median(slopes));
  std::vector<double> intercepts;
  intercepts.reserve(points.size());
  for (const PlanePoint& p : points) intercepts.push_back(p.y - a * p.x);
  return Baseline{median(intercepts), a};
}

Baseline refine_baseline(std::span<const PlanePoint> points, Baseline line, double tolerance) {
  std::vector<PlanePoint> inliers;
  for (const PlanePoint& p : points)
    if (std::fabs(p.y - line.at(p.x)) <= tolerance) inliers.push_back(p);
  if (inliers.size() < 3) return line;
  double mx = 0, my = 0;
  for (const PlanePoint& p : inliers) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(inliers.size());
  my /= static_cast<double>(inliers.size());
  double sxy = 0, sxx = 0;
  for (const PlanePoint& p : inliers) {
    sxy += (p.x - mx) * (p.y - my);
    sxx += (p.x - mx) * (p.x - mx);
  }
  const double a = clamp_slope(sxx > 0.000001 ? sxy / sxx : 0);
  return {my - mx * a, a};
}

std::optional<PlanePoint> baseline_sample(char32_t ch, const std::optional<GlyphSegment>& segment) {
  if (!segment || !is_letter_or_digit(ch) || one_of(descenders, ch) || ch == U'Q' || ch == U'J') return std::nullopt;
  return PlanePoint{(segment->ink_left + segment->ink_right) * 0.5, segment->ink_bottom};
}

std::vector<PlanePoint> collect_baseline_samples(std::span<const char32_t> characters,
                                                 std::span<const std::optional<GlyphSegment>> segments) {
  std::vector<PlanePoint> out;
  const std::size_t n = std::min(characters.size(), segments.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (const auto p = baseline_sample(characters[k], segments[k])) out.push_back(*p);
  }
  return out;
}

double vertical_class_cost(const VerticalCostContext& context, std::size_t character, std::size_t group) {
  const double xh = context.x_height;
  if (std::isnan(xh) || xh <= 2) return 0;
  if (character >= context.characters.size() || group >= context.groups.size()) return 0;
  const char32_t ch = context.characters[character];
  const InkGroup& g = context.groups[group];
  const double cx = static_cast<double>(g.x0 + g.x1) / 2;
  const double base = context.baseline.at(cx);
  const double below = static_cast<double>(g.y1) - base;
  const double above = base - static_cast<double>(g.y0);
  int violated = 0;
  const bool letter = is_letter_or_digit(ch);
  if (one_of(descenders, ch)) {
    if (below < 0.12 * xh) ++violated;
  } else if (letter && !one_of(free_bottom, ch)) {
    if (below > 0.2 * xh) ++violated;
  }
  if (one_of(x_height_letters, ch)) {
    if (above > 1.3 * xh) ++violated;
  } else if (one_of(tall, ch)) {
    if (above < 1.12 * xh) ++violated;
  } else if (ch == U'.' || ch == U',') {
    if (static_cast<double>(g.x1 - g.x0) > 0.6 * xh || above > 0.55 * xh) ++violated;
  }
  return 0.8 * violated;
}

U32Map<double> observed_advances(const MissingSpaceContext& context) {
  U32Map<std::vector<double>> lists;
  const std::size_t n = std::min(context.characters.size(), context.segments.size());
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (k >= context.same_word.size() || !context.same_word[k]) continue;
    if (!context.segments[k] || !context.segments[k + 1]) continue;
    lists[static_cast<std::uint32_t>(context.characters[k])].push_back(context.segments[k + 1]->ink_left -
                                                                       context.segments[k]->ink_left);
  }
  U32Map<double> out;
  for (const auto& [ch, values] : lists) out.emplace(ch, median(values));
  return out;
}

double expected_advance(const MissingSpaceContext& context, const U32Map<double>& observed, std::size_t k) {
  if (k < context.characters.size()) {
    const auto found = observed.find(static_cast<std::uint32_t>(context.characters[k]));
    if (found != observed.end()) return found->second;
  }
  if (k >= context.cells_em.size()) return 0;
  if (k + 1 < context.cells_em.size())
    return (context.cells_em[k + 1].first - context.cells_em[k].first) * context.px_per_em;
  return (context.cells_em[k].second - context.cells_em[k].first) * context.px_per_em;
}

std::optional<std::string> find_missing_spaces(const MissingSpaceContext& context) {
  const std::size_t word_count = context.words.size();
  const std::size_t b = context.breaks.size();
  if (word_count == 0 || context.groups.empty()) return std::nullopt;
  const U32Map<double> observed = observed_advances(context);
  auto advance = [&](std::size_t k) { return expected_advance(context, observed, k); };

  // Ink word j: its first and last group.
  const std::size_t ink_words = b + 1;
  std::vector<std::size_t> first_group(ink_words), last_group(ink_words);
  for (std::size_t j = 0; j < ink_words; ++j) {
    first_group[j] = j == 0 ? 0 : context.breaks[j - 1] + 1;
    last_group[j] = j < b ? context.breaks[j] : context.groups.size() - 1;
    if (first_group[j] >= context.groups.size() || last_group[j] >= context.groups.size()) return std::nullopt;
  }
  auto span_x0 = [&](std::size_t j) { return static_cast<double>(context.groups[first_group[j]].x0); };
  auto span_x1 = [&](std::size_t j) { return static_cast<double>(context.groups[last_group[j]].x1); };
  auto groups_in = [&](std::size_t from, std::size_t to) -> double {  // ink words from..to inclusive
    return static_cast<double>(last_group[to]) - static_cast<double>(first_group[from]) + 1;
  };
  std::vector<double> word_expected(word_count, 0);
  for (std::size_t w = 0; w < word_count; ++w)
    for (const std::size_t k : context.words[w]) word_expected[w] += advance(k);

  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t cols = ink_words + 1;
  std::vector<double> cost((word_count + 1) * cols, inf);
  std::vector<std::size_t> chosen((word_count + 1) * cols, 0);
  cost[0] = 0;
  for (std::size_t w = 0; w < word_count; ++w)
    for (std::size_t l = 0; l <= ink_words; ++l) {
      const double here = cost[w * cols + l];
      if (!std::isfinite(here)) continue;
      const std::size_t top = std::min<std::size_t>(11, ink_words - l);
      for (std::size_t m = 1; m <= top; ++m) {
        const double expected = word_expected[w] + static_cast<double>(m - 1) * context.space;
        const double observed_width = span_x1(l + m - 1) - span_x0(l);
        const double count_difference =
            std::fabs(groups_in(l, l + m - 1) - static_cast<double>(context.words[w].size()));
        const double candidate = here + std::fabs(observed_width - expected) / std::fmax(context.space, expected) +
                                 0.3 * count_difference + 0.3 * static_cast<double>(m - 1);
        const std::size_t at = (w + 1) * cols + l + m;
        if (candidate < cost[at]) {
          cost[at] = candidate;
          chosen[at] = m;
        }
      }
    }

  std::set<std::size_t> accepted;
  auto has_cell = [&](std::size_t k) { return k < context.cells_em.size(); };
  auto letter = [&](std::size_t k) { return k < context.characters.size() && is_letter_or_digit(context.characters[k]); };
  std::size_t w = word_count;
  std::size_t l = ink_words;
  while (w > 0) {
    const std::size_t at = w * cols + l;
    const std::size_t m = chosen[at];
    if (!std::isfinite(cost[at]) || m == 0 || m > l) break;
    const std::vector<std::size_t>& word = context.words[w - 1];
    const std::size_t from = l - m;
    const bool underscore =
        std::any_of(word.begin(), word.end(), [&](std::size_t k) { return context.characters[k] == U'_'; });
    if (m >= 2 && !underscore && !word.empty()) {
      const double expected = word_expected[w - 1] + static_cast<double>(m - 1) * context.space;
      const double observed_width = span_x1(l - 1) - span_x0(from);
      const bool counts_agree = groups_in(from, l - 1) == static_cast<double>(word.size());
      for (std::size_t r = 1; r < m; ++r) {
        const std::size_t i = from + r;
        const double prev_x1 = span_x1(i - 1);
        const double next_x0 = span_x0(i);
        std::optional<std::size_t> t;
        if (counts_agree) {
          const auto g = static_cast<std::size_t>(groups_in(from, i - 1));
          if (g >= 1 && g <= word.size()) t = word[g - 1];
        } else if (word.size() >= 2) {
          const double scale = observed_width / std::fmax(expected, 1);
          const double target = (static_cast<double>(r) - 0.5) * context.space;
          const double mid = (prev_x1 + next_x0) / 2;
          double sum = 0;
          double best = inf;
          for (std::size_t c = 0; c + 1 < word.size(); ++c) {
            sum += advance(word[c]);
            const double distance = std::fabs(span_x0(from) + (target + sum) * scale - mid);
            if (distance < best) {
              best = distance;
              t = word[c];
            }
          }
        }
        if (!t || !has_cell(*t) || !has_cell(*t + 1) || !letter(*t) || !letter(*t + 1)) continue;
        const double ink_gap = next_x0 - prev_x1;
        const double predicted = (context.cells_em[*t + 1].first - context.cells_em[*t].second) * context.px_per_em;
        if (ink_gap - predicted >= 0.6 * context.space && ink_gap >= 0.75 * context.typical) accepted.insert(*t);
      }
    }
    w -= 1;
    l = from;
  }
  if (accepted.empty()) return std::nullopt;

  std::string out;
  std::size_t k = 0;
  for (const char32_t ch : context.normalized) {
    base::append_utf8(out, ch);
    if (char_is_whitespace_motor(ch)) continue;
    if (accepted.contains(k)) out.push_back(' ');
    ++k;
  }
  return out;
}

}  // namespace tolvanesk::motor
