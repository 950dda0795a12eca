/*
 * Finds the lines that lie over lines about to be rewritten and repeat them, and collects the
 * operations that draw them. The rewritten lines are grouped by exact direction and sorted by
 * their position across it, so that each line of the page is compared with a few near candidates.
 * That lookup only narrows the field; the exact tests on text, overlap, direction, size and
 * baseline decide. A rewritten line is compared with itself too, so its own operations can be in
 * the result. A separate helper keeps the lasting effects of a quote operator whose text is taken
 * out.
 */
#include "edit/duplicate_lines.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/paragraphs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace varnosta::edit {
namespace {

std::string_view trim_white(std::string_view s) {
  // Leading white space.
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t pos = begin;
    if (!base::is_white_space(base::decode_utf8_lossy(s, pos))) break;
    begin = pos;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the last character is tested
    // whole: for one coded E2 80 83, start moves from 83 to E2.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!base::is_white_space(base::decode_utf8_lossy(s, pos))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool invisible(const TextLine& line) { return line.style.render_mode == 3; }

// A box turned over on one axis counts as area 0, which makes lines_match skip the overlap test.
double area(const Box& b) { return std::max(0.0, (b[2] - b[0]) * (b[3] - b[1])); }

// Steps 1 to 4 of the match, the baseline test left to the caller.
bool lines_match(const TextLine& c, const TextLine& h, std::pair<double, double> dc, std::pair<double, double> dh) {
  if (invisible(c) != invisible(h)) {
    // Exactly one invisible: the texts may differ.
  } else if (trim_white(c.text) != trim_white(h.text)) {
    return false;
  }
  const double ac = area(c.page_box), ah = area(h.page_box);
  const double smaller = std::min(ac, ah);
  // Overlap is measured against the smaller box, so a short line lying inside a long one counts in
  // full. Boxes from 0 to 100 and from 40 to 140 at equal height share 60 of 100, and 0.6 passes.
  if (smaller > 0) {
    const double w = std::min(c.page_box[2], h.page_box[2]) - std::max(c.page_box[0], h.page_box[0]);
    const double ht = std::min(c.page_box[3], h.page_box[3]) - std::max(c.page_box[1], h.page_box[1]);
    const double inter = (w > 0 && ht > 0) ? w * ht : 0.0;
    if (!(inter / smaller > 0.5)) return false;
  }
  if (!(std::abs(dc.first - dh.first) < 0.001 && std::abs(dc.second - dh.second) < 0.001)) return false;
  const double small = std::min(c.font_size, h.font_size), large = std::max(c.font_size, h.font_size);
  return small >= 0.8 * large;
}

struct Frame {
  double sin = 0, cos = 1;
};

// Going through the angle drops the direction's length, so (0, 2) and (0, 1) give the same frame.
// A direction that isn't finite is read as horizontal.
Frame frame_of(std::pair<double, double> direction) {
  const double angle = std::atan2(direction.second, direction.first);
  if (!std::isfinite(angle)) return {0, 1};
  return {std::sin(angle), std::cos(angle)};
}

bool baseline_close(const TextLine& c, const TextLine& h, const Frame& f) {
  // Projects the offset between the two starts on the normal of the direction; for a horizontal
  // line that is the difference in y. Sizes 10 and 12 give a limit of 3, so starts 2 apart pass
  // and starts 4 apart don't.
  const double across = (c.start_x - h.start_x) * (-f.sin) + (c.start_y - h.start_y) * f.cos;
  const double limit = 0.3 * std::max(std::min(c.font_size, h.font_size), 1.0);
  return std::isfinite(across) && std::abs(across) < limit;
}

// The rewritten lines of one exact direction, by the across coordinate of
// their start in that direction's frame.
struct DirectionGroup {
  std::pair<double, double> direction;
  Frame frame;
  std::vector<std::pair<double, std::size_t>> by_across;  // (across, order)
  std::vector<std::size_t> unsorted;                      // across not finite
};

// Quantises one direction component in steps of 0.001, the tolerance of the exact test. Two values
// within that tolerance fall in the same or in neighbouring cells: 0.9996 gives 999 and 1.0 gives
// 1000.
std::int64_t cell(double v) {
  const double q = std::floor(v / 0.001);
  if (!std::isfinite(q)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp(q, -1e6, 1e6));
}

}  // namespace

std::unordered_set<std::uint64_t> duplicate_line_operations(std::span<const TextLine> lines,
                                                            std::span<const std::uint64_t> rewritten) {
  std::unordered_set<std::uint64_t> out;
  std::vector<const TextLine*> hs;
  for (std::uint64_t i : rewritten) {
    // Indexes past the end are skipped. From here on k counts positions in hs, not in lines.
    if (i < lines.size()) hs.push_back(&lines[i]);
  }
  if (hs.empty()) return out;
  std::vector<std::pair<double, double>> directions(hs.size());
  std::vector<DirectionGroup> groups;
  std::map<std::pair<double, double>, std::size_t> group_of;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> cells;
  for (std::size_t k = 0; k < hs.size(); ++k) {
    directions[k] = line_direction(*hs[k]);
    auto [it, added] = group_of.try_emplace(directions[k], groups.size());
    if (added) {
      groups.push_back({directions[k], frame_of(directions[k]), {}, {}});
      cells[{cell(directions[k].first), cell(directions[k].second)}].push_back(it->second);
    }
    DirectionGroup& g = groups[it->second];
    const double across = -g.frame.sin * hs[k]->start_x + g.frame.cos * hs[k]->start_y;
    if (std::isfinite(across)) {
      g.by_across.emplace_back(across, k);
    } else {
      g.unsorted.push_back(k);
    }
  }
  for (DirectionGroup& g : groups) std::sort(g.by_across.begin(), g.by_across.end());

  std::vector<std::size_t> candidates;
  for (const TextLine& c : lines) {
    const auto dc = line_direction(c);
    candidates.clear();
    const std::int64_t cx = cell(dc.first), cy = cell(dc.second);
    // The neighbouring cells are searched as well, because two directions that pass the tolerance
    // can lie on either side of a cell border.
    for (std::int64_t ox = -1; ox <= 1; ++ox) {
      for (std::int64_t oy = -1; oy <= 1; ++oy) {
        const auto found = cells.find({cx + ox, cy + oy});
        if (found == cells.end()) continue;
        for (std::size_t gi : found->second) {
          const DirectionGroup& g = groups[gi];
          if (!(std::abs(dc.first - g.direction.first) < 0.001 && std::abs(dc.second - g.direction.second) < 0.001)) {
            continue;
          }
          const double across = -g.frame.sin * c.start_x + g.frame.cos * c.start_y;
          candidates.insert(candidates.end(), g.unsorted.begin(), g.unsorted.end());
          if (!std::isfinite(across)) {
            for (const auto& [a, k] : g.by_across) candidates.push_back(k);
            continue;
          }
          // The window is widened a little so that rounding never drops a
          // line the exact test would pass.
          const double reach = 0.3 * std::max(c.font_size, 1.0);
          const double window = std::isfinite(reach) ? reach * (1 + 1e-9) + 1e-9 * (std::abs(across) + 1) : reach;
          const auto lo = std::lower_bound(g.by_across.begin(), g.by_across.end(),
                                           std::pair{across - window, std::size_t{0}});
          for (auto it = lo; it != g.by_across.end() && it->first <= across + window; ++it) {
            candidates.push_back(it->second);
          }
        }
      }
    }
    // Cells outside the table: directions that did not quantise.
    if (cx == std::numeric_limits<std::int64_t>::min() || cy == std::numeric_limits<std::int64_t>::min()) {
      for (std::size_t k = 0; k < hs.size(); ++k) candidates.push_back(k);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (std::size_t k : candidates) {
      const TextLine& h = *hs[k];
      if (!lines_match(c, h, dc, directions[k])) continue;
      if (!baseline_close(c, h, frame_of(directions[k]))) continue;
      out.insert(c.operations.begin(), c.operations.end());
      break;
    }
  }
  return out;
}

// The operator " sets word and character spacing and moves to the next line before it shows its
// text, and ' only moves. Later text depends on those effects, so they are written out as
// operations of their own: 2 0.5 (abc) " leaves 2 Tw, 0.5 Tc and T*. An operand that isn't a
// number is passed over, and other operators give an empty list.
std::vector<content::ContentOperation> quote_operator_state_ops(const content::ContentOperation& operation) {
  std::vector<content::ContentOperation> out;
  if (operation.op.size() != 1) return out;
  if (operation.op == "\"") {
    if (!operation.operands.empty()) {
      if (auto n = content::operand_number(operation.operands[0])) {
        out.push_back(content::new_content_operation("Tw", {content::number_operand(*n)}));
      }
    }
    if (operation.operands.size() > 1) {
      if (auto n = content::operand_number(operation.operands[1])) {
        out.push_back(content::new_content_operation("Tc", {content::number_operand(*n)}));
      }
    }
  }
  if (operation.op == "\"" || operation.op == "'") out.push_back(content::new_content_operation("T*", {}));
  return out;
}

}  // namespace varnosta::edit
