/*
 * Puts a page's glyphs into reading order and writes them out with line ids and space flags.
 * assemble_page_text splits the glyphs into curved chains, four quarter-turn classes and slanted
 * directions, turns each group's boxes upright and lays it out through build_group_reading_order,
 * which takes spans to lines, lines to blocks and blocks to columns. The groups are then
 * interleaved by positions from further upright layouts, and Writer moves the spans to the output.
 * Layout works with indices and must be finished before writing, since writing takes the spans out
 * of the glyphs.
 */
#include "text/chars.hpp"
#include "text/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace varnosta::render::text {

namespace {

struct Block {
  std::vector<std::size_t> lines;
  Box bbox{};
};

float width_of(const Box& b) { return b[2] - b[0]; }
float block_height(const Box& b) { return b[3] - b[1]; }

bool overlaps_across(const Box& a, const Box& b) {
  return std::min(a[2], b[2]) - std::max(a[0], b[0]) > 0.3F * std::max(std::min(width_of(a), width_of(b)), 1.0F);
}

void unite(Box& into, const Box& b) {
  into[0] = std::min(into[0], b[0]);
  into[1] = std::min(into[1], b[1]);
  into[2] = std::max(into[2], b[2]);
  into[3] = std::max(into[3], b[3]);
}

// Lines into blocks: each line joins the first block whose last line it
// continues. Blocks are found through an index of their last lines' y1.
std::vector<Block> build_blocks(const std::vector<LayoutLine>& lines, TestBudget& budget) {
  std::vector<std::size_t> sorted(lines.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  // total_key gives NaN tops a fixed place, which a plain float comparison could not do for the
  // sort.
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    return total_key(lines[a].bbox[1]) < total_key(lines[b].bbox[1]);
  });
  float tallest = 0.1F;
  for (const LayoutLine& l : lines) {
    if (l.height > tallest) tallest = l.height;
  }
  std::vector<Block> blocks;
  std::multimap<float, std::size_t> by_bottom;  // last line's y1 -> block
  std::vector<std::multimap<float, std::size_t>::iterator> entry;
  for (std::size_t li : sorted) {
    const LayoutLine& l = lines[li];
    std::optional<std::size_t> chosen;
    // Spacing and size are tested against the block's last line, the shared width against the
    // whole block. The height ratio is taken over the new line, so growth is allowed more than
    // shrinking: after a line of height 10 one of 20 gives 0.5 and fits, after 20 one of 10 gives
    // 1 and does not.
    const auto test = [&](std::size_t bi) {
      const LayoutLine& p = lines[blocks[bi].lines.back()];
      const float d = l.bbox[1] - p.bbox[3];
      return d > -0.5F * p.height && d < 1.1F * std::max(p.height, l.height) &&
             overlaps_across(l.bbox, blocks[bi].bbox) && std::abs(p.height / l.height - 1) < 0.6F &&
             p.stacked == l.stacked;
    };
    const float y0 = l.bbox[1];
    // A line whose top is not finite is not looked up and opens a block of its own.
    if (std::isfinite(y0) && std::isfinite(tallest)) {
      // Wide enough for both spacing limits of the test, with the tallest line standing in for the
      // unknown one above. Bottoms outside it cannot pass.
      const float reach = 1.1F * std::max(tallest, l.height) + 0.5F * tallest;
      for (auto it = by_bottom.lower_bound(y0 - reach); it != by_bottom.end() && it->first <= y0 + reach; ++it) {
        if (!budget.spend()) break;
        if ((!chosen || it->second < *chosen) && test(it->second)) chosen = it->second;
      }
    }
    if (chosen) {
      Block& b = blocks[*chosen];
      b.lines.push_back(li);
      unite(b.bbox, l.bbox);
      // The block's last line has changed, so its entry moves to the new bottom. Multimap
      // iterators stay valid while other entries come and go, which lets `entry` hold them. A NaN
      // bottom is filed as infinity to keep the map ordered.
      by_bottom.erase(entry[*chosen]);
      entry[*chosen] = by_bottom.emplace(std::isnan(l.bbox[3]) ? std::numeric_limits<float>::infinity() : l.bbox[3],
                                         *chosen);
    } else {
      blocks.push_back(Block{{li}, l.bbox});
      entry.push_back(
          by_bottom.emplace(std::isnan(l.bbox[3]) ? std::numeric_limits<float>::infinity() : l.bbox[3],
                            blocks.size() - 1));
    }
  }
  return blocks;
}

// The greedy column order of the normal blocks; once the budget is spent
// the remaining blocks follow in creation order.
std::vector<std::size_t> order_blocks(const std::vector<Block>& blocks, const std::vector<LayoutLine>& lines,
                                      const std::vector<std::size_t>& normal, TestBudget& budget) {
  std::vector<std::size_t> remaining = normal;
  std::vector<std::size_t> out;
  out.reserve(normal.size());
  const auto y0 = [&](std::size_t b) { return blocks[b].bbox[1]; };
  const auto first_line_box = [&](std::size_t b) -> Box {
    if (blocks[b].lines.empty()) return blocks[b].bbox;
    return lines[blocks[b].lines.front()].bbox;
  };
  std::optional<std::size_t> last;
  while (!remaining.empty()) {
    // A round makes fewer than four tests for each remaining block: the topmost scan, the scan
    // below, the check of that candidate and the scan to the left. With this much left no `spend`
    // inside the round can fail, so the results are not looked at.
    if (budget.left < remaining.size() * 4) {
      out.insert(out.end(), remaining.begin(), remaining.end());
      break;
    }
    // d, below, left and pick are positions in `remaining`, while `last` is a block number and so
    // outlives the erase.
    std::size_t d = 0;
    for (std::size_t k = 1; k < remaining.size(); ++k) {
      budget.spend();
      if (total_key(y0(remaining[k])) < total_key(y0(remaining[d]))) d = k;
    }
    std::optional<std::size_t> pick;
    // First try to go on down the column: the nearest block that shares width with the one just
    // placed and starts no more than half a line height above its bottom.
    if (last) {
      const Block& q = blocks[*last];
      const Box& ql = lines[q.lines.back()].bbox;
      const float half = std::max(ql[3] - ql[1], 0.1F) * 0.5F;
      std::optional<std::size_t> below;
      for (std::size_t k = 0; k < remaining.size(); ++k) {
        budget.spend();
        const Box& c = blocks[remaining[k]].bbox;
        if (c[1] >= q.bbox[3] - half && overlaps_across(c, q.bbox) &&
            (!below || total_key(c[1]) < total_key(blocks[remaining[*below]].bbox[1]))) {
          below = k;
        }
      }
      if (below) {
        const Box& c = blocks[remaining[*below]].bbox;
        bool ok = c[1] - q.bbox[3] < 5 * half;
        const Box cf = first_line_box(remaining[*below]);
        for (std::size_t k = 0; k < remaining.size() && ok; ++k) {
          if (k == *below) continue;
          budget.spend();
          const Box& o = blocks[remaining[k]].bbox;
          if (o[1] < c[1] && std::min(o[2], c[2]) > std::max(o[0], c[0])) ok = false;
          const float vo = std::min(o[3], c[3]) - std::max(o[1], c[1]);
          if (o[2] <= c[0] + 1.0F && vo > 0.5F * std::min(block_height(o), block_height(c))) ok = false;
          const Box of = first_line_box(remaining[k]);
          const float fo = std::min(of[3], cf[3]) - std::max(of[1], cf[1]);
          if (fo > 0.3F * std::max(of[3] - of[1], cf[3] - cf[1])) ok = false;
        }
        if (ok) pick = *below;
      }
    }
    if (!pick) {
      // Otherwise start from the topmost block, but give way to the leftmost of the blocks beside
      // it on the left, so a left column that begins a little lower is read before the right one.
      const Box& db = blocks[remaining[d]].bbox;
      std::optional<std::size_t> left;
      for (std::size_t k = 0; k < remaining.size(); ++k) {
        budget.spend();
        const Box& o = blocks[remaining[k]].bbox;
        const float vo = std::min(o[3], db[3]) - std::max(o[1], db[1]);
        if (o[2] <= db[0] + 1.0F && vo > 0.5F * std::min(block_height(o), block_height(db)) &&
            (!left || total_key(o[0]) < total_key(blocks[remaining[*left]].bbox[0]))) {
          left = k;
        }
      }
      pick = left.value_or(d);
    }
    last = remaining[*pick];
    out.push_back(*last);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*pick));
  }
  return out;
}

}  // namespace

}  // namespace varnosta::render::text

namespace varnosta::render {

using namespace text;

namespace {

ReadingOrder layout_reading_order(const std::vector<LayoutSpan>& spans) {
  ReadingOrder result;
  if (spans.empty()) return result;
  const std::vector<std::size_t> kept_index = drop_duplicate_glyphs(spans);
  // Without duplicates (the usual page) the spans are laid out as given.
  std::vector<LayoutSpan> copy;
  if (kept_index.size() != spans.size()) {
    copy.reserve(kept_index.size());
    for (std::size_t i : kept_index) copy.push_back(spans[i]);
  }
  // Lines and blocks hold positions in this list, which may be the local copy.
  const std::vector<LayoutSpan>& kept = kept_index.size() == spans.size() ? spans : copy;
  std::vector<std::size_t> base_of;
  std::vector<LayoutLine> lines = build_lines(kept, base_of);
  drop_repeated_lines(lines, kept);
  flag_uniform_stacks(lines);
  TestBudget budget;
  merge_line_fragments(lines, budget);

  // A second budget, so costly merging of lines takes nothing from the blocks; build_blocks and
  // order_blocks share this one.
  TestBudget block_budget;
  std::vector<Block> blocks = build_blocks(lines, block_budget);
  std::vector<std::size_t> normal;
  std::vector<std::size_t> stacked;
  // build_blocks never mixes stacked and other lines in a block, so the first line speaks for all.
  // Stacked blocks skip the column order and follow in the order they were made.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    (lines[blocks[b].lines.front()].stacked ? stacked : normal).push_back(b);
  }
  std::vector<std::size_t> block_order = order_blocks(blocks, lines, normal, block_budget);
  block_order.insert(block_order.end(), stacked.begin(), stacked.end());

  result.order.reserve(kept.size());
  result.line_ids.reserve(kept.size());
  result.space_before.reserve(kept.size());
  std::uint32_t next_id = 0;
  const LayoutLine* previous = nullptr;
  std::size_t previous_block_size = 0;
  bool previous_reordered = false;
  LineRoom line_room;
  for (std::size_t b : block_order) {
    const Block& block = blocks[b];
    for (std::size_t k = 0; k < block.lines.size(); ++k) {
      const LayoutLine& l = lines[block.lines[k]];
      OrderedLine ordered = order_line_words(l, kept, base_of, &line_room);
      const bool reordered = ordered.rtl;
      if (reordered) reorder_rtl_line(ordered, kept, base_of);
      bool continues = false;
      float mh = 0;
      // The first line of a block can carry on the line written before it, when one visual line
      // fell into two blocks. Right-to-left lines are left out.
      if (k == 0 && previous != nullptr && !reordered && !previous_reordered) {
        const LayoutLine& p = *previous;
        mh = std::min(p.height, l.height);
        const float gap = l.bbox[0] - p.bbox[2];
        const float big = 8 * std::max(p.height, l.height);
        // The baseline is estimated at a fifth of the height above the box's bottom, so different
        // sizes compare as level: bottoms 102 and 104 with heights 10 and 20 both give 100.
        const bool baseline =
            std::abs((p.bbox[3] - 0.2F * p.height) - (l.bbox[3] - 0.2F * l.height)) < 0.2F * mh;
        bool fits = false;
        // After a lone line may come another lone line, or a longer block if the lone line is
        // shorter than eight of its heights. After a longer block only a lone line qualifies.
        if (previous_block_size == 1) {
          fits = gap < big && (block.lines.size() < 2 || p.bbox[2] - p.bbox[0] < 8 * p.height);
        } else {
          fits = block.lines.size() <= 1 && gap < big;
        }
        continues = gap > -0.15F * mh && baseline && fits && p.stacked == l.stacked;
      }
      // next_id is the next free number, so the line before holds next_id - 1.
      const std::uint32_t id = continues ? (next_id == 0 ? 0 : next_id - 1) : next_id;
      const std::size_t at = result.order.size();
      const std::size_t count = ordered.order.size();
      result.order.insert(result.order.end(), ordered.order.begin(), ordered.order.end());
      result.line_ids.insert(result.line_ids.end(), count, id);
      const std::size_t flags = std::min(count, ordered.space_before.size());
      result.space_before.insert(result.space_before.end(), ordered.space_before.begin(),
                                 ordered.space_before.begin() + static_cast<std::ptrdiff_t>(flags));
      result.space_before.resize(at + count, 0);
      // The gap between the two joined lines is judged here, as order_line_words sees one line at
      // a time. With heights of 10, a gap of 2 sets the space and a gap of 1 does not.
      if (continues && count > 0) result.space_before[at] = l.bbox[0] - previous->bbox[2] > 0.15F * mh ? 1 : 0;
      if (!continues && next_id < std::numeric_limits<std::uint32_t>::max()) ++next_id;
      previous = &l;
      previous_block_size = block.lines.size();
      previous_reordered = reordered;
    }
  }
  // From positions in `kept` back to positions in `spans`: with span 2 dropped as a copy, position
  // 2 becomes 3.
  for (std::size_t& pos : result.order) pos = kept_index[pos];
  return result;
}

}  // namespace

ReadingOrder build_reading_order(const std::vector<TextSpan>& spans) {
  std::vector<LayoutSpan> layout;
  layout.reserve(spans.size());
  for (const TextSpan& s : spans) layout.push_back(LayoutSpan{s.box, s.text});
  return layout_reading_order(layout);
}

// `indices` and `boxes` go pairwise; the boxes are in the group's own upright frame, and the
// resulting order is in glyph numbers. `top` is taken from the page boxes instead, so groups of
// different turns can be compared. It stays infinite when no glyph has a usable one.
GroupReadingOrder build_group_reading_order(const std::vector<ExtractedGlyph>& glyphs,
                                            std::vector<std::size_t> indices, std::vector<Box> boxes,
                                            std::uint8_t kind, std::uint8_t orientation, LayoutRoom* room) {
  GroupReadingOrder group;
  group.kind = kind;
  group.orientation = orientation;
  group.top = std::numeric_limits<float>::infinity();
  std::vector<LayoutSpan> own;
  std::vector<LayoutSpan>& spans = room != nullptr ? room->spans : own;
  spans.clear();
  const std::size_t n = std::min(indices.size(), boxes.size());
  spans.resize(n);
  std::vector<std::size_t> source(n);
  std::size_t used = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t g = indices[k];
    if (g >= glyphs.size()) continue;
    const float y0 = glyphs[g].span.box[1];
    if (!std::isnan(y0) && y0 < group.top) group.top = y0;
    spans[used] = LayoutSpan{boxes[k], glyphs[g].span.text, glyphs[g].tracked, glyphs[g].adjusted};
    source[used++] = g;
  }
  spans.resize(used);
  source.resize(used);
  ReadingOrder order = layout_reading_order(spans);
  // Every position names one of the spans given (the usual case): the
  // lists are taken over whole.
  if (std::all_of(order.order.begin(), order.order.end(), [&](std::size_t p) { return p < source.size(); })) {
    for (std::size_t& p : order.order) p = source[p];
    group.order = std::move(order.order);
    group.line_ids = std::move(order.line_ids);
    group.space_before = std::move(order.space_before);
    return group;
  }
  group.order.reserve(order.order.size());
  group.line_ids.reserve(order.order.size());
  group.space_before.reserve(order.order.size());
  for (std::size_t k = 0; k < order.order.size(); ++k) {
    // An entry is left out of all three lists at once, to keep them parallel.
    if (order.order[k] >= source.size()) continue;
    group.order.push_back(source[order.order[k]]);
    group.line_ids.push_back(order.line_ids[k]);
    group.space_before.push_back(order.space_before[k]);
  }
  return group;
}

// The box of a glyph with its writing direction as the x axis. For direction (0, 1) the corner (5,
// 20) becomes (20, -5). The ends are the means of corners 0 and 3 and of 1 and 2, so a skewed quad
// does not reach into its neighbours; the height takes the extreme corners.
Box rotated_quad_box(const std::array<float, 8>& q, double dx, double dy) {
  double tx[4];
  double ty[4];
  for (int c = 0; c < 4; ++c) {
    const double x = q[2 * c];
    const double y = q[2 * c + 1];
    tx[c] = dx * x + dy * y;
    ty[c] = dx * y - dy * x;
  }
  const double left = (tx[0] + tx[3]) / 2;
  const double right = (tx[1] + tx[2]) / 2;
  return Box{static_cast<float>(std::min(left, right)), static_cast<float>(std::min({ty[0], ty[1], ty[2], ty[3]})),
             static_cast<float>(std::max(left, right)), static_cast<float>(std::max({ty[0], ty[1], ty[2], ty[3]}))};
}

namespace {

// Turns a page box so that its class reads upright. With w 600 and h 800, {100, 200, 110, 250}
// becomes {200, 490, 250, 500} in class 1 and {550, 100, 600, 110} in class 3. Subtracting
// reverses the edges, hence b[2] before b[0], which keeps the smaller one first.
Box class_box(const Box& b, std::uint64_t cls, float w, float h) {
  switch (cls) {
    case 1: return Box{b[1], w - b[2], b[3], w - b[0]};
    case 2: return Box{w - b[2], h - b[3], w - b[0], h - b[1]};
    case 3: return Box{h - b[3], b[0], h - b[1], b[2]};
    default: return b;
  }
}

// The dot product rules out the opposite direction and the cross product bounds the angle, for
// unit vectors at about 8.6 degrees.
bool runs_with(double dx, double dy, double ex, double ey) {
  return dx * ex + dy * ey > 0 && std::abs(dx * ey - dy * ex) <= double(0.15F);
}

struct Writer {
  ExtractedPageText& out;
  std::vector<ExtractedGlyph>& glyphs;
  std::vector<std::uint8_t> written;  // one flag a glyph

  // The first line id after those written; it stops at the largest value instead of wrapping to 0.
  std::uint32_t base() const {
    if (out.line_ids.empty()) return 0;
    const std::uint32_t last = out.line_ids.back();
    return last == std::numeric_limits<std::uint32_t>::max() ? last : last + 1;
  }
  // Writes glyphs with their own line ids (shifted past what is written).
  void write(const std::vector<std::size_t>& order, const std::vector<std::uint32_t>& ids,
             const std::vector<std::uint8_t>& flags, std::size_t from, std::size_t to, bool single_line) {
    const std::uint32_t b = base();
    const std::size_t count = glyphs.size();
    // The lists of ids and flags are made room in for every glyph of the
    // range, and cut back to those written.
    const std::size_t room = to > from ? to - from : 0;
    std::size_t id_at = out.line_ids.size();
    std::size_t flag_at = out.space_before.size();
    out.line_ids.resize(id_at + room);
    out.space_before.resize(flag_at + room);
    for (std::size_t k = from; k < to; ++k) {
      const std::size_t g = order[k];
      if (g >= count || written[g]) continue;
      // The span is moved out below, so a second visit would append what the move left behind.
      // Nothing may read a glyph's span after this.
      written[g] = 1;
      // With 7 as the last id written, a group's ids 0, 0, 1 become 8, 8, 9, while a single line
      // gets 8 throughout. The sum is made in 64 bits and capped, so it cannot wrap.
      const std::uint64_t id = single_line ? b : std::uint64_t{b} + ids[k];
      out.spans.push_back(std::move(glyphs[g].span));
      out.line_ids[id_at++] = static_cast<std::uint32_t>(std::min<std::uint64_t>(id, 0xFFFFFFFFULL));
      out.space_before[flag_at++] = flags[k];
    }
    out.line_ids.resize(id_at);
    out.space_before.resize(flag_at);
  }
};

}  // namespace

// Appends to `out` and takes the spans out of the glyphs it writes. The glyphs are split into
// groups, the groups laid out, the places of taken lines and other groups worked out, and only
// then is anything written, because the earlier phases still read the spans' boxes and texts.
void assemble_page_text(std::vector<ExtractedGlyph>& glyphs, float width, float height, ExtractedPageText& out,
                        LayoutRoom* room) {
  std::array<std::vector<std::size_t>, 4> classes;
  struct Direction {
    double dx, dy;
    std::vector<std::size_t> members;
  };
  std::vector<Direction> directions;
  // Curved chains: runs of consecutive glyphs that follow a bending line.
  std::vector<std::uint8_t> taken(glyphs.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> chains;
  // A run becomes a chain when it has two glyphs or more, at least one is slanted and the
  // directions really vary. A straight slanted run is left to the direction groups.
  const auto close_chain = [&](std::size_t first, std::size_t end) {
    if (end - first < 2) return;
    const ExtractedGlyph& f = glyphs[first];
    bool slanted = false;
    bool all_run = true;
    for (std::size_t k = first; k < end; ++k) {
      slanted = slanted || std::min(std::abs(glyphs[k].dx), std::abs(glyphs[k].dy)) > 0.15;
      all_run = all_run && runs_with(f.dx, f.dy, glyphs[k].dx, glyphs[k].dy);
    }
    if (!slanted || all_run) return;
    for (std::size_t k = first; k < end; ++k) taken[k] = 1;
    chains.emplace_back(first, end);
  };
  // A chain is kept only when one of its glyphs is slanted: a page without
  // any (the usual one) has none to look for.
  const bool any_slanted = std::any_of(glyphs.begin(), glyphs.end(), [](const ExtractedGlyph& g) {
    // For unit directions, (0.98, 0.17) counts as slanted and (0.995, 0.1) does not.
    return std::min(std::abs(g.dx), std::abs(g.dy)) > 0.15;
  });
  std::size_t chain_start = 0;
  for (std::size_t i = 1; any_slanted && i <= glyphs.size(); ++i) {
    bool continues = false;
    if (i < glyphs.size()) {
      const ExtractedGlyph& p = glyphs[i - 1];
      const ExtractedGlyph& q = glyphs[i];
      // True for a turn of less than 45 degrees, where the cross product is smaller than the dot
      // product.
      if (std::abs(p.dx * q.dy - p.dy * q.dx) < p.dx * q.dx + p.dy * q.dy) {
        // b is the new glyph seen along the previous one's direction, for the gap and offset
        // between them; c sees it along its own, which gives its height. The run goes on when the
        // centre is under half a height off, the gap under three heights, and the start less than
        // two heights back.
        const Box a = rotated_quad_box(p.span.quad, p.dx, p.dy);
        const Box b = rotated_quad_box(q.span.quad, p.dx, p.dy);
        const Box c = rotated_quad_box(q.span.quad, q.dx, q.dy);
        const double h = std::max(std::min(double(a[3]) - a[1], double(c[3]) - c[1]), 0.1);
        continues = 0.5 * h > std::abs((double(b[1]) + b[3]) / 2 - (double(a[1]) + a[3]) / 2) &&
                    3 * h > double(b[0]) - a[2] && double(b[0]) > a[0] - 2 * h;
      }
    }
    if (!continues) {
      close_chain(chain_start, i);
      chain_start = i;
    }
  }
  // The quarter-turn classes are counted first and filled in place: nearly
  // every glyph of a page goes to one of them.
  std::array<std::size_t, 4> class_sizes{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const ExtractedGlyph& g = glyphs[i];
    // These conditions must match the filling loop below: class_fill indexes the lists unchecked,
    // so a difference would write past the end or leave zeros that name glyph 0.
    if (!taken[i] && !(std::min(std::abs(g.dx), std::abs(g.dy)) > 0.15) && g.orientation < 4) {
      ++class_sizes[g.orientation];
    }
  }
  for (std::uint8_t c = 0; c < 4; ++c) classes[c].resize(class_sizes[c]);
  std::array<std::size_t, 4> class_fill{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const ExtractedGlyph& g = glyphs[i];
    if (taken[i]) continue;
    if (std::min(std::abs(g.dx), std::abs(g.dy)) > 0.15) {
      // Compared with the direction of the group's first glyph, which does not change, so a group
      // cannot drift round step by step.
      auto it = std::find_if(directions.begin(), directions.end(),
                             [&](const Direction& d) { return runs_with(d.dx, d.dy, g.dx, g.dy); });
      if (it == directions.end()) {
        directions.push_back(Direction{g.dx, g.dy, {i}});
      } else {
        it->members.push_back(i);
      }
    } else if (g.orientation < 4) {
      classes[g.orientation][class_fill[g.orientation]++] = i;
    }
  }
  std::vector<GroupReadingOrder> records;
  for (std::uint8_t c = 0; c < 4; ++c) {
    if (classes[c].empty()) continue;
    std::vector<Box> boxes(classes[c].size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const Box& b = glyphs[classes[c][k]].span.box;
      boxes[k] = c == 0 ? b : class_box(b, c, width, height);
    }
    // Kind 1 marks the quarter-turn groups, 0 the chains and directions.
    records.push_back(build_group_reading_order(glyphs, std::move(classes[c]), std::move(boxes), 1, c, room));
  }
  std::stable_sort(records.begin(), records.end(), [](const GroupReadingOrder& a, const GroupReadingOrder& b) {
    return total_key(a.top) < total_key(b.top);
  });

  // Vertical lines inside the upright text are taken out of their records
  // and placed among the upright lines where a joint layout puts them.
  struct TakenLine {
    std::vector<std::size_t> order;
    std::vector<std::uint8_t> space_before;
    std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
  };
  std::vector<TakenLine> taken_lines;
  std::vector<std::uint64_t> joint_position(glyphs.size(), std::numeric_limits<std::uint64_t>::max());
  // Points into `records`, so it is set after the sort, and the list must not grow or be reordered
  // from here on.
  GroupReadingOrder* upright = nullptr;
  for (GroupReadingOrder& r : records) {
    if (r.kind == 1 && r.orientation == 0) upright = &r;
  }
  // Strictly more glyphs than any other record: on a page of mainly vertical text, the vertical
  // lines stay in their records.
  const bool upright_largest =
      upright != nullptr && std::all_of(records.begin(), records.end(), [&](const GroupReadingOrder& r) {
        return &r == upright || upright->order.size() > r.order.size();
      });
  // The upright text's area matters only to vertical lines to take out.
  const bool any_vertical = std::any_of(records.begin(), records.end(), [](const GroupReadingOrder& r) {
    return r.kind == 1 && (r.orientation == 1 || r.orientation == 3);
  });
  if (upright_largest && any_vertical) {
    Box area{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (std::size_t g : upright->order) unite(area, glyphs[g].span.box);
    for (GroupReadingOrder& r : records) {
      if (r.kind != 1 || (r.orientation != 1 && r.orientation != 3)) continue;
      GroupReadingOrder kept_lines = r;
      kept_lines.order.clear();
      kept_lines.line_ids.clear();
      kept_lines.space_before.clear();
      for (std::size_t start = 0; start < r.order.size();) {
        std::size_t end = start + 1;
        while (end < r.order.size() && r.line_ids[end] == r.line_ids[start]) ++end;
        Box line{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                 -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (std::size_t k = start; k < end; ++k) unite(line, glyphs[r.order[k]].span.box);
        // The centre decides, so a vertical line that sticks out of the upright area at one end is
        // still taken, while one in the margin beside it stays.
        const float cx = (line[0] + line[2]) / 2;
        const float cy = (line[1] + line[3]) / 2;
        if (cx >= area[0] && cx <= area[2] && cy >= area[1] && cy <= area[3]) {
          taken_lines.push_back(TakenLine{{r.order.begin() + std::ptrdiff_t(start), r.order.begin() + std::ptrdiff_t(end)},
                                          {r.space_before.begin() + std::ptrdiff_t(start),
                                           r.space_before.begin() + std::ptrdiff_t(end)}});
        } else {
          for (std::size_t k = start; k < end; ++k) {
            kept_lines.order.push_back(r.order[k]);
            kept_lines.line_ids.push_back(r.line_ids[k]);
            kept_lines.space_before.push_back(r.space_before[k]);
          }
        }
        start = end;
      }
      r = std::move(kept_lines);
    }
    if (!taken_lines.empty()) {
      // The upright glyphs and the taken lines are laid out together by their page boxes, as if
      // all were upright. That order is not written; it only tells how early the first glyph of a
      // taken line comes among the upright ones.
      std::vector<std::size_t> joint = upright->order;
      for (const TakenLine& t : taken_lines) joint.insert(joint.end(), t.order.begin(), t.order.end());
      std::vector<Box> boxes;
      for (std::size_t g : joint) boxes.push_back(glyphs[g].span.box);
      const GroupReadingOrder laid = build_group_reading_order(glyphs, std::move(joint), std::move(boxes), 1, 0, room);
      for (std::size_t k = 0; k < laid.order.size(); ++k) joint_position[laid.order[k]] = k;
      for (TakenLine& t : taken_lines) {
        for (std::size_t g : t.order) t.position = std::min(t.position, joint_position[g]);
      }
      std::stable_sort(taken_lines.begin(), taken_lines.end(),
                       [](const TakenLine& a, const TakenLine& b) { return a.position < b.position; });
    }
  }

  std::vector<GroupReadingOrder> others;
  for (const auto& [first, end] : chains) {
    // Laid end to end along a straight line.
    std::vector<std::size_t> members;
    std::vector<Box> boxes;
    double o = 0;
    double a = 0;
    for (std::size_t k = first; k < end; ++k) {
      const ExtractedGlyph& g = glyphs[k];
      const Box own = rotated_quad_box(g.span.quad, g.dx, g.dy);
      if (k > first) {
        const ExtractedGlyph& prev = glyphs[k - 1];
        const Box d = rotated_quad_box(g.span.quad, prev.dx, prev.dy);
        const Box p = rotated_quad_box(prev.span.quad, prev.dx, prev.dy);
        // Each step is measured in the previous glyph's direction and added up, which unrolls the
        // curve: `a` is the left edge and `o` the centre across. If the next glyph starts 8
        // further along with its centre 0.5 off, a grows by 8 and o by 0.5.
        o += ((double(d[1]) + d[3]) - (double(p[1]) + p[3])) / 2;
        a += double(d[0]) - p[0];
      }
      const double h = double(own[3]) - own[1];
      members.push_back(k);
      boxes.push_back(Box{static_cast<float>(a), static_cast<float>(o - h / 2),
                          static_cast<float>(a + (double(own[2]) - own[0])), static_cast<float>(o + h / 2)});
    }
    others.push_back(build_group_reading_order(glyphs, std::move(members), std::move(boxes), 0, 0, room));
  }
  for (Direction& d : directions) {
    std::vector<Box> boxes;
    // Turned by the group's direction, not the glyph's own, so the boxes share one frame.
    for (std::size_t i : d.members) boxes.push_back(rotated_quad_box(glyphs[i].span.quad, d.dx, d.dy));
    others.push_back(build_group_reading_order(glyphs, std::move(d.members), std::move(boxes), 0, 0, room));
  }
  // Reference positions from the upright layout, to place the others.
  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> position(glyphs.size(), none);
  std::vector<std::uint64_t> other_position;
  if (!others.empty()) {
    // A second layout that sorts slanted and curved glyphs by their orientation too, to give them
    // places in one page-wide sequence. It is skipped when there is no such group to place.
    std::array<std::vector<std::size_t>, 4> all;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      if (glyphs[i].orientation < 4) all[glyphs[i].orientation].push_back(i);
    }
    std::vector<GroupReadingOrder> reference;
    for (std::uint8_t c = 0; c < 4; ++c) {
      if (all[c].empty()) continue;
      std::vector<Box> boxes(all[c].size());
      for (std::size_t k = 0; k < boxes.size(); ++k) boxes[k] = class_box(glyphs[all[c][k]].span.box, c, width, height);
      reference.push_back(build_group_reading_order(glyphs, std::move(all[c]), std::move(boxes), 1, c, room));
    }
    std::stable_sort(reference.begin(), reference.end(), [](const GroupReadingOrder& a, const GroupReadingOrder& b) {
      return total_key(a.top) < total_key(b.top);
    });
    std::uint64_t next = 0;
    for (const GroupReadingOrder& r : reference) {
      // The count runs on across the records, so positions from different turns can be compared.
      for (std::size_t g : r.order) position[g] = next++;
    }
    std::vector<std::size_t> idx(others.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    std::vector<std::uint64_t> least(others.size(), none);
    for (std::size_t k = 0; k < others.size(); ++k) {
      for (std::size_t g : others[k].order) least[k] = std::min(least[k], position[g]);
    }
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return least[a] < least[b]; });
    std::vector<GroupReadingOrder> sorted;
    for (std::size_t k : idx) {
      sorted.push_back(std::move(others[k]));
      other_position.push_back(least[k]);
    }
    others = std::move(sorted);
  }

  Writer writer{out, glyphs, std::vector<std::uint8_t>(glyphs.size(), 0)};
  // Every glyph is written at most once.
  out.spans.reserve(out.spans.size() + glyphs.size());
  out.line_ids.reserve(out.line_ids.size() + glyphs.size());
  out.space_before.reserve(out.space_before.size() + glyphs.size());
  std::size_t next_other = 0;
  std::size_t next_taken = 0;
  // The zero ids are not read, because the line is written as a single one.
  const auto write_taken = [&](const TakenLine& t) {
    writer.write(t.order, std::vector<std::uint32_t>(t.order.size(), 0), t.space_before, 0, t.order.size(), true);
  };
  for (const GroupReadingOrder& r : records) {
    const bool is_upright = &r == upright && !taken_lines.empty();
    std::size_t start = 0;
    while (start < r.order.size()) {
      std::size_t end = start + 1;
      while (end < r.order.size() && r.line_ids[end] == r.line_ids[start]) ++end;
      // Placed among the others' lines, when there are any.
      std::uint64_t line_pos = none;
      for (std::size_t k = start; k < end && next_other < others.size(); ++k) {
        // A group with position 40 is written between a line at 30 and one at 55. It goes out in
        // one piece, even if its later glyphs have positions further on.
        line_pos = std::min(line_pos, position[r.order[k]]);
      }
      while (next_other < others.size() && other_position[next_other] < line_pos) {
        const GroupReadingOrder& o = others[next_other++];
        writer.write(o.order, o.line_ids, o.space_before, 0, o.order.size(), false);
      }
      if (is_upright) {
        std::uint64_t joint = none;
        // Taken vertical lines are placed the same way, but by the joint layout and among the
        // upright lines alone.
        for (std::size_t k = start; k < end; ++k) joint = std::min(joint, joint_position[r.order[k]]);
        while (next_taken < taken_lines.size() && taken_lines[next_taken].position < joint) {
          write_taken(taken_lines[next_taken++]);
        }
      }
      writer.write(r.order, r.line_ids, r.space_before, start, end, true);
      start = end;
    }
    if (is_upright) {
      // Taken lines that come after the last upright line go out before the next record begins.
      for (; next_taken < taken_lines.size(); ++next_taken) write_taken(taken_lines[next_taken]);
    }
  }
  // Groups that no line's position called for come at the end.
  for (; next_other < others.size(); ++next_other) {
    const GroupReadingOrder& o = others[next_other];
    writer.write(o.order, o.line_ids, o.space_before, 0, o.order.size(), false);
  }
}

}  // namespace varnosta::render
