/*
 * Builds text lines from a list of glyph spans. drop_duplicate_glyphs picks the spans to keep,
 * build_lines cuts them into contiguous ranges, drop_repeated_lines and flag_uniform_stacks work
 * on those ranges, and merge_line_fragments joins lines that lie apart in the list. The repeat and
 * stack steps read a line's main range alone, so they have to come before merging, which adds
 * extra ranges and relies on the stacked flag. Lines hold positions in the kept list, not text, so
 * that list must not change while they are in use. Smaller y counts as higher on the page.
 */
#include "text/layout.hpp"

#include "text/chars.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace varnosta::render::text {

namespace {

// The line's vertical extent follows its main text, not its scripts. A glyph over 15% taller, or
// one the line so far is a script of, replaces the extent: a line of height 10 takes the top and
// bottom of a glyph of height 12, since 12 > 11.5. A glyph of like size widens it; a script or a
// much smaller glyph leaves it alone.
void grow_line_by_scripts(LayoutLine& line, const Box& b, float hb) {
  if (hb > 1.15F * line.height || is_script_of(b, line.bbox, hb, line.height)) {
    line.bbox[1] = b[1];
    line.bbox[3] = b[3];
  } else if (!(line.height > 1.15F * hb) && !is_script_of(line.bbox, b, line.height, hb)) {
    line.bbox[1] = std::min(line.bbox[1], b[1]);
    line.bbox[3] = std::max(line.bbox[3], b[3]);
  }
  line.bbox[0] = std::min(line.bbox[0], b[0]);
  line.bbox[2] = std::max(line.bbox[2], b[2]);
  line.height = std::max(line.height, hb);
}

// A glyph as tall as the line and centred with it (most of a line's) is
// no script of the line nor the line of it: its extent is only taken in.
inline void grow_line(LayoutLine& line, const Box& b, float hb) {
  // The full path would give the same box: with no distance between the centres is_script_of fails
  // in both directions. The height needs no update.
  if (hb == line.height && centre_y(b) == centre_y(line.bbox)) {
    line.bbox[0] = std::min(line.bbox[0], b[0]);
    line.bbox[1] = std::min(line.bbox[1], b[1]);
    line.bbox[2] = std::max(line.bbox[2], b[2]);
    line.bbox[3] = std::max(line.bbox[3], b[3]);
    return;
  }
  grow_line_by_scripts(line, b, hb);
}

// p is the glyph before s and a the letter p itself hangs on, so a second mark over one letter is
// recognised although the first mark stands between them.
bool attached_mark(const std::vector<LayoutSpan>& kept, std::size_t p, std::size_t a, const LayoutSpan& s) {
  if (p < kept.size() && mark_attaches_to(kept[p], s)) return true;
  return a != p && a < kept.size() && mark_attaches_to(kept[a], s);
}

LayoutLine new_line(const std::vector<LayoutSpan>& kept, std::size_t i) {
  LayoutLine line;
  line.first = i;
  line.end = i + 1;
  line.bbox = kept[i].box;
  line.height = height_of(kept[i].box);
  if (!is_blank(kept[i].text)) line.inked_right = kept[i].box[2];
  return line;
}

// Appends `from`'s ranges to `into`'s extra ranges and grows its box.
void absorb(LayoutLine& into, LayoutLine& from) {
  // Grown as if the whole line were one glyph, so an absorbed superscript line does not stretch
  // the host's top. The caller has to mark `from` dead, or its spans would be laid out twice.
  grow_line(into, from.bbox, from.height);
  into.inked_right = std::max(into.inked_right, from.inked_right);
  if (!into.extra_ranges) into.extra_ranges.emplace();
  into.extra_ranges->emplace_back(from.first, from.end);
  if (from.extra_ranges) {
    for (const auto& r : *from.extra_ranges) into.extra_ranges->push_back(r);
  }
}

// Centres may differ by less than 30% of the smaller height, and the gap g, negative when the
// pieces overlap, must be under 1.2 of it. The height test divides a by b, so the order of the
// arguments counts: 10 against 14 gives 0.29 and passes, 14 against 10 gives 0.4 and fails.
bool fragments_merge(const LayoutLine& a, const LayoutLine& b) {
  const float mh = std::min(a.height, b.height);
  const float g = std::max(b.bbox[0] - a.bbox[2], a.bbox[0] - b.bbox[2]);
  if (!(std::abs(centre_y(a.bbox) - centre_y(b.bbox)) < 0.3F * mh)) return false;
  if (!(std::abs(a.height / b.height - 1) < 0.35F)) return false;
  if (a.stacked != b.stacked) return false;
  if (g < 1.2F * mh) return true;
  // A wider gap is accepted when `a` ends in a long run of blanks. With heights of 10, ink ending
  // at 100, blanks up to 125 and `b` starting at 190, the blank tail is 25 (at least 20) and the
  // gap 65 (under 80), so they merge.
  const float gap = b.bbox[0] - a.bbox[2];
  return std::isfinite(a.inked_right) && a.bbox[2] - a.inked_right >= 2 * mh && gap >= 0 && gap < 8 * mh;
}

// The strict width test also keeps two lines from being each other's host.
bool is_host(const LayoutLine& a, const LayoutLine& b) {
  if (!(b.bbox[2] - b.bbox[0] > a.bbox[2] - a.bbox[0])) return false;
  const float gap = std::max(a.bbox[0] - b.bbox[2], b.bbox[0] - a.bbox[2]);
  if (!(gap < 1.2F * b.height)) return false;
  if (a.stacked != b.stacked) return false;
  return is_script_of(b.bbox, a.bbox, b.height, a.height);
}

// Live lines ordered by vertical centre, for the neighbour queries of the
// merges.
class CentreIndex {
 public:
  // The lines still alive.
  CentreIndex(const std::vector<LayoutLine>& lines, const std::vector<bool>& alive) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (alive[i]) add(lines[i], i);
    }
  }
  void add(const LayoutLine& line, std::size_t i) { set_.insert({key(line), i}); }
  // The key comes from the line's box as it is now, so a line must be removed before its box
  // changes and added again after. Otherwise the old entry is not found and stays in the set.
  void remove(const LayoutLine& line, std::size_t i) { set_.erase({key(line), i}); }
  // Indices whose centre lies within `reach` of `cy`, in no set order.
  template <typename F>
  void within(float cy, float reach, F f) const {
    // A range that is not finite cannot be cut out by key, so the visitor gets the whole set and
    // its own tests decide.
    if (!std::isfinite(cy) || !std::isfinite(reach)) {
      for (const auto& e : set_) {
        if (!f(e.second)) return;
      }
      return;
    }
    for (auto it = set_.lower_bound({cy - reach, 0}); it != set_.end() && it->first <= cy + reach; ++it) {
      if (!f(it->second)) return;
    }
    // Lines with a NaN centre are never within reach.
  }

 private:
  // A NaN key would break the strict ordering std::set relies on; infinity sorts such lines last
  // and lets remove find them.
  static float key(const LayoutLine& line) {
    const float c = centre_y(line.bbox);
    return std::isnan(c) ? std::numeric_limits<float>::infinity() : c;
  }
  std::set<std::pair<float, std::size_t>> set_;
};

// Fragments of one visual line merged through the centre index: pairs are
// tried in (A, B) order; after a merge only the grown line's pairs are tried
// again, since all others were tried without success.
bool merge_fragments_pass(std::vector<LayoutLine>& lines, std::vector<bool>& alive, TestBudget& budget) {
  CentreIndex index(lines, alive);
  bool merged_any = false;
  for (std::size_t a = 0; a < lines.size(); ++a) {
    if (!alive[a]) continue;
    std::size_t current = a;
    for (;;) {
      // The lowest B that merges with the current line, and the lowest
      // earlier line that now merges with it.
      std::optional<std::size_t> partner;
      std::optional<std::size_t> earlier;
      bool out = false;
      // No partner lies outside this reach: fragments_merge wants the centres within 0.3 of the
      // smaller height, which is at most the current line's.
      index.within(centre_y(lines[current].bbox), 0.3F * lines[current].height, [&](std::size_t b) {
        if (b == current) return true;
        if (!budget.spend()) {
          out = true;
          return false;
        }
        // Both argument orders are tried because the height test is not symmetric. The lowest
        // index wins, whatever order the visit takes.
        if (b < current && (!earlier || b < *earlier) && fragments_merge(lines[b], lines[current])) earlier = b;
        if ((!partner || b < *partner) && fragments_merge(lines[current], lines[b])) partner = b;
        return true;
      });
      if (out) return merged_any;
      std::size_t keep = 0;
      std::size_t gone = 0;
      if (earlier && (!partner || *earlier < current)) {
        keep = *earlier;
        gone = current;
      } else if (partner) {
        keep = current;
        gone = *partner;
      } else {
        break;
      }
      index.remove(lines[keep], keep);
      index.remove(lines[gone], gone);
      absorb(lines[keep], lines[gone]);
      alive[gone] = false;
      index.add(lines[keep], keep);
      merged_any = true;
      // The grown box may now fit lines that failed before, so the search starts over from it. A
      // round that gets here has removed one line, which bounds the loop.
      current = keep;
    }
  }
  return merged_any;
}

// Script lines: each line looks for the nearest wider line it is a
// superscript or subscript of.
bool merge_scripts_pass(std::vector<LayoutLine>& lines, std::vector<bool>& alive, TestBudget& budget) {
  // The reach for hosts: is_script_of allows less than 0.7 of the host's height between the
  // centres, and no host is taller than this. Absorbing keeps the larger of two heights, so the
  // value holds for the whole pass.
  float tallest = 0.1F;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (alive[i] && lines[i].height > tallest) tallest = lines[i].height;
  }
  CentreIndex index(lines, alive);
  bool merged = false;
  for (std::size_t a = 0; a < lines.size(); ++a) {
    if (!alive[a]) continue;
    std::optional<std::size_t> host;
    bool out = false;
    const float cy = centre_y(lines[a].bbox);
    index.within(cy, tallest, [&](std::size_t b) {
      if (b == a) return true;
      if (!budget.spend()) {
        out = true;
        return false;
      }
      if (!is_host(lines[a], lines[b])) return true;
      if (!host) {
        host = b;
      } else {
        const float db = std::abs(centre_y(lines[b].bbox) - cy);
        const float dh = std::abs(centre_y(lines[*host].bbox) - cy);
        // The closest centre wins, and at equal distance the lower index. A NaN distance never
        // replaces a host already found.
        if (db < dh || (!(db > dh) && b < *host && db == dh)) host = b;
      }
      return true;
    });
    if (out) return merged;
    if (!host) continue;
    index.remove(lines[*host], *host);
    index.remove(lines[a], a);
    absorb(lines[*host], lines[a]);
    alive[a] = false;
    index.add(lines[*host], *host);
    merged = true;
  }
  return merged;
}

}  // namespace

// A mark belongs to a letter when its left edge falls within the letter's width, widened on both
// sides by 0.3 of the mark's height.
bool mark_attaches_to(const LayoutSpan& base, const LayoutSpan& mark) {
  if (!is_plain_mark_text(mark.text)) return false;
  if (base.text.empty() || all_white(base.text) || has_rtl(base.text)) return false;
  const float t = 0.3F * std::max(mark.box[3] - mark.box[1], 0.1F);
  return mark.box[0] >= base.box[0] - t && mark.box[0] <= base.box[2] + t;
}

// Returns the positions to keep, in order. A glyph goes when one of the four spans before it has
// the same text at nearly the same place; the first copy stays.
std::vector<std::size_t> drop_duplicate_glyphs(const std::vector<LayoutSpan>& spans) {
  std::vector<std::uint8_t> kept(spans.size(), 1);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const Box& b = spans[i].box;
    const float tol_y = std::max(b[3] - b[1], 0.1F) * 0.2F;
    const float w = b[2] - b[0];
    // Narrow glyphs get a tighter tolerance, or a doubled letter would pass for a copy: an l 2
    // wide and 12 high has tol_y 2.4, while the next l starts just 2 further on. Half the width
    // gives 1, so both stay.
    const float tol_x = w > 0 ? std::min(tol_y, w * 0.5F) : tol_y;
    const std::size_t low = i >= 4 ? i - 4 : 0;
    // None of the four before it stands within reach across (the usual
    // glyph, a glyph's width past the last one): no copy, and no test more.
    if (i >= 4) {
      const float x = b[0];
      const bool near = std::abs(spans[i - 1].box[0] - x) < tol_x ||
                        std::abs(spans[i - 2].box[0] - x) < tol_x ||
                        std::abs(spans[i - 3].box[0] - x) < tol_x ||
                        std::abs(spans[i - 4].box[0] - x) < tol_x;
      if (!near) continue;
    }
    for (std::size_t j = i; j-- > low;) {
      if (!kept[j]) continue;
      if (std::abs(spans[j].box[0] - b[0]) < tol_x && std::abs(spans[j].box[1] - b[1]) < tol_y &&
          spans[j].text == spans[i].text) {
        kept[i] = 0;
        break;
      }
    }
  }
  std::vector<std::size_t> out;
  out.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (kept[i]) out.push_back(i);
  }
  return out;
}

// Each span joins the line in progress or starts a new one; older lines are not looked at again.
// base_of gets the letter a mark hangs on, and for other spans their own position.
std::vector<LayoutLine> build_lines(const std::vector<LayoutSpan>& kept, std::vector<std::size_t>& base_of) {
  base_of.resize(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) base_of[i] = i;
  std::vector<LayoutLine> lines;
  float spread = 0;
  float line_x0 = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const LayoutSpan& s = kept[i];
    const float hi = height_of(s.box);
    // Whether the glyph may attach to another as a mark: asked once.
    const bool may_attach = is_plain_mark_text(s.text);
    if (lines.empty()) {
      lines.push_back(new_line(kept, i));
      spread = 0;
      line_x0 = s.box[0];
      continue;
    }
    LayoutLine& line = lines.back();
    const std::size_t p = line.end - 1;
    // Distances are taken from the letter under any marks, so an accent does not alter the gap to
    // the next glyph.
    const std::size_t a = base_of[p];
    const Box& ab = kept[a].box;
    const float ha = height_of(ab);
    bool join = false;
    if (may_attach && attached_mark(kept, p, a, s) && std::abs(centre_y(s.box) - centre_y(ab)) < ha) {
      join = true;
    } else {
      const float m = std::min(hi, ha);
      float k = std::min(line.height, hi);
      if (std::isnan(k)) k = line.height;
      const float gap = s.box[0] - ab[2];
      const float dcy = std::abs(centre_y(s.box) - centre_y(ab));
      // Glyphs close together may stand at more different levels. With heights 10 and 20, a gap of
      // 3 allows centres under 10 apart, a gap of 15 under 5.
      const float t = std::abs(gap) < m ? std::max(ha, hi) : m;
      // The three tests in turn: a glyph beside the last one (nearly all of
      // them) needs no look at the line's scripts.
      const auto c_a = [&] { return gap < 3 * m && dcy < 0.5F * t; };
      // Compares with the line instead of the last glyph, which brings text back to the line after
      // a script.
      const auto c_b = [&] {
        return std::abs(centre_y(s.box) - centre_y(line.bbox)) < 0.3F * k && std::abs(line.height / hi - 1) < 0.35F &&
               gap < 3 * k;
      };
      const auto c_c = [&] {
        return gap < 1.2F * line.height && (is_script_of(line.bbox, s.box, line.height, hi) ||
                                            is_script_of(s.box, line.bbox, hi, line.height));
      };
      // The left limit catches the jump back to a new line: with heights of 10, a glyph starting
      // 20 or more left of the last one does not join, even at the same level.
      join = s.box[0] > ab[0] - 2 * k && (c_a() || c_b() || c_c());
    }
    if (join) {
      // A second copy of the line starting here begins a line of its own.
      const LayoutSpan& f = kept[line.first];
      const float t = std::max(s.box[3] - s.box[1], 0.1F) * 0.2F;
      // The line must already reach further than its first glyph's height, and the next two glyphs
      // must repeat its second and third. Splitting gives the copy a range of its own, which
      // drop_repeated_lines needs because it compares whole lines.
      if (std::abs(f.box[0] - s.box[0]) < t && std::abs(f.box[1] - s.box[1]) < t && std::isfinite(spread) &&
          height_of(f.box) < spread && f.text == s.text) {
        bool both = true;
        for (std::size_t n = 0; n < 2 && both; ++n) {
          const std::size_t x = line.first + 1 + n;
          const std::size_t y = i + 1 + n;
          if (x >= kept.size() || y >= kept.size() || kept[x].text != kept[y].text) {
            both = false;
            break;
          }
          const float tol = 0.2F * height_of(kept[std::max(x, y)].box);
          both = std::abs(kept[x].box[0] - kept[y].box[0]) < tol && std::abs(kept[x].box[1] - kept[y].box[1]) < tol;
        }
        if (both) join = false;
      }
    }
    if (!join) {
      // push_back may move the lines in memory, so `line` must not be used after it.
      lines.push_back(new_line(kept, i));
      spread = 0;
      line_x0 = s.box[0];
      continue;
    }
    if (i > 0) {
      const std::size_t b = base_of[i - 1];
      // Takes the base of the previous glyph, not that glyph: marks 6 and 7 over letter 5 both get
      // 5.
      if (may_attach && attached_mark(kept, i - 1, b, s)) base_of[i] = b;
    }
    line.end = i + 1;
    grow_line(line, s.box, hi);
    if (!is_blank(s.text)) line.inked_right = std::max(line.inked_right, s.box[2]);
    spread = std::max({spread, std::abs(s.box[0] - line_x0), std::abs(s.box[2] - line_x0)});
  }
  return lines;
}

namespace {

// Converting a double outside the target's range is undefined in C++, so large values are clamped
// first and NaN becomes 0.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int32_t add_sat(std::int32_t a, std::int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct CellKey {
  std::uint64_t hash;
  std::int32_t qx;
  std::int32_t qy;
  bool operator==(const CellKey&) const = default;
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    return static_cast<std::size_t>(k.hash ^ (std::uint64_t(std::uint32_t(k.qx)) * 0x9E3779B97F4A7C15ULL) ^
                                    (std::uint64_t(std::uint32_t(k.qy)) << 17));
  }
};

}  // namespace

// Drops a line that repeats an already kept one glyph by glyph, in text and place. Lines of one
// glyph pass through untested.
void drop_repeated_lines(std::vector<LayoutLine>& lines, const std::vector<LayoutSpan>& kept) {
  std::unordered_map<CellKey, std::size_t, CellHash> cells;
  std::vector<std::optional<std::size_t>> next_in_chain;  // by output position
  std::vector<LayoutLine> out;
  out.reserve(lines.size());
  for (LayoutLine& line : lines) {
    const std::size_t count = line.end - line.first;
    if (count < 2) {
      out.push_back(std::move(line));
      // The empty link keeps next_in_chain in step with `out`, whose positions index it.
      next_in_chain.emplace_back();
      continue;
    }
    const LayoutSpan& f = kept[line.first];
    // A cell is a fifth of the line height, the same share as the position tolerance, so a copy of
    // like height lies in the same cell or one beside it. At height 10, a first glyph at 101 falls
    // in cell 50 and its copy at 99.5 in cell 49, found with dx = -1.
    const double unit = double(line.height) * 0.2;
    const std::int32_t qx = saturate_i32(std::floor(double(f.box[0]) / unit));
    const std::int32_t qy = saturate_i32(std::floor(double(f.box[1]) / unit));
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&h](std::uint8_t b) {
      h ^= b;
      h *= 0x100000001b3ULL;
    };
    // The texts with their lengths, each length in one step: the hash only
    // picks the cell's candidates, which are compared whole.
    for (std::size_t s = line.first; s < line.end; ++s) {
      h ^= kept[s].text.size();
      h *= 0x100000001b3ULL;
      for (char c : kept[s].text) mix(static_cast<std::uint8_t>(c));
    }
    // At most 32 kept lines are compared over the nine cells; after that the line is kept.
    int budget = 32;
    bool match = false;
    for (int dx = -1; dx <= 1 && !match && budget > 0; ++dx) {
      for (int dy = -1; dy <= 1 && !match && budget > 0; ++dy) {
        auto it = cells.find(CellKey{h, add_sat(qx, dx), add_sat(qy, dy)});
        std::optional<std::size_t> c = it == cells.end() ? std::nullopt : std::optional(it->second);
        while (c && budget > 0) {
          --budget;
          const LayoutLine& other = out[*c];
          if (other.end - other.first == count) {
            bool same = true;
            for (std::size_t n = 0; n < count && same; ++n) {
              const LayoutSpan& x = kept[line.first + n];
              const LayoutSpan& y = kept[other.first + n];
              const float tol = 0.2F * height_of(x.box);
              same = x.text == y.text && std::abs(x.box[0] - y.box[0]) < tol && std::abs(x.box[1] - y.box[1]) < tol;
            }
            if (same) {
              match = true;
              break;
            }
          }
          c = next_in_chain[*c];
        }
      }
    }
    if (match) continue;
    const CellKey key{h, qx, qy};
    auto it = cells.find(key);
    next_in_chain.push_back(it == cells.end() ? std::nullopt : std::optional(it->second));
    cells[key] = out.size();
    out.push_back(std::move(line));
  }
  lines = std::move(out);
}

// Finds lines of one shape set edge to edge: at least four, with eight or more spans, the same
// span count, and the same sides and height to an eighth of a unit.
void flag_uniform_stacks(std::vector<LayoutLine>& lines) {
  struct Key {
    std::size_t count;
    std::int64_t x0, x1, h;
    bool operator<(const Key& o) const { return std::tie(count, x0, x1, h) < std::tie(o.count, o.x0, o.x1, o.h); }
  };
  const auto round8 = [](float v) {
    // 100.04 gives 800 and 100.07 gives 801. The limits stay inside the int64 range, beyond which
    // the cast would be undefined.
    const double r = std::round(8.0 * double(v));
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
  };
  std::map<Key, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LayoutLine& l = lines[i];
    if (l.end - l.first < 8) continue;
    if (!std::all_of(l.bbox.begin(), l.bbox.end(), [](float v) { return std::isfinite(v); })) continue;
    groups[Key{l.end - l.first, round8(l.bbox[0]), round8(l.bbox[2]), round8(l.bbox[3] - l.bbox[1])}].push_back(i);
  }
  for (auto& [key, members] : groups) {
    if (members.size() < 4) continue;
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].bbox[1] < lines[b].bbox[1]; });
    std::size_t start = 0;
    // k runs one past the end so that the last run is closed too.
    for (std::size_t k = 1; k <= members.size(); ++k) {
      bool touch = false;
      if (k < members.size()) {
        const Box& prev = lines[members[k - 1]].bbox;
        const Box& next = lines[members[k]].bbox;
        touch = std::abs(next[1] - prev[3]) <= 0.05F * (prev[3] - prev[1]);
      }
      if (touch) continue;
      if (k - start >= 4) {
        for (std::size_t m = start; m < k; ++m) lines[members[m]].stacked = true;
      }
      start = k;
    }
  }
}

// The two passes take turns because absorbing a script can grow a line until another fragment
// fits. A further round follows only when a line was removed, so the loop ends. Surviving lines
// keep their order.
void merge_line_fragments(std::vector<LayoutLine>& lines, TestBudget& budget) {
  std::vector<bool> alive(lines.size(), true);
  for (;;) {
    merge_fragments_pass(lines, alive, budget);
    if (!merge_scripts_pass(lines, alive, budget)) break;
    if (budget.left == 0) break;
  }
  std::vector<LayoutLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (alive[i]) out.push_back(std::move(lines[i]));
  }
  lines = std::move(out);
}

}  // namespace varnosta::render::text
