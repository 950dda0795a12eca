/*
 * Turns page objects into one sequence of text blocks, tables, images and page breaks in reading
 * order. The runs of all pages first vote on the body size; then, page by page, tables claim their
 * runs, text is grouped with those claims known, and images join as plain boxes. The boxes are
 * turned upright by the page's dominant text angle before ordering, which compares their edges
 * with y growing upwards. Ordering works on indices, and the contents are moved out only
 * afterwards.
 */
#include "export/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::exports {

namespace {

// Rounded half away from zero to a signed 64-bit integer: NaN gives 0,
// values beyond the range saturate.
std::int64_t round_key(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The bound is 2^63 as a double. It is tested before the cast because converting an out-of-range
  // double to an integer is undefined.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Weighted votes in first-seen order; the winner replaces on greater or equal.
struct Votes {
  struct Key {
    std::int64_t key;
    std::uint64_t weight;
    double first;
  };
  std::vector<Key> keys;
  void add(std::int64_t key, std::uint64_t weight, double value) {
    for (Key& k : keys) {
      if (k.key == key) {
        k.weight = saturating_add(k.weight, weight);
        return;
      }
    }
    keys.push_back({key, weight, value});
  }
  const Key* winner() const {
    const Key* best = nullptr;
    for (const Key& k : keys) {
      if (best == nullptr || k.weight >= best->weight) best = &k;
    }
    return best;
  }
};

bool item_shares_line(const PlacedItem& a, const PlacedItem& b) { return shares_line(a.y0, a.y1, b.y0, b.y1); }

double overlap_x(const PlacedItem& a, const PlacedItem& b) { return std::fmin(a.x1, b.x1) - std::fmax(a.x0, b.x0); }

bool same(double a, double b) { return !total_less(a, b) && !total_less(b, a); }

}  // namespace

// Sizes vote in steps of a half, weighted by text length, so 10.3 gets key 21 and counts as 10.5.
// Long paragraphs thus outweigh short labels, and input without runs falls back to 11.
double body_text_size(std::span<const ExportPageObject> pages) {
  Votes votes;
  for (const ExportPageObject& page : pages) {
    for (const ExportTextItem& run : page.texts) votes.add(round_key(run.font_size * 2), run.text.size(), 0);
  }
  const Votes::Key* best = votes.winner();
  return best == nullptr ? 11.0 : static_cast<double>(best->key) * 0.5;
}

// Runs vote by whole degree, but the result is the exact angle of the first run under the winning
// key: 89.8 and 90.2 share key 90 and give 89.8 if that came first. Anything within 0.1 of zero
// counts as level.
double dominant_text_angle(std::span<const ExportTextItem> runs) {
  Votes votes;
  for (const ExportTextItem& run : runs) {
    if (std::isfinite(run.angle)) votes.add(round_key(run.angle), run.text.size(), run.angle);
  }
  const Votes::Key* best = votes.winner();
  if (best == nullptr || !(std::fabs(best->first) > 0.1)) return 0.0;
  return best->first;
}

// Turns the corners by minus the angle and takes the box around them, so text running at that
// angle becomes horizontal. At 90 degrees (x, y) becomes (y, -x), and the box 0, 0, 10, 20 becomes
// 0, -10, 20, 0.
Box rotated_bounds(Box box, double angle) {
  if (!std::isfinite(angle) || std::fabs(angle) <= 0.1) return box;
  const double theta = angle * 0.017453292519943295;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  constexpr double big = 1.7976931348623157e308;
  Box out{big, big, -big, -big};
  for (const auto& [x, y] : {std::pair{box.x0, box.y0}, std::pair{box.x1, box.y0}, std::pair{box.x0, box.y1},
                            std::pair{box.x1, box.y1}}) {
    const double xr = x * c + y * s;
    const double yr = y * c - x * s;
    out.x0 = std::fmin(out.x0, xr);
    out.y0 = std::fmin(out.y0, yr);
    out.x1 = std::fmax(out.x1, xr);
    out.y1 = std::fmax(out.y1, yr);
  }
  return out;
}

// The group must hold at least one run: the first gives the vertical extent and font size, while
// the right edge is the furthest of all its runs.
PlacedItem make_text_item(std::span<const ExportTextItem> runs, std::vector<ExportSpan> group, double body) {
  const ExportTextItem& first = runs[group.front().run];
  PlacedItem item;
  item.x0 = first.x0;
  item.y0 = first.y0;
  item.y1 = first.y1;
  item.x1 = first.x1;
  item.font_size = first.font_size;
  for (const ExportSpan& span : group) item.x1 = std::fmax(item.x1, runs[span.run].x1);
  const std::uint8_t level = classify_heading(runs, group, body);
  item.item = ExportBlock{std::move(group), level};
  return item;
}

// Returns a permutation of the item indices, built by picking one item at a time: the one directly
// below the last if possible, otherwise the start of the highest remaining line.
std::vector<std::size_t> reading_order(std::span<const PlacedItem> items) {
  std::vector<std::size_t> order;
  if (items.size() < 2) {
    for (std::size_t i = 0; i < items.size(); ++i) order.push_back(i);
    return order;
  }
  // The search below rescans the remaining items for every pick, so a large page gets a plain sort
  // by top edge, then left edge.
  if (items.size() > 2000) {
    for (std::size_t i = 0; i < items.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (total_less(items[b].y1, items[a].y1)) return true;
      if (total_less(items[a].y1, items[b].y1)) return false;
      return total_less(items[a].x0, items[b].x0);
    });
    return order;
  }
  std::vector<std::size_t> rest(items.size());
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = i;
  // The highest, then leftmost; the last in R among equals.
  const auto higher_left = [&](std::size_t a, std::size_t best) {
    const PlacedItem& x = items[a];
    const PlacedItem& y = items[best];
    if (total_less(y.y1, x.y1)) return true;
    if (total_less(x.y1, y.y1)) return false;
    return !total_less(y.x0, x.x0);
  };
  while (!rest.empty()) {
    std::size_t best_pos = 0;
    for (std::size_t k = 1; k < rest.size(); ++k) {
      if (higher_left(rest[k], rest[best_pos])) best_pos = k;
    }
    std::optional<std::size_t> taken;
    bool line_start = true;
    if (!order.empty()) {
      const PlacedItem& p = items[order.back()];
      const double s = p.font_size;
      const double h = 0.5 * s;
      bool continues_right = false;
      for (const std::size_t c : rest) {
        const PlacedItem& ci = items[c];
        // An unplaced item on the same line that begins within half a font size of p's right edge
        // blocks the step down; the line-start search then decides.
        if (p.x1 - 1.0 <= ci.x0 && ci.x0 <= p.x1 + h && item_shares_line(ci, p)) {
          continues_right = true;
          break;
        }
      }
      if (!continues_right) {
        std::optional<std::size_t> cand;
        for (std::size_t k = 0; k < rest.size(); ++k) {
          const PlacedItem& ci = items[rest[k]];
          const double narrower = std::fmin(ci.x1 - ci.x0, p.x1 - p.x0);
          // With font size 10 and p's bottom at 700, a candidate's top must lie from 665 to 705,
          // and the two must share more than 30 percent of the narrower width.
          if (!(ci.y1 <= p.y0 + h) || !(p.y0 - ci.y1 <= 3.5 * s) || !(overlap_x(ci, p) > 0.3 * std::fmax(1.0, narrower))) {
            continue;
          }
          if (!cand || higher_left(rest[k], rest[*cand])) cand = k;
        }
        if (cand) {
          const PlacedItem& c = items[rest[*cand]];
          bool rejected = false;
          for (std::size_t k = 0; k < rest.size() && !rejected; ++k) {
            if (k == *cand) continue;
            const PlacedItem& d = items[rest[k]];
            // The step down is given up if an unplaced item stands higher over the candidate or to
            // its left on the same line, since that one has to be read first.
            if ((d.y1 > c.y1 + h && overlap_x(d, c) > 0) || (d.x1 <= c.x0 + 4.0 && item_shares_line(d, c))) {
              rejected = true;
            }
          }
          if (!rejected) {
            taken = *cand;
            line_start = false;
          }
        }
      }
    }
    if (line_start) {
      // b is the highest item left. The line starts at the leftmost item that ends before b on its
      // line, with 4 units of overlap allowed, or at b itself if there is none.
      const PlacedItem& b = items[rest[best_pos]];
      std::optional<std::size_t> start;
      for (std::size_t k = 0; k < rest.size(); ++k) {
        const PlacedItem& l = items[rest[k]];
        if (!(l.x1 <= b.x0 + 4.0) || !item_shares_line(l, b)) continue;
        if (!start) {
          start = k;
          continue;
        }
        const PlacedItem& cur = items[rest[*start]];
        if (total_less(l.x0, cur.x0) || (same(l.x0, cur.x0) && total_less(cur.y1, l.y1))) start = k;
      }
      taken = start.value_or(best_pos);
    }
    order.push_back(rest[*taken]);
    // Erasing keeps the rest in input order, which the tie rule in higher_left relies on.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*taken));
  }
  return order;
}

std::vector<ExportItem> reconstruct_layout(std::span<const ExportPageObject> pages) {
  std::vector<ExportItem> out;
  const double body = body_text_size(pages);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const ExportPageObject& page = pages[p];
    if (p > 0) out.emplace_back(PageBreak{});
    // Tables come before text because their used flags tell the grouping which runs already sit in
    // cells.
    PageTables tables = layout_page_objects(page.texts, page.ruled_lines);
    std::vector<PlacedItem> items;
    for (auto& group : layout_group_items(page.texts, tables.used, body, p)) {
      items.push_back(make_text_item(page.texts, std::move(group), body));
    }
    for (ExportTable& table : tables.tables) {
      items.push_back({table.x0, table.y0, table.x1, table.y1, body, std::move(table)});
    }
    for (std::size_t i = 0; i < page.images.size(); ++i) {
      const ExportImage& image = page.images[i];
      // An image has no font size, so its height stands in, with the body size as the least value.
      items.push_back({image.x0, image.y0, image.x1, image.y1, std::fmax(image.y1 - image.y0, body), ImageRef{p, i}});
    }
    const double angle = dominant_text_angle(page.texts);
    for (PlacedItem& item : items) {
      // reading_order scales its distances by this size, so a huge image or tiny text must not
      // stretch or shrink them without limit.
      if (!std::isnan(item.font_size)) item.font_size = std::clamp(item.font_size, 1.0, 200.0);
      const Box b = rotated_bounds({item.x0, item.y0, item.x1, item.y1}, angle);
      item.x0 = b.x0;
      item.y0 = b.y0;
      item.x1 = b.x1;
      item.y1 = b.y1;
    }
    for (const std::size_t i : reading_order(items)) out.push_back(std::move(items[i].item));
  }
  return out;
}

}  // namespace varnosta::exports
