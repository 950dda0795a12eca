#include "export/layout.hpp"

#include "unicode_text.hpp"

#include "edit/export_objects.hpp"
#include "edit/logical_order.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varnosta::exports {

namespace {

using detail::char_count;
using detail::first_char;
using detail::is_alphabetic;
using detail::is_white_space;
using detail::last_char;
using detail::trim;

bool is_bullet_char(char32_t c) {
  switch (c) {
    case 0x2022: case 0x25E6: case 0x25AA: case 0x2023: case 0x2043: case 0x25CF:
    case 0x25CB: case 0x25A0: case 0x25A1: case 0xF0B7: case 0xF0A7: return true;
    default: return false;
  }
}

bool is_dash_or_dot(char32_t c) { return c == 0x2D || c == 0x2013 || c == 0x2014 || c == 0xB7; }

bool same_line(const ExportTextItem& a, const ExportTextItem& b) { return shares_line(a.y0, a.y1, b.y0, b.y1); }

// (key, index) sorted by the key's total order, equal keys in index order.
std::vector<std::pair<double, std::size_t>> sorted_keys(std::span<const ExportTextItem> runs, double ExportTextItem::*key) {
  std::vector<std::pair<double, std::size_t>> out;
  out.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) out.emplace_back(runs[i].*key, i);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  return out;
}

std::size_t first_at_least(const std::vector<std::pair<double, std::size_t>>& list, double limit) {
  const auto it = std::partition_point(list.begin(), list.end(),
                                       [&](const auto& e) { return total_less(e.first, limit); });
  return static_cast<std::size_t>(it - list.begin());
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A run that is only an item's number, as it is read.
std::optional<std::string> lone_number_marker(const ExportTextItem& run) {
  if (!(run.x1 - run.x0 <= 3 * run.font_size)) return std::nullopt;
  return edit::item_number_as_read(run.text);
}

std::vector<std::optional<std::size_t>> link_line_neighbours(std::span<const ExportTextItem> runs,
                                                             std::span<const BulletPair> pairs);

}  // namespace

bool is_lone_bullet(const ExportTextItem& run) {
  const std::string_view t = trim(run.text);
  if (char_count(t) != 1) return false;
  const char32_t c = first_char(t);
  if (!is_bullet_char(c) && !is_dash_or_dot(c)) return false;
  return run.x1 - run.x0 <= 1.5 * run.font_size;
}

std::vector<BulletPair> pair_bullets(std::span<const ExportTextItem> runs) {
  std::vector<BulletPair> pairs;
  const auto sorted = sorted_keys(runs, &ExportTextItem::x0);
  const auto by_right = sorted_keys(runs, &ExportTextItem::x1);
  std::uint64_t budget = 1000000;
  for (std::size_t p = 0; p < runs.size(); ++p) {
    if (budget == 0) break;
    const ExportTextItem& bullet = runs[p];
    // A lone number ("12.", "3)") opens the item a tab's width from it.
    const bool numbered = !is_lone_bullet(bullet);
    if (numbered && !lone_number_marker(bullet)) continue;
    const double hi = bullet.x1 + 3 * bullet.font_size;
    std::optional<std::size_t> follower;
    // A number drawn as it is seen in right-to-left text (".1") opens no
    // item on its right: there it is a decimal.
    const bool seen_backwards = numbered && trim(bullet.text).starts_with('.');
    for (std::size_t k = first_at_least(sorted, bullet.x1 - 1.0); !seen_backwards && k < sorted.size() && sorted[k].first <= hi;
         ++k) {
      if (budget == 0) break;
      --budget;
      const std::size_t f = sorted[k].second;
      if (f == p) continue;
      const ExportTextItem& run = runs[f];
      if (same_line(bullet, run) && std::fabs(run.angle - bullet.angle) <= 0.1 && !is_lone_bullet(run) &&
          !lone_number_marker(run)) {
        follower = f;
        break;
      }
    }
    // A number with more than its item on the line (a price, a date) is a
    // table's first column.
    if (follower && numbered) {
      const ExportTextItem& item = runs[*follower];
      for (std::size_t k = first_at_least(sorted, item.x1 - 1.0); k < sorted.size(); ++k) {
        if (budget == 0) break;
        --budget;
        const std::size_t f = sorted[k].second;
        if (f != p && f != *follower && same_line(item, runs[f])) {
          follower.reset();
          break;
        }
      }
    }
    // Right-to-left text has its bullet on its right: the nearest run that
    // ends within three sizes to the bullet's left and reads right to left.
    bool leftwards = false;
    if (!follower) {
      const double lo = bullet.x0 - 3 * bullet.font_size;
      for (std::size_t k = first_at_least(by_right, lo); k < by_right.size() && by_right[k].first <= bullet.x0 + 1.0;
           ++k) {
        if (budget == 0) break;
        --budget;
        const std::size_t f = by_right[k].second;
        if (f == p) continue;
        const ExportTextItem& run = runs[f];
        if (same_line(bullet, run) && std::fabs(run.angle - bullet.angle) <= 0.1 && !is_lone_bullet(run) &&
            !lone_number_marker(run) && edit::text_is_mostly_rtl(run.text)) {
          follower = f;  // the last such, the nearest
        }
      }
      leftwards = follower.has_value();
    }
    if (!follower) continue;
    if (numbered || is_dash_or_dot(first_char(trim(bullet.text)))) {
      bool cancelled = false;
      bool spent = false;
      for (std::size_t l = 0; l < runs.size(); ++l) {
        if (budget == 0) {
          spent = true;
          break;
        }
        --budget;
        // Text on the side the item is read from: the dash or the number
        // is in a line.
        const bool before = leftwards ? runs[l].x1 > bullet.x1 : runs[l].x0 < bullet.x0;
        if (l != p && before && same_line(runs[l], bullet)) {
          cancelled = true;
          break;
        }
      }
      if (spent) break;
      if (cancelled) continue;
    }
    pairs.push_back({p, *follower});
  }
  return pairs;
}

std::vector<std::optional<std::size_t>> link_line_neighbours(std::span<const ExportTextItem> runs) {
  return link_line_neighbours(runs, pair_bullets(runs));
}

namespace {

std::vector<std::optional<std::size_t>> link_line_neighbours(std::span<const ExportTextItem> runs,
                                                             std::span<const BulletPair> pairs) {
  std::vector<std::optional<std::size_t>> links(runs.size());
  const auto sorted = sorted_keys(runs, &ExportTextItem::x1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ExportTextItem& r = runs[i];
    if (std::fabs(r.angle) > 0.1) continue;
    const double lo = r.x0 - 0.5 * r.font_size;
    const double tolerance = std::isfinite(r.font_size) ? std::clamp(r.font_size * 0.3, 1.0, 6.0) : 1.0;
    const double hi = r.x0 + tolerance;
    std::optional<std::size_t> best;
    double best_distance = 0;
    std::size_t examined = 0;
    for (std::size_t k = first_at_least(sorted, lo); k < sorted.size() && sorted[k].first <= hi && examined < 64;
         ++k, ++examined) {
      const std::size_t j = sorted[k].second;
      if (j == i || !(std::fabs(runs[j].angle) <= 0.1) || !same_line(runs[j], r)) continue;
      const double distance = std::fabs(runs[j].x1 - r.x0);
      if (!best || distance < best_distance) {
        best = j;
        best_distance = distance;
      }
    }
    links[i] = best;
  }
  for (const BulletPair& pair : pairs) {
    // A bullet to the right of its item (right-to-left text) links to it.
    if (total_less(runs[pair.follower].x0, runs[pair.bullet].x0)) {
      if (!links[pair.bullet]) links[pair.bullet] = pair.follower;
    } else if (!links[pair.follower]) {
      links[pair.follower] = pair.bullet;
    }
  }
  return links;
}

}  // namespace

std::uint8_t classify_heading(std::span<const ExportTextItem> runs, std::span<const ExportSpan> group, double body) {
  if (group.empty() || group.front().run >= runs.size()) return 0;
  const double t = 0.9 * runs[group.front().run].font_size;
  std::optional<std::uint8_t> level;
  for (const ExportSpan& span : group) {
    if (span.run >= runs.size()) continue;
    const ExportTextItem& r = runs[span.run];
    if (r.font_size < t && char_count(trim(r.text)) < 4) continue;
    const std::size_t n = r.text.size();
    std::uint8_t l = 0;
    if (n > 199) {
      l = 0;
    } else if (r.font_size >= 1.6 * body) {
      l = 1;
    } else if (r.font_size >= 1.25 * body) {
      l = 2;
    } else if (r.font_size >= body && r.bold && n < 80 && (n == 0 || r.text.back() != '.')) {
      l = 2;
    }
    level = level ? std::min(*level, l) : l;
  }
  return level.value_or(0);
}

bool begins_with_list_marker(std::string_view text) {
  const std::string_view t = detail::trim_start(text);
  if (t.empty()) return false;
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8_lossy(t, pos);
  if (is_bullet_char(c) || is_dash_or_dot(c) || c == U'*') return true;
  // What follows a marker: the end of the text or white space.
  const auto ends_marker = [&](std::size_t at) {
    if (at >= t.size()) return true;
    std::size_t next = at;
    return is_white_space(base::decode_utf8_lossy(t, next));
  };
  if (is_digit(c)) {
    std::size_t digits = 0;
    std::size_t at = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      ++digits;
      ++at;
    }
    if (digits > 3 || at >= t.size() || (t[at] != '.' && t[at] != ')')) return false;
    return ends_marker(at + 1);
  }
  const bool letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && is_alphabetic(c));
  if (!letter || pos >= t.size() || t[pos] != ')') return false;
  return ends_marker(pos + 1);
}

bool ends_sentence(std::string_view text) {
  std::string_view t = detail::trim_end(text);
  for (;;) {
    const char32_t c = last_char(t);
    const bool closing = c == 0x22 || c == 0x27 || c == 0x201D || c == 0x2019 || c == 0x201C || c == 0xBB ||
                         c == 0x29 || c == 0x5D || c == 0x300D || c == 0x300F;
    if (!closing) break;
    t.remove_suffix(detail::last_char_size(t));
  }
  switch (last_char(t)) {
    case 0x2E: case 0x21: case 0x3F: case 0x3A: case 0x3B: case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F:
      return true;
    default: return false;
  }
}

namespace {

// Whether a run of a right-to-left line stands in a left-to-right stretch.
bool reads_left_to_right(const ExportTextItem& run) {
  return !detail::has_right_to_left(run.text) && detail::has_left_to_right(run.text);
}

// Whether a line of several runs, each in reading order already, reads
// right to left (most of its letters are of right-to-left scripts). Such a
// line's runs are put in reading order: from the right, a stretch of
// left-to-right runs (an English name, a number) kept as it stands.
// `members` are its runs left to right.
bool reads_right_to_left_runs(std::span<const ExportTextItem> runs, std::vector<std::size_t>& members) {
  if (members.size() < 2) return false;
  std::string text;
  for (const std::size_t i : members) text += runs[i].text;
  if (!edit::text_is_mostly_rtl(text)) return false;
  std::reverse(members.begin(), members.end());
  // A run without a right-to-left letter that holds a left-to-right one
  // or a number keeps its place among its left-to-right neighbours.
  const auto left_to_right = [&](std::size_t i) { return reads_left_to_right(runs[i]); };
  for (std::size_t k = 0; k < members.size();) {
    if (!left_to_right(members[k])) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < members.size() && left_to_right(members[end])) ++end;
    std::reverse(members.begin() + static_cast<std::ptrdiff_t>(k), members.begin() + static_cast<std::ptrdiff_t>(end));
    k = end;
  }
  return true;
}

}  // namespace

std::vector<std::vector<ExportSpan>> layout_group_items(std::span<const ExportTextItem> runs,
                                                        const std::vector<bool>& used, double body,
                                                        std::size_t page) {
  const auto is_used = [&](std::size_t i) { return i < used.size() && used[i]; };
  const std::vector<BulletPair> pairs = pair_bullets(runs);
  const std::vector<std::optional<std::size_t>> links = link_line_neighbours(runs, pairs);
  // Each bullet's item (the run it opens); a number drawn backwards is
  // written as it is read.
  std::vector<std::optional<std::size_t>> opens(runs.size());
  for (const BulletPair& pair : pairs) opens[pair.bullet] = pair.follower;

  std::vector<std::pair<double, std::size_t>> order;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!is_used(i)) order.emplace_back(runs[i].x0, i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });

  std::vector<std::size_t> group(runs.size());
  std::iota(group.begin(), group.end(), std::size_t{0});
  std::vector<std::vector<std::size_t>> members(runs.size());
  for (const auto& [x0, i] : order) {
    std::size_t g = i;
    if (const auto j = links[i]; j && !is_used(*j) && total_less(runs[*j].x0, runs[i].x0) &&
                                 std::fabs(runs[*j].angle - runs[i].angle) <= 0.1) {
      g = group[*j];
    }
    group[i] = g;
    members[g].push_back(i);
  }

  std::vector<std::vector<ExportSpan>> lines;
  for (std::size_t g = 0; g < members.size(); ++g) {
    if (members[g].empty()) continue;
    const bool rtl = reads_right_to_left_runs(runs, members[g]);
    // On a right-to-left line, the extent of the left-to-right stretch each
    // run stands in (its own box for the others): the gap before a stretch
    // is to its right end, the gap after it from its left end.
    std::vector<std::pair<double, double>> extent;
    if (rtl) {
      const std::vector<std::size_t>& m = members[g];
      extent.resize(m.size());
      for (std::size_t k = 0; k < m.size();) {
        std::size_t end = k + 1;
        if (reads_left_to_right(runs[m[k]])) {
          while (end < m.size() && reads_left_to_right(runs[m[end]])) ++end;
        }
        double x0 = runs[m[k]].x0;
        double x1 = runs[m[k]].x1;
        for (std::size_t j = k; j < end; ++j) {
          x0 = std::min(x0, runs[m[j]].x0);
          x1 = std::max(x1, runs[m[j]].x1);
        }
        for (std::size_t j = k; j < end; ++j) extent[j] = {x0, x1};
        k = end;
      }
    }
    std::vector<ExportSpan> line;
    for (std::size_t k = 0; k < members[g].size(); ++k) {
      const std::size_t i = members[g][k];
      if (!line.empty()) {
        ExportSpan& prev = line.back();
        const ExportTextItem& pr = runs[prev.run];
        const ExportTextItem& r = runs[i];
        // The gap between the two as they stand on the line: within a
        // left-to-right stretch from the left one to the right one, else
        // from what stands to the right (a run, or a stretch) to what
        // stands to its left.
        const bool same_stretch = rtl && reads_left_to_right(pr) && reads_left_to_right(r);
        const double gap = !rtl || same_stretch ? r.x0 - pr.x1 : extent[k - 1].first - extent[k].second;
        if (!is_white_space(last_char(prev.text)) && !is_white_space(first_char(r.text)) &&
            (pr.space_after || r.space_before || gap > 0.12 * r.font_size)) {
          prev.text.push_back(' ');
        }
      }
      const std::optional<std::string> number = opens[i] ? lone_number_marker(runs[i]) : std::nullopt;
      line.push_back({number ? *number : runs[i].text, page, i});
    }
    lines.push_back(std::move(line));
  }

  double min_x = 0;
  double max_x = 0;
  bool any = false;
  for (const auto& line : lines) {
    for (const ExportSpan& span : line) {
      const ExportTextItem& r = runs[span.run];
      if (!std::isfinite(r.x0) || !std::isfinite(r.x1)) continue;
      min_x = any ? std::min(min_x, r.x0) : r.x0;
      max_x = any ? std::max(max_x, r.x1) : r.x1;
      any = true;
    }
  }
  if (!any || max_x <= min_x) return lines;

  std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
    const ExportTextItem& ra = runs[a.front().run];
    const ExportTextItem& rb = runs[b.front().run];
    if (total_less(rb.y1, ra.y1)) return true;
    if (total_less(ra.y1, rb.y1)) return false;
    return total_less(ra.x0, rb.x0);
  });

  const double w = 0.12 * (max_x - min_x);
  struct Paragraph {
    std::vector<ExportSpan> spans;
    std::uint8_t level = 0;
    // A list item's text edge, where each of its lines starts (its right
    // end, when the item reads right to left).
    std::optional<double> indent;
    bool rightwards = false;
    bool estimated = false;  // from the share of the run's letters its marker takes, past `marker_x`
    double marker_x = 0;
    // A numbered item may wrap to its number's margin too (the marker's
    // outer edge), from a line that runs to the text's far edge.
    std::optional<double> margin;
  };
  std::vector<Paragraph> paragraphs;
  const auto open_paragraph = [&](std::vector<ExportSpan> line, std::uint8_t level) {
    Paragraph p{std::move(line), level, std::nullopt, false, false, 0, std::nullopt};
    const ExportSpan& first = p.spans.front();
    if (level == 0 && begins_with_list_marker(first.text)) {
      const ExportTextItem& marker = runs[first.run];
      if (const auto item = opens[first.run]) {
        // A marker of its own (a bullet, a number): its item's text starts
        // at the run it opens.
        p.rightwards = total_less(runs[*item].x0, marker.x0);
        p.indent = p.rightwards ? runs[*item].x1 : runs[*item].x0;
        if (!is_lone_bullet(marker)) p.margin = p.rightwards ? marker.x1 : marker.x0;
      } else if (first.text.starts_with(marker.text) && !detail::has_right_to_left(marker.text)) {
        // A marker inside its run: the text starts past the marker, about
        // the marker's share of the run's letters in.
        const std::string_view text = marker.text;
        std::size_t at = text.size() - detail::trim_start(text).size();
        for (const bool space : {false, true}) {
          while (at < text.size()) {
            std::size_t next = at;
            if (is_white_space(base::decode_utf8_lossy(text, next)) != space) break;
            at = next;
          }
        }
        // A bullet is a word of its own ("-t" opens no item).
        const std::string_view word = detail::trim(text.substr(0, at));
        const char32_t c = first_char(word);
        const bool bullet = is_bullet_char(c) || is_dash_or_dot(c) || c == U'*';
        if (at < text.size() && (!bullet || char_count(word) == 1)) {
          p.indent = marker.x0 + static_cast<double>(char_count(text.substr(0, at))) / static_cast<double>(char_count(text)) *
                                     (marker.x1 - marker.x0);
          p.estimated = true;
          p.marker_x = marker.x0;
          if (!bullet) p.margin = marker.x0;
        }
      }
    }
    paragraphs.push_back(std::move(p));
  };
  for (auto& line : lines) {
    const std::uint8_t level = classify_heading(runs, line, body);
    if (paragraphs.empty() || paragraphs.back().level != 0 || level != 0) {
      open_paragraph(std::move(line), level);
      continue;
    }
    Paragraph& p = paragraphs.back();
    const ExportTextItem& pl = runs[p.spans.back().run];
    const ExportTextItem& gf = runs[line.front().run];
    const double s = pl.font_size;
    // The last line of the paragraph: its spans back from the last one that
    // share a line with it.
    double left = pl.x0;
    double right = pl.x1;
    for (auto it = p.spans.rbegin(); it != p.spans.rend(); ++it) {
      const ExportTextItem& r = runs[it->run];
      if (!same_line(r, pl)) break;
      left = std::fmin(left, r.x0);
      right = std::fmax(right, r.x1);
    }
    const double gap = pl.y0 - gf.y1;
    // A list item goes on only in a line that starts where its text does,
    // past its marker; a line under the marker starts what follows. An item
    // that reads right to left goes on in a line that ends where its text
    // does, after a line that runs to the left margin.
    bool aligned = std::fabs(gf.x0 - left) <= 2.0;
    bool full = right >= max_x - std::max(3 * s, w);
    if (p.indent && p.rightwards) {
      double line_right = gf.x1;
      for (const ExportSpan& span : line) line_right = std::fmax(line_right, runs[span.run].x1);
      aligned = std::fabs(line_right - *p.indent) <= 2.0 || (p.margin && std::fabs(line_right - *p.margin) <= 2.0);
      full = left <= min_x + std::max(3 * s, w);
    } else if (p.indent && p.estimated) {
      aligned = (gf.x0 > p.marker_x + 2.0 && std::fabs(gf.x0 - *p.indent) <= 0.6 * s) ||
                (p.margin && std::fabs(gf.x0 - *p.margin) <= 2.0);
    } else if (p.indent) {
      aligned = std::fabs(gf.x0 - *p.indent) <= 2.0 || (p.margin && std::fabs(gf.x0 - *p.margin) <= 2.0);
    }
    const bool split = !(std::isfinite(s) && s > 0) || !(std::fabs(s - gf.font_size) <= 0.5) ||
                       !(std::fabs(pl.angle) <= 0.1) || !(std::fabs(gf.angle) <= 0.1) || pl.y1 - pl.y0 > 1.6 * s ||
                       begins_with_list_marker(line.front().text) || ends_sentence(p.spans.back().text) ||
                       !(gap <= 0.5 * s && gap >= -0.5 * s) || !full || !aligned;
    if (split) {
      open_paragraph(std::move(line), level);
      continue;
    }
    std::string& t = p.spans.back().text;
    const std::string& next = line.front().text;
    const bool no_space = is_white_space(last_char(t)) || (!t.empty() && t.back() == '-') ||
                          (!t.empty() && !next.empty() && detail::is_cjk(last_char(t)) && detail::is_cjk(first_char(next)));
    if (!no_space) t.push_back(' ');
    for (ExportSpan& span : line) p.spans.push_back(std::move(span));
  }
  std::vector<std::vector<ExportSpan>> out;
  out.reserve(paragraphs.size());
  for (Paragraph& p : paragraphs) out.push_back(std::move(p.spans));
  return out;
}

}  // namespace varnosta::exports
