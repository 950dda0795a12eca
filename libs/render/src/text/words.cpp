#include "text/chars.hpp"
#include "text/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace varnosta::render::text {

namespace {

}  // namespace

// IEEE total order on floats.
std::int32_t total_key(float v) {
  std::int32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

namespace {

// Ordered by x, then base, then span: one glyph's key is no other's.
struct SortKey {
  std::int32_t x;
  std::size_t base;
  std::size_t span;
  bool operator<(const SortKey& o) const {
    if (x != o.x) return x < o.x;
    if (base != o.base) return base < o.base;
    return span < o.span;
  }
};

class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  bool join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent_[b] = a;
    return true;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

OrderedLine order_line_words(const LayoutLine& line, const std::vector<LayoutSpan>& kept,
                             const std::vector<std::size_t>& base_of, LineRoom* given_room) {
  LineRoom own_room;
  LineRoom& room = given_room != nullptr ? *given_room : own_room;
  const float h = line.height;
  const auto key = [&](std::size_t s) { return SortKey{total_key(kept[base_of[s]].box[0]), base_of[s], s}; };
  const auto by_key = [&](std::size_t a, std::size_t b) { return key(a) < key(b); };
  std::vector<std::pair<std::size_t, std::size_t>>& ranges = room.ranges;
  ranges.assign(1, {line.first, line.end});
  if (line.extra_ranges) ranges.insert(ranges.end(), line.extra_ranges->begin(), line.extra_ranges->end());

  std::vector<std::size_t>& real = room.real;  // range numbers
  std::vector<std::size_t>& zero_width = room.zero_width;
  real.clear();
  zero_width.clear();
  // Whether a span of the line holds right-to-left text, asked on the way:
  // the line's order holds the spans of its ranges.
  bool rtl = false;
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    bool is_real = false;
    for (std::size_t s = ranges[r].first; s < ranges[r].second; ++s) {
      if (kept[s].box[2] - kept[s].box[0] > 0.05F * h) is_real = true;
      rtl = rtl || has_rtl(kept[s].text);
    }
    if (is_real) {
      real.push_back(r);
    } else {
      for (std::size_t s = ranges[r].first; s < ranges[r].second; ++s) zero_width.push_back(s);
    }
  }

  std::vector<std::size_t> order;
  std::vector<std::size_t>& forced = room.forced;  // spans before which a space is forced
  forced.clear();
  if (real.size() <= 1) {
    if (!real.empty()) {
      const auto [first, end] = ranges[real[0]];
      order.resize(end > first ? end - first : 0);
      std::iota(order.begin(), order.end(), first);
    }
    // The key is unique to each span: a line already in order (the usual
    // one) is left as it is. Each span's key is worked out once on the way.
    bool in_order = true;
    if (!order.empty()) {
      SortKey previous = key(order[0]);
      for (std::size_t k = 1; k < order.size() && in_order; ++k) {
        const SortKey next = key(order[k]);
        in_order = !(next < previous);
        previous = next;
      }
    }
    if (!in_order) std::sort(order.begin(), order.end(), by_key);
  } else {
    // Each span's key is worked out once, not at every comparison.
    struct Pair {
      SortKey key;
      std::size_t range;  // index into `real`
    };
    std::vector<Pair> pairs;
    std::size_t count = 0;
    for (std::size_t r : real) {
      if (ranges[r].second > ranges[r].first) count += ranges[r].second - ranges[r].first;
    }
    pairs.reserve(count);
    for (std::size_t k = 0; k < real.size(); ++k) {
      for (std::size_t s = ranges[real[k]].first; s < ranges[real[k]].second; ++s) pairs.push_back({key(s), k});
    }
    // Ranges side by side come in order already.
    const auto pair_less = [](const Pair& a, const Pair& b) { return a.key < b.key; };
    if (!std::is_sorted(pairs.begin(), pairs.end(), pair_less)) {
      std::sort(pairs.begin(), pairs.end(), pair_less);
    }
    UnionFind uf(real.size());
    bool joined = false;
    std::uint64_t budget = 16 * std::uint64_t(pairs.size());
    bool all_one = false;
    for (std::size_t i = 0; i < pairs.size() && !all_one; ++i) {
      const std::size_t c = pairs[i].key.span;
      if (base_of[c] != c) continue;
      const Box& cb = kept[c].box;
      for (std::size_t j = i + 1; j < pairs.size(); ++j) {
        if (budget == 0) {
          all_one = true;
          break;
        }
        --budget;
        const std::size_t n = pairs[j].key.span;
        const Box& nb = kept[n].box;
        if (!(nb[0] < cb[2])) break;
        if (base_of[n] != n) continue;
        const float hc = height_of(cb);
        const float hn = height_of(nb);
        if (is_script_of(cb, nb, hc, hn) || is_script_of(nb, cb, hn, hc)) continue;
        if (uf.find(pairs[i].range) == uf.find(pairs[j].range)) continue;
        if (std::min(cb[2], nb[2]) - nb[0] > 0.25F * std::min(hn, hc)) {
          uf.join(pairs[i].range, pairs[j].range);
          joined = true;
        }
      }
    }
    if (all_one) {
      for (std::size_t k = 1; k < real.size(); ++k) uf.join(0, k);
      joined = true;
    }
    if (!joined) {
      order.resize(pairs.size());
      for (std::size_t k = 0; k < pairs.size(); ++k) order[k] = pairs[k].key.span;
    } else {
      struct Piece {
        std::int32_t x;
        std::size_t first;
        std::vector<std::size_t> spans;
        std::vector<std::size_t> breaks;
      };
      std::vector<Piece> pieces;
      std::vector<std::vector<std::size_t>> components(real.size());
      for (std::size_t k = 0; k < real.size(); ++k) components[uf.find(k)].push_back(k);
      for (const auto& members : components) {
        if (members.empty()) continue;
        if (members.size() == 1) {
          for (std::size_t s = ranges[real[members[0]]].first; s < ranges[real[members[0]]].second; ++s) {
            pieces.push_back(Piece{total_key(kept[base_of[s]].box[0]), s, {s}, {}});
          }
          continue;
        }
        struct RangeInfo {
          float min_x;
          std::size_t first;
          std::vector<std::size_t> spans;
        };
        std::vector<RangeInfo> infos;
        for (std::size_t k : members) {
          RangeInfo info{std::numeric_limits<float>::infinity(), ranges[real[k]].first, {}};
          for (std::size_t s = ranges[real[k]].first; s < ranges[real[k]].second; ++s) {
            info.spans.push_back(s);
            info.min_x = std::min(info.min_x, kept[base_of[s]].box[0]);
          }
          std::sort(info.spans.begin(), info.spans.end(), by_key);
          infos.push_back(std::move(info));
        }
        std::sort(infos.begin(), infos.end(), [](const RangeInfo& a, const RangeInfo& b) {
          return std::pair(total_key(a.min_x), a.first) < std::pair(total_key(b.min_x), b.first);
        });
        Piece piece{total_key(infos[0].min_x), infos[0].first, {}, {}};
        float right = -std::numeric_limits<float>::infinity();
        for (const RangeInfo& info : infos) {
          piece.first = std::min(piece.first, info.first);
          if (!info.spans.empty() && !piece.spans.empty() && info.min_x < right - 0.5F * h) {
            piece.breaks.push_back(info.spans.front());
          }
          for (std::size_t s : info.spans) {
            piece.spans.push_back(s);
            right = std::max(right, kept[s].box[2]);
          }
        }
        pieces.push_back(std::move(piece));
      }
      std::sort(pieces.begin(), pieces.end(),
                [](const Piece& a, const Piece& b) { return std::pair(a.x, a.first) < std::pair(b.x, b.first); });
      for (Piece& p : pieces) {
        order.insert(order.end(), p.spans.begin(), p.spans.end());
        forced.insert(forced.end(), p.breaks.begin(), p.breaks.end());
      }
    }
  }
  if (!zero_width.empty()) {
    // Each zero-width glyph, in key order, goes right after the last glyph
    // of the line not to its right. The ones placed before it are never to
    // its right, so it follows them, and of the others it follows those up
    // to the last one whose x is not past its own: the last position from
    // which the least x onwards (a NaN x being no bar) is not past it.
    std::sort(zero_width.begin(), zero_width.end(), by_key);
    const std::size_t count = order.size();
    std::vector<float>& least_from = room.least_from;
    least_from.resize(count);
    float least = std::numeric_limits<float>::infinity();
    for (std::size_t k = count; k-- > 0;) {
      const float x = kept[base_of[order[k]]].box[0];
      least = std::min(std::isnan(x) ? -std::numeric_limits<float>::infinity() : x, least);
      least_from[k] = least;
    }
    std::vector<std::size_t>& merged = room.merged;
    merged.clear();
    merged.reserve(count + zero_width.size());
    std::size_t next = 0;
    for (std::size_t z : zero_width) {
      const float zx = kept[base_of[z]].box[0];
      // A NaN x is past no glyph.
      const std::size_t end =
          std::isnan(zx)
              ? count
              : static_cast<std::size_t>(std::partition_point(least_from.begin(), least_from.end(),
                                                              [zx](float m) { return m <= zx; }) -
                                         least_from.begin());
      for (; next < end; ++next) merged.push_back(order[next]);
      merged.push_back(z);
    }
    for (; next < count; ++next) merged.push_back(order[next]);
    order.swap(merged);
  }

  if (rtl) repair_rtl_spaces(order, kept);

  // Word breaks.
  const std::size_t n = order.size();
  std::vector<float>& gap = room.gap;
  std::vector<std::uint8_t>& measured = room.measured;
  std::vector<std::size_t>& prev_of = room.prev_of;
  gap.assign(n, std::numeric_limits<float>::quiet_NaN());
  measured.assign(n, 0);
  prev_of.assign(n, 0);
  float r = -std::numeric_limits<float>::infinity();
  std::optional<std::size_t> last;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t s = order[k];
    if (base_of[s] != s) {
      const std::size_t next = s + 1;
      if (next < kept.size() && std::abs(kept[next].box[0] - kept[s].box[2]) <= 0.05F * height_of(kept[s].box)) {
        r = std::max(r, kept[s].box[2]);
      }
      continue;
    }
    if (k > 0 && last) {
      gap[k] = kept[s].box[0] - r;
      measured[k] = 1;
      prev_of[k] = *last;
    }
    r = kept[s].box[2];
    last = k;
  }
  // A word space is a gap wider than 0.15 of the glyphs' own size (the
  // smaller of the two heights, a glyph box being one em tall), beyond the
  // letter spacing the content gave the pair. Glyphs set one by one a
  // fixed distance apart (character charts, cells) carry none, and stand
  // apart as every other reader puts them. Letter spacing is what a glyph
  // shown right after the one before it carries (the gap is what the
  // content put there): its character spacing whole, since it spaces every
  // letter alike and a word gap adds a space to it, and of its TJ numbers
  // what spaces letters (below), since a number also sets a word apart.
  // Letters spaced wider than `letter_spacing_limit` carry none.
  const auto carried = [&](std::size_t k) {
    const LayoutSpan& after = kept[order[k]];
    if (after.tracked == 0 && after.adjusted == 0) return false;
    const float size = std::min(height_of(kept[order[prev_of[k]]].box), height_of(after.box));
    return std::abs(gap[k] - (after.tracked + after.adjusted)) <= 0.02F * size;
  };
  // Letter spacing by TJ numbers, for pairs of two letters only: numbers
  // also space the signs of a formula, a row of symbols, the dots of an
  // ellipsis, which keep their gaps. Letters spaced evenly (three at least)
  // over a whole word, from a word's start to its end, carry their number:
  // a word expanded inside a line of body text. A run that stops inside a
  // word is a row of one-letter words set apart by the same number as the
  // words beside them, and stays apart. Another pair is allowed the
  // spacing of such a run beside it, else what the line usually puts
  // between its letters (the value at a third of the ascending list of its
  // pairs', 0 for a pair without): a word gap carries the letters' spacing
  // and a space more.
  const auto letters = [](std::string_view t) {
    if (t.empty()) return false;
    for (std::size_t at = 0; at < t.size();) {
      // A Latin letter is told at once, without decoding.
      const auto b = static_cast<unsigned char>(t[at]);
      if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
        ++at;
        continue;
      }
      if (!is_letter(next_char(t, at))) return false;
    }
    return true;
  };
  std::vector<float>& by_numbers = room.by_numbers;  // per position: what the numbers allow for
  by_numbers.clear();
  bool numbers = false;
  for (std::size_t k = 1; k < n && !numbers; ++k) numbers = measured[k] && kept[order[k]].adjusted != 0;
  if (numbers) {
    std::vector<std::size_t>& pairs = room.pairs;
    pairs.assign(static_cast<std::size_t>(std::count(measured.begin() + 1, measured.end(), 1)), 0);
    for (std::size_t k = 1, at = 0; k < n; ++k) {
      if (measured[k]) pairs[at++] = k;
    }
    const std::size_t m = pairs.size();
    std::vector<float>& value = room.value;
    std::vector<std::uint8_t>& within = room.within;  // a pair of two letters
    std::vector<std::uint8_t>& spaced = room.spaced;
    value.assign(m, 0.0F);
    within.assign(m, 0);
    spaced.assign(m, 0);
    // The second glyph of one pair is the first of the next (both are
    // base glyphs): its answer is carried on.
    std::size_t told_at = n;
    bool told = false;
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t k = pairs[i];
      const std::size_t p = prev_of[k];
      bool pair = told_at == p ? told : letters(kept[base_of[order[p]]].text);
      if (pair) {
        told = letters(kept[order[k]].text);
        told_at = k;
        pair = told;
      }
      within[i] = pair ? 1 : 0;
      if (within[i] && kept[order[k]].adjusted > 0 && carried(k)) {
        value[i] = kept[order[k]].adjusted;
        spaced[i] = 1;
      }
    }
    // The value at a third of the ascending list: the order is total, so
    // the element found in place is the one a whole sort puts there.
    std::vector<float>& sorted = room.sorted;
    sorted.assign(value.begin(), value.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(m / 3), sorted.end(),
                     [](float x, float y) { return total_key(x) < total_key(y); });
    const float usual = std::max(sorted[m / 3], 0.0F);
    const float tolerance = 0.02F * h;
    const auto alike = [&](std::size_t i, std::size_t j) {
      return spaced[i] && spaced[j] && std::abs(value[i] - value[j]) <= tolerance;
    };
    // A run's end is a word's when the pair past it is not of two letters
    // or carries more than the run (a word gap).
    const auto word_end = [&](std::size_t past, float v) {
      return !within[past] || (spaced[past] && value[past] > v + tolerance);
    };
    std::vector<std::uint8_t>& in_run = room.in_run;
    in_run.assign(m, 0);
    for (std::size_t i = 0; i < m;) {
      std::size_t end = i + 1;
      while (end < m && alike(end - 1, end)) ++end;
      const bool whole = end - i >= 2 && (i == 0 || word_end(i - 1, value[i])) &&
                         (end == m || word_end(end, value[end - 1]));
      for (std::size_t j = i; whole && j < end; ++j) in_run[j] = 1;
      i = end;
    }
    by_numbers.assign(n, 0.0F);
    for (std::size_t i = 0; i < m; ++i) {
      if (!spaced[i]) continue;
      float allowed = usual;
      if (in_run[i]) {
        allowed = value[i];
      } else if ((i > 0 && in_run[i - 1]) || (i + 1 < m && in_run[i + 1])) {
        allowed = std::numeric_limits<float>::infinity();
        if (i > 0 && in_run[i - 1]) allowed = std::min(allowed, value[i - 1]);
        if (i + 1 < m && in_run[i + 1]) allowed = std::min(allowed, value[i + 1]);
      }
      by_numbers[pairs[i]] = std::min(value[i], allowed);
    }
  }
  const float cluster = 0.6F * h;
  OrderedLine out;
  out.space_before.assign(n, 0);
  out.rtl = rtl;
  for (std::size_t k = 1; k < n; ++k) {
    if (!measured[k]) continue;
    const LayoutSpan& before = kept[base_of[order[prev_of[k]]]];
    const LayoutSpan& after = kept[base_of[order[k]]];
    const std::string_view a = before.text;
    const std::string_view b = after.text;
    float g = gap[k];
    const LayoutSpan& shown = kept[order[k]];
    if ((shown.tracked != 0 || shown.adjusted != 0) && carried(k)) {
      g -= shown.tracked + (by_numbers.empty() ? 0.0F : by_numbers[k]);
    }
    // The tests that rule a space out, cheapest first: most glyphs stand
    // closer than a space.
    const float size = std::min(height_of(before.box), height_of(after.box));
    const bool is_forced = std::find(forced.begin(), forced.end(), order[k]) != forced.end();
    if (!(g > 0.15F * size) && !is_forced) continue;
    const bool cluster_mark = (is_plain_mark_text(a) && has_cluster_script(a)) ||
                              (is_plain_mark_text(b) && has_cluster_script(b));
    if (cluster_mark && g < cluster) continue;
    if (is_blank(a) || is_blank(b) || ends_white(a) || starts_white(b)) continue;
    out.space_before[k] = 1;
  }
  out.order = std::move(order);
  return out;
}


namespace {

enum class Bidi : std::uint8_t { L, R, EN, Neutral };

bool all_chars(std::string_view t, bool (*f)(char32_t)) {
  if (t.empty()) return false;
  for (std::size_t at = 0; at < t.size();) {
    if (!f(next_char(t, at))) return false;
  }
  return true;
}

bool any_chars(std::string_view t, bool (*f)(char32_t)) {
  for (std::size_t at = 0; at < t.size();) {
    if (f(next_char(t, at))) return true;
  }
  return false;
}

bool is_number_separator_text(std::string_view t) {
  std::size_t at = 0;
  if (t.empty()) return false;
  const char32_t c = next_char(t, at);
  if (at != t.size()) return false;
  return c == 0x2B || c == 0x2C || c == 0x2D || c == 0x2E || c == 0x2F || c == 0x3A || c == 0x66B || c == 0x66C;
}

bool is_terminator(char32_t c) {
  return (c >= 0x23 && c <= 0x25) || (c >= 0xA2 && c <= 0xA5) || c == 0xB0 || c == 0x66A || c == 0x2030 ||
         (c >= 0x20A0 && c <= 0x20CF);
}

}  // namespace

bool rtl_majority(const std::vector<std::size_t>& order, const std::vector<LayoutSpan>& kept) {
  std::size_t ltr = 0;
  std::size_t rtl = 0;
  for (std::size_t s : order) {
    const std::string_view t = kept[s].text;
    for (std::size_t at = 0; at < t.size();) {
      const char32_t c = next_char(t, at);
      if (is_mark(c)) continue;
      if (is_rtl_char(c)) {
        if (is_letter(c)) ++rtl;
      } else if (is_letter(c)) {
        ++ltr;
      }
    }
  }
  return rtl > ltr;
}

int direction_class(std::string_view t) {
  bool strong = false;
  for (std::size_t at = 0; at < t.size();) {
    const char32_t c = next_char(t, at);
    if (is_mark(c)) continue;
    if (is_letter(c) && !is_rtl_char(c)) return 0;
    if (is_letter(c) || is_digit(c)) strong = true;
  }
  return strong ? 1 : 2;
}

void repair_rtl_spaces(std::vector<std::size_t>& order, const std::vector<LayoutSpan>& kept) {
  const std::size_t n = order.size();
  const int paragraph = rtl_majority(order, kept) ? 1 : 0;
  const auto marks_only = [&](std::size_t s) { return !kept[s].text.empty() && all_chars(kept[s].text, is_mark); };
  // The class of the nearest span outside the stretch with one other than
  // 2, walking away from position `at`; the paragraph's past the line's ends.
  const auto outside_class = [&](std::size_t at, bool forward) -> std::optional<int> {
    for (int looked = 0; looked < 8; ++looked) {
      if (forward ? at >= n : at == 0) return paragraph;
      const std::size_t p = forward ? at++ : --at;
      const int c = direction_class(kept[order[p]].text);
      if (c != 2) return c;
    }
    return std::nullopt;
  };
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t w = order[k];
    if (!all_white(kept[w].text)) continue;
    std::size_t next = w + 1;
    for (int skipped = 0; skipped < 8 && next < kept.size() && marks_only(next); ++skipped) ++next;
    if (next >= kept.size() || marks_only(next)) continue;
    const std::string_view nt = kept[next].text;
    const auto inside = [&](std::size_t p) { return order[p] > w && order[p] <= next; };
    std::size_t first = k;
    while (first > 0 && k - first < 9 && inside(first - 1)) --first;
    if (first == k) continue;
    std::size_t end = k + 1;
    while (end < n && end - k - 1 < 9 && inside(end)) ++end;
    if (std::find(order.begin() + static_cast<std::ptrdiff_t>(first), order.begin() + static_cast<std::ptrdiff_t>(end),
                  next) == order.begin() + static_cast<std::ptrdiff_t>(end)) {
      continue;
    }
    if (any_chars(nt, [](char32_t c) { return (is_letter(c) || is_digit(c)) && !is_rtl_char(c); })) continue;
    const int cls = direction_class(nt);
    const bool rtl = cls == 1 || (cls == 2 && outside_class(first, false) == 1 && outside_class(end, true) == 1);
    if (!rtl) continue;
    const Box& wb = kept[w].box;
    const Box& nb = kept[next].box;
    const float width = wb[2] - wb[0];
    const bool covers = wb[0] >= nb[0] && width > 0 && std::min(wb[2], nb[2]) - wb[0] >= 0.5F * width;
    const bool clear_before = first == 0 || kept[order[first - 1]].box[2] <= wb[0];
    if (covers && clear_before) {
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), order.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
}

void reorder_rtl_line(OrderedLine& line, const std::vector<LayoutSpan>& kept, const std::vector<std::size_t>& base_of) {
  const bool rtl_paragraph = rtl_majority(line.order, kept);
  const Bidi paragraph = rtl_paragraph ? Bidi::R : Bidi::L;
  struct Entry {
    Bidi cls;
    std::optional<std::size_t> span;  // none: a word space
    // Marks drawn over the span's right-to-left letters: read after them.
    std::vector<std::size_t> marks;
  };
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < line.order.size(); ++k) {
    const std::size_t s = line.order[k];
    if (k > 0 && line.space_before[k] != 0) entries.push_back({Bidi::Neutral, std::nullopt});
    const std::string_view t = kept[s].text;
    if (!entries.empty() && entries.back().span && !t.empty() && all_chars(t, is_mark)) {
      // A mark glyph of its own (a haraka, a niqqud point) sits over the
      // letter it belongs to, drawn just before it: it must not turn round
      // with the letters and fall on the letter read before its own.
      const LayoutSpan& base = kept[*entries.back().span];
      const Box& m = kept[s].box;
      const float reach = 0.3F * std::max(m[3] - m[1], 0.1F);
      if (has_rtl(base.text) && !all_chars(base.text, is_mark) && m[0] >= base.box[0] - reach &&
          m[0] <= base.box[2] + reach) {
        entries.back().marks.push_back(s);
        continue;
      }
    }
    Bidi cls = Bidi::Neutral;
    const bool rtl_non_digit = any_chars(t, [](char32_t c) { return is_rtl_char(c) && !is_digit(c); });
    if (rtl_non_digit) {
      cls = Bidi::R;
    } else if (any_chars(t, is_digit)) {
      cls = Bidi::EN;
    } else if (all_chars(t, is_mark)) {
      cls = Bidi::Neutral;
    } else if (any_chars(t, is_letter)) {
      cls = Bidi::L;
    }
    if (!entries.empty() && entries.back().span && all_chars(t, is_mark) && base_of[s] != s &&
        base_of[s] == base_of[*entries.back().span]) {
      cls = entries.back().cls;
    }
    entries.push_back({cls, s});
  }
  const std::size_t n = entries.size();
  const auto text_of = [&](std::size_t e) -> std::string_view {
    return entries[e].span ? std::string_view(kept[*entries[e].span].text) : std::string_view();
  };
  for (std::size_t e = 1; e + 1 < n; ++e) {
    if (entries[e].span && is_number_separator_text(text_of(e)) && entries[e - 1].cls == Bidi::EN &&
        entries[e + 1].cls == Bidi::EN) {
      entries[e].cls = Bidi::EN;
    }
  }
  const auto terminator_text = [&](std::size_t e) {
    return entries[e].cls == Bidi::Neutral && entries[e].span && all_chars(text_of(e), is_terminator);
  };
  for (std::size_t e = 1; e < n; ++e) {
    if (terminator_text(e) && entries[e - 1].cls == Bidi::EN) entries[e].cls = Bidi::EN;
  }
  for (std::size_t e = n; e-- > 1;) {
    if (terminator_text(e - 1) && entries[e].cls == Bidi::EN) entries[e - 1].cls = Bidi::EN;
  }
  Bidi strong = paragraph;
  for (Entry& e : entries) {
    if (e.cls == Bidi::L || e.cls == Bidi::R) strong = e.cls;
    if (e.cls == Bidi::EN && strong == Bidi::L) e.cls = Bidi::L;
  }
  for (std::size_t e = 0; e < n;) {
    if (entries[e].cls != Bidi::Neutral) {
      ++e;
      continue;
    }
    std::size_t end = e;
    while (end < n && entries[end].cls == Bidi::Neutral) ++end;
    const auto side = [&](std::optional<std::size_t> at) {
      if (!at) return paragraph;
      return entries[*at].cls == Bidi::EN ? Bidi::R : entries[*at].cls;
    };
    const Bidi before = side(e > 0 ? std::optional<std::size_t>(e - 1) : std::nullopt);
    const Bidi after = side(end < n ? std::optional<std::size_t>(end) : std::nullopt);
    const Bidi fill = before == after ? before : paragraph;
    for (std::size_t k = e; k < end; ++k) entries[k].cls = fill;
    e = end;
  }
  std::vector<int> level(n);
  int highest = 0;
  for (std::size_t e = 0; e < n; ++e) {
    level[e] = entries[e].cls == Bidi::R ? 1 : entries[e].cls == Bidi::EN ? 2 : rtl_paragraph ? 2 : 0;
    highest = std::max(highest, level[e]);
  }
  std::vector<std::size_t> seq(n);
  std::iota(seq.begin(), seq.end(), 0);
  for (int l = highest; l >= 1; --l) {
    for (std::size_t e = 0; e < n;) {
      if (level[seq[e]] < l) {
        ++e;
        continue;
      }
      std::size_t end = e;
      while (end < n && level[seq[end]] >= l) ++end;
      std::reverse(seq.begin() + static_cast<std::ptrdiff_t>(e), seq.begin() + static_cast<std::ptrdiff_t>(end));
      e = end;
    }
  }
  OrderedLine out;
  bool space_pending = false;
  for (std::size_t e : seq) {
    if (!entries[e].span) {
      space_pending = true;
      continue;
    }
    out.order.push_back(*entries[e].span);
    out.space_before.push_back(space_pending && !out.space_before.empty() ? 1 : 0);
    space_pending = false;
    for (std::size_t m : entries[e].marks) {
      out.order.push_back(m);
      out.space_before.push_back(0);
    }
  }
  line = std::move(out);
}

}  // namespace varnosta::render::text
