/*
 * Finds tables on a page from the positions of its text runs; drawn rules only decide the borders
 * and settle the smallest cases. Runs whose left, right or middle edges line up form anchors, and
 * anchored runs are gathered into rows from the top down. Consecutive rows with two or more
 * separate anchors form a block, which may gain a title or header line above and a spanning row
 * below. The block is cut into cells and columns without text are removed. Runs are marked used
 * only once their table is kept, so a refused block leaves them free for ordinary text.
 */
#include "export/layout.hpp"

#include "unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <set>

namespace varnosta::exports {

namespace {

// Slack in page units for calling two edges aligned; it also lets neighbouring runs overlap
// slightly.
constexpr double tolerance = 4.0;

struct Anchor {
  double mean = 0;
  std::vector<std::size_t> members;
};

struct Entry {
  // In a header row this is 0 for a run without an anchor. The value is read only when rows are
  // tested for distinct anchors, which header rows do not go through.
  std::size_t anchor = 0;
  std::size_t run = 0;
};

using Row = std::vector<Entry>;

// Rules are looked at under one allowance a page.
struct RuleBudget {
  std::uint64_t left = 4000000;
  bool look() {
    // Once the allowance is spent, a lookup fails as though no rule matched, so a page crowded
    // with rules yields unruled tables or missing outer borders instead of ever more work.
    if (left < 2) return false;
    --left;
    return true;
  }
};

// A value is compared with the last edge kept, not the last one seen, so 10, 13 and 16 give 10 and
// 16: a chain of small steps cannot swallow a whole column.
std::vector<double> merged_edges(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end(), total_less);
  std::vector<double> out;
  for (const double v : values) {
    if (!out.empty() && std::fabs(v - out.back()) <= tolerance) continue;
    out.push_back(v);
  }
  return out;
}

struct Band {
  double lo = 0;
  double hi = 0;
  double middle() const { return (lo + hi) / 2; }
};

// Judges whether the drawn rules form a grid around a table's cells. It borrows the runs and the
// budget, which must both outlive it; the budget is shared by the tables of the page.
class RulingTest {
 public:
  RulingTest(std::span<const ExportTextItem> runs, std::span<const RuledLine> rules, RuleBudget& budget)
      : runs_(runs), budget_(budget) {
    for (const RuledLine& r : rules) {
      const double w = r.x1 - r.x0;
      const double h = r.y1 - r.y0;
      // Rules are boxes, sorted by shape: at most 3 thick and longer than 3 the other way. Dots
      // and filled areas enter neither list.
      if (h <= 3.0 && w > 3.0) horizontal_.push_back(r);
      if (w <= 3.0 && h > 3.0) vertical_.push_back(r);
    }
    any_rules_ = !rules.empty();
  }

  // Needs at least two rows and two edges, which the caller checks, since bands[1] and e[1] are
  // read without a test. One inner boundary without a rule makes the whole table unruled; only the
  // four outer sides are judged one by one.
  TableBorders borders(const std::vector<Row>& rows, const std::vector<double>& e, double x1) {
    if (!any_rules_) return unruled_table;
    const std::size_t n = e.size();
    std::vector<Band> bands;
    for (const Row& row : rows) {
      Band b{runs_[row.front().run].y0, runs_[row.front().run].y1};
      for (const Entry& entry : row) {
        b.lo = std::fmin(b.lo, runs_[entry.run].y0);
        b.hi = std::fmax(b.hi, runs_[entry.run].y1);
      }
      bands.push_back(b);
    }
    // Interior column boundaries of every row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double mid = bands[i].middle();
      for (std::size_t k = 1; k < n; ++k) {
        bool crossed = false;
        for (const Entry& entry : rows[i]) {
          const ExportTextItem& r = runs_[entry.run];
          // A run that reaches past the boundary by more than the tolerance on both sides spans
          // it, so no rule is expected there.
          if (r.x0 < e[k] - tolerance && r.x1 > e[k] + tolerance) crossed = true;
        }
        if (crossed) continue;
        const bool ruled = find(vertical_, [&](const RuledLine& rule) {
          const double mx = (rule.x0 + rule.x1) / 2;
          // With edges at 100 and 200 the rule's middle must lie above 104 and no further than
          // 204. It must also cross the row's mid-height and not pass through the text of the row.
          if (!(mx > e[k - 1] + tolerance && mx <= e[k] + tolerance)) return false;
          if (!(rule.y0 <= mid && mid <= rule.y1)) return false;
          for (const Entry& entry : rows[i]) {
            const ExportTextItem& r = runs_[entry.run];
            if (r.x0 + tolerance < mx && mx < r.x1 - tolerance) return false;
          }
          return true;
        });
        if (!ruled) return unruled_table;
      }
    }
    // One x per column, its middle, at which horizontal rules are looked for, so separate rule
    // segments may cover different columns.
    std::vector<double> samples;
    for (std::size_t k = 0; k + 1 < n; ++k) samples.push_back((e[k] + e[k + 1]) / 2);
    samples.push_back((e[n - 1] + x1) / 2);
    const auto horizontal_at = [&](double x, double lo, double hi) {
      return find(horizontal_, [&](const RuledLine& rule) {
        const double my = (rule.y0 + rule.y1) / 2;
        return rule.x0 <= x && x <= rule.x1 && my >= lo && my <= hi;
      });
    };
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      for (const double x : samples) {
        // The rule must lie between the two rows: if the upper one ends at 700 and the lower one
        // begins at 690, anywhere from 686 to 704 will do.
        if (!horizontal_at(x, bands[i + 1].hi - tolerance, bands[i].lo + tolerance)) return unruled_table;
      }
    }
    const Band& first = bands.front();
    const Band& last = bands.back();
    const double pitch_top = std::fabs(first.hi - bands[1].hi);
    const double pitch_bottom = std::fabs(bands[bands.size() - 2].lo - last.lo);
    const double width_left = e[1] - e[0];
    const double width_right = e[n - 1] - e[n - 2];
    TableBorders out{0, 0, 0, 0};
    out.top = std::all_of(samples.begin(), samples.end(), [&](double x) {
      return horizontal_at(x, first.hi - tolerance, first.hi + pitch_top + tolerance);
    });
    out.bottom = std::all_of(samples.begin(), samples.end(), [&](double x) {
      return horizontal_at(x, last.lo - pitch_bottom - tolerance, last.lo + tolerance);
    });
    // Each row needs a vertical rule at its mid-height within the range, but different rules may
    // serve different rows.
    const auto vertical_for_rows = [&](double lo, double hi) {
      return std::all_of(bands.begin(), bands.end(), [&](const Band& band) {
        const double mid = band.middle();
        return find(vertical_, [&](const RuledLine& rule) {
          const double mx = (rule.x0 + rule.x1) / 2;
          return rule.y0 <= mid && mid <= rule.y1 && mx >= lo && mx <= hi;
        });
      });
    };
    // With edges 100 and 200 and x1 at 250, the left rule may lie from -4 to 104 and the right one
    // from 246 to 304.
    out.left = vertical_for_rows(e[0] - width_left - tolerance, e[0] + tolerance);
    out.right = vertical_for_rows(x1 - tolerance, std::fmax(x1, e[n - 1] + width_right) + tolerance);
    return out;
  }

 private:
  template <class Pred>
  bool find(const std::vector<RuledLine>& list, Pred pred) {
    for (const RuledLine& rule : list) {
      if (!budget_.look()) return false;
      if (pred(rule)) return true;
    }
    return false;
  }

  std::span<const ExportTextItem> runs_;
  RuleBudget& budget_;
  std::vector<RuledLine> horizontal_;
  std::vector<RuledLine> vertical_;
  bool any_rules_ = false;
};

// The columns where no cell of any row begins with text are taken out (a
// spanning cell over one of them spans one column less): edges that anchors
// of one column gave twice, or that only a covered cell held.
void drop_empty_columns(ExportTable& table) {
  const std::size_t n = table.column_edges.size();
  std::vector<bool> filled(n, false);
  for (const std::vector<ExportCell>& row : table.rows) {
    std::size_t k = 0;
    for (const ExportCell& cell : row) {
      // Only the column a cell starts in is marked, so one merely covered by a span still counts
      // as empty unless another row begins text there.
      if (k < n && !cell.text.empty()) filled[k] = true;
      k += static_cast<std::size_t>(std::max<std::uint64_t>(cell.column_span, 1));
    }
  }
  if (std::all_of(filled.begin(), filled.end(), [](bool f) { return f; })) return;
  std::vector<double> edges;
  for (std::size_t k = 0; k < n; ++k) {
    if (filled[k]) edges.push_back(table.column_edges[k]);
  }
  for (std::vector<ExportCell>& row : table.rows) {
    std::vector<ExportCell> kept;
    std::size_t k = 0;
    for (ExportCell& cell : row) {
      const std::size_t span = static_cast<std::size_t>(std::max<std::uint64_t>(cell.column_span, 1));
      std::uint64_t left = 0;
      // The new span is the number of surviving columns under the cell: with columns 0 and 2
      // filled, a cell over all three shrinks to 2. A cell with text keeps at least its own start
      // column, so only empty cells are dropped.
      for (std::size_t c = k; c < std::min(k + span, n); ++c) left += filled[c];
      k += span;
      if (left == 0) continue;
      cell.column_span = left;
      kept.push_back(std::move(cell));
    }
    row = std::move(kept);
  }
  table.column_edges = std::move(edges);
  if (!table.column_edges.empty()) table.x0 = table.column_edges.front();
}

}  // namespace

PageTables layout_page_objects(std::span<const ExportTextItem> runs, std::span<const RuledLine> rules) {
  PageTables out;
  out.used.assign(runs.size(), false);
  std::vector<bool> excluded(runs.size(), false);
  for (const BulletPair& pair : pair_bullets(runs)) excluded[pair.bullet] = true;
  // Bullets, blank runs and runs more than five font sizes tall take no part in columns, rows or
  // headers.
  const auto candidate = [&](std::size_t i) {
    const ExportTextItem& r = runs[i];
    return r.y1 - r.y0 <= 5 * r.font_size && !detail::trim(r.text).empty() && !excluded[i];
  };

  // Columns line up on their cells' left edges, right edges (numbers) or
  // middles (centred cells). Each kind of edge clusters the runs (a run
  // joins the latest cluster whose mean lies within the tolerance); a run
  // goes with the largest of its three clusters, the earlier kind on a tie,
  // so that a right-aligned column whose equal numbers share a left edge
  // stays one column. Anchors are the clusters that two or more runs chose.
  const auto left_edge = [](const ExportTextItem& r) { return r.x0; };
  const auto right_edge = [](const ExportTextItem& r) { return r.x1; };
  const auto middle = [](const ExportTextItem& r) { return (r.x0 + r.x1) / 2; };
  // The unary plus turns the lambdas into plain function pointers, so the three fit one array.
  // Their order is the tie order used further down.
  const std::array<double (*)(const ExportTextItem&), 3> edge_kinds{+left_edge, +right_edge, +middle};
  struct Cluster {
    double mean = 0;
    std::vector<std::size_t> members;
  };
  std::array<std::vector<Cluster>, 3> clusters;
  std::array<std::vector<std::size_t>, 3> cluster_of;  // per run, per kind
  for (std::size_t kind = 0; kind < edge_kinds.size(); ++kind) {
    const auto edge = edge_kinds[kind];
    cluster_of[kind].assign(runs.size(), 0);
    std::vector<std::pair<double, std::size_t>> by_x;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (candidate(i)) by_x.emplace_back(edge(runs[i]), i);
    }
    std::stable_sort(by_x.begin(), by_x.end(),
                     [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    std::vector<Cluster>& all = clusters[kind];
    for (const auto& [x, i] : by_x) {
      // The edges are sorted, so only the latest cluster can match. Its mean moves as members
      // join: 100 and 103 share a cluster with mean 101.5, but 106 is 4.5 away and opens a new
      // one.
      if (!all.empty() && std::fabs(x - all.back().mean) <= tolerance) {
        Cluster& c = all.back();
        c.members.push_back(i);
        double sum = 0;
        for (const std::size_t m : c.members) sum += edge(runs[m]);
        c.mean = sum / static_cast<double>(c.members.size());
      } else {
        all.push_back({x, {i}});
      }
      // Runs that are not candidates keep index 0, which says nothing about them, so candidate is
      // tested before this is read.
      cluster_of[kind][i] = all.size() - 1;
    }
  }
  std::array<std::vector<std::vector<std::size_t>>, 3> chosen;
  for (std::size_t kind = 0; kind < 3; ++kind) chosen[kind].resize(clusters[kind].size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!candidate(i)) continue;
    std::size_t best = 0;
    for (std::size_t kind = 1; kind < 3; ++kind) {
      if (clusters[kind][cluster_of[kind][i]].members.size() > clusters[best][cluster_of[best][i]].members.size()) {
        best = kind;
      }
    }
    chosen[best][cluster_of[best][i]].push_back(i);
  }
  std::vector<Anchor> anchors;
  std::vector<std::optional<std::size_t>> member_anchor(runs.size());
  for (std::size_t kind = 0; kind < 3; ++kind) {
    for (std::vector<std::size_t>& members : chosen[kind]) {
      // A cluster may have lost runs to larger ones of another kind. A run left alone gets no
      // anchor and can enter a table only through the header line.
      if (members.size() < 2) continue;
      double sum = 0;
      for (const std::size_t m : members) sum += edge_kinds[kind](runs[m]);
      for (const std::size_t m : members) member_anchor[m] = anchors.size();
      anchors.push_back({sum / static_cast<double>(members.size()), std::move(members)});
    }
  }
  if (anchors.size() < 2) return out;

  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Top to bottom, then left to right. The row building below needs this order, since it looks
  // only at the latest row.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (total_less(runs[b].y1, runs[a].y1)) return true;
    if (total_less(runs[a].y1, runs[b].y1)) return false;
    return total_less(runs[a].x0, runs[b].x0);
  });
  std::vector<Row> rows;
  for (const std::size_t i : order) {
    if (!candidate(i)) continue;
    const ExportTextItem& r = runs[i];
    const std::optional<std::size_t> match = member_anchor[i];
    if (!match) continue;
    if (!rows.empty()) {
      // The test is against the row's first run, so a row cannot creep down the page through
      // slightly lower neighbours.
      const ExportTextItem& head = runs[rows.back().front().run];
      if (shares_line(r.y0, r.y1, head.y0, head.y1)) {
        rows.back().push_back({*match, i});
        continue;
      }
    }
    rows.push_back({{*match, i}});
  }

  const std::vector<std::optional<std::size_t>> links = link_line_neighbours(runs);
  std::vector<bool> table_row(rows.size(), false);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<Entry> free;
    for (const Entry& e : rows[k]) {
      // Runs to which link_line_neighbours gave a link are left out of this test, though they stay
      // in the row.
      if (!links[e.run]) free.push_back(e);
    }
    std::stable_sort(free.begin(), free.end(),
                     [&](const Entry& a, const Entry& b) { return total_less(runs[a.run].x0, runs[b.run].x0); });
    bool apart = true;
    std::set<std::size_t> distinct;
    for (std::size_t j = 0; j < free.size(); ++j) {
      if (j > 0 && !(runs[free[j].run].x0 >= runs[free[j - 1].run].x1 - tolerance)) apart = false;
      distinct.insert(free[j].anchor);
    }
    table_row[k] = apart && distinct.size() >= 2;
  }

  // The columns' left edges: each anchor's leftmost cell among the runs.
  const auto member_means = [&](const auto& run_indices) {
    std::vector<std::optional<double>> lefts(anchors.size());
    for (const std::size_t r : run_indices) {
      if (!member_anchor[r]) continue;
      std::optional<double>& left = lefts[*member_anchor[r]];
      left = left ? std::fmin(*left, runs[r].x0) : runs[r].x0;
    }
    std::vector<double> edges;
    for (const std::optional<double>& left : lefts) {
      if (left) edges.push_back(*left);
    }
    return merged_edges(std::move(edges));
  };
  // The column of a run of the table: the last edge at or left of it.
  const auto column_of = [](const std::vector<double>& edges, const ExportTextItem& r) -> std::optional<std::size_t> {
    std::optional<std::size_t> column;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      // A run at 197 still belongs to an edge at 200. One that lies left of the first edge by more
      // than the tolerance gets no column; it is skipped when cells are filled and stays unused.
      if (edges[k] <= r.x0 + tolerance) column = k;
    }
    return column;
  };

  // The header over the table that begins at row u: the line right above
  // its first row, of two or more runs apart from each other, none of them
  // wider than the table, whether or not they line up with its columns
  // (headings set left over right-aligned numbers).
  const auto header_above = [&](std::size_t u) -> std::optional<Row> {
    const ExportTextItem& first = runs[rows[u].front().run];
    const double size = std::isfinite(first.font_size) && first.font_size > 0 ? first.font_size : 1.0;
    double left = first.x0, right = first.x1;
    for (const Entry& e : rows[u]) {
      left = std::fmin(left, runs[e.run].x0);
      right = std::fmax(right, runs[e.run].x1);
    }
    Row above;
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!candidate(i) || out.used[i]) continue;
      const ExportTextItem& r = runs[i];
      const double gap = r.y0 - first.y1;
      // With font size 10 and the first row's top at 500, a header's bottom must lie above 497.5
      // and at most at 515, and the header may stick out by 30 on either side.
      if (!(gap > -0.25 * size && gap <= 1.5 * size) || !(r.x0 >= left - 3 * size && r.x1 <= right + 3 * size)) continue;
      if (!lowest || total_less(r.y0, runs[*lowest].y0)) lowest = i;
      above.push_back({member_anchor[i].value_or(0), i});
    }
    if (!lowest) return std::nullopt;
    const ExportTextItem& low = runs[*lowest];
    std::erase_if(above, [&](const Entry& e) { return !shares_line(runs[e.run].y0, runs[e.run].y1, low.y0, low.y1); });
    if (above.size() < 2) return std::nullopt;
    // The gap test has some slack downwards, so it can pick up a run of the table's own first row;
    // taking it twice is ruled out here.
    for (const Entry& e : rows[u]) {
      if (std::any_of(above.begin(), above.end(), [&](const Entry& a) { return a.run == e.run; })) return std::nullopt;
    }
    std::stable_sort(above.begin(), above.end(),
                     [&](const Entry& a, const Entry& b) { return total_less(runs[a.run].x0, runs[b.run].x0); });
    for (std::size_t j = 1; j < above.size(); ++j) {
      if (!(runs[above[j].run].x0 >= runs[above[j - 1].run].x1 - tolerance)) return std::nullopt;
    }
    return above;
  };

  RuleBudget budget;
  RulingTest ruling(runs, rules, budget);
  std::size_t u = 0;
  while (u < rows.size()) {
    if (!table_row[u]) {
      ++u;
      continue;
    }
    // Rows u up to but not including v are the longest stretch of table rows from here. u moves to
    // v before any refusal below, so the loop advances whatever the outcome.
    std::size_t v = u;
    while (v < rows.size() && table_row[v]) ++v;
    std::vector<std::size_t> block_runs;
    for (std::size_t k = u; k < v; ++k) {
      for (const Entry& e : rows[k]) block_runs.push_back(e.run);
    }
    // These edges come from the block alone, so a neighbouring line is measured against columns it
    // had no share in making.
    const std::vector<double> block_edges = member_means(block_runs);
    const auto spanning = [&](const Row& row) {
      if (row.size() != 1) return false;
      const ExportTextItem& r = runs[row.front().run];
      const bool starts = std::any_of(block_edges.begin(), block_edges.end(),
                                      [&](double e) { return std::fabs(e - r.x0) <= tolerance; });
      const bool inside = std::any_of(block_edges.begin(), block_edges.end(),
                                      [&](double e) { return r.x0 + tolerance < e && e < r.x1 - tolerance; });
      // A title over the columns ends no sentence and reaches at most half
      // the table's width past its right edge; running text that merely
      // begins at the table's left edge ends with a full stop or runs on
      // across the page.
      double right = -std::numeric_limits<double>::infinity();
      for (std::size_t k = u; k < v; ++k) {
        for (const Entry& e : rows[k]) right = std::fmax(right, runs[e.run].x1);
      }
      // For a block from 100 to 300 the title may reach as far as 400.
      const double reach = std::fmax(tolerance, 0.5 * (right - block_edges.front()));
      return starts && inside && r.x1 <= right + reach && !ends_sentence(r.text);
    };
    std::vector<Row> table_rows;
    std::optional<Row> header;
    if (u > 0 && spanning(rows[u - 1])) {
      table_rows.push_back(rows[u - 1]);
    } else {
      // The looser header search runs only if no spanning title was found, so a table gains at
      // most one line from above.
      header = header_above(u);
      if (header) table_rows.push_back(*header);
    }
    for (std::size_t k = u; k < v; ++k) table_rows.push_back(rows[k]);
    if (v < rows.size() && spanning(rows[v])) table_rows.push_back(rows[v]);
    u = v;
    if (table_rows.size() < 2) continue;

    std::set<std::size_t> t;
    for (const Row& row : table_rows) {
      for (const Entry& e : row) t.insert(e.run);
    }
    const std::vector<double> edges = member_means(t);
    const std::size_t n = edges.size();
    if (n < 2 || n > 63) continue;
    double x1 = runs[*t.begin()].x1;
    double y0 = runs[*t.begin()].y0;
    double y1 = runs[*t.begin()].y1;
    for (const std::size_t r : t) {
      x1 = std::fmax(x1, runs[r].x1);
      y0 = std::fmin(y0, runs[r].y0);
      y1 = std::fmax(y1, runs[r].y1);
    }
    x1 += tolerance;
    const TableBorders borders = ruling.borders(table_rows, edges, x1);
    // A ruled result sets top to 0 or 1, so a 2 can only come from unruled_table. The test
    // concerns two columns in two rows; with a third row or column the block is kept without
    // rules.
    if (n == 2 && table_rows.size() < 3 && borders.top == 2) continue;

    ExportTable table;
    table.column_edges = edges;
    table.x0 = edges.front();
    table.y0 = y0;
    table.x1 = x1;
    table.y1 = y1;
    table.borders = borders;
    std::vector<std::size_t> taken;  // the runs the cells hold
    for (std::size_t row_index = 0; row_index < table_rows.size(); ++row_index) {
      const Row& row = table_rows[row_index];
      // A header with as many runs as there are columns is matched by its order, not by x: a
      // heading at 260 over numbers whose edge is 298 would otherwise fall into the column before.
      const bool in_order = header && row_index == 0 && row.size() == n;
      struct Slot {
        std::optional<ExportCell> cell;
        std::uint64_t span = 1;
        std::vector<std::size_t> members;
      };
      std::vector<Slot> slots(n);
      for (std::size_t j = 0; j < row.size(); ++j) {
        const Entry& entry = row[j];
        const ExportTextItem& r = runs[entry.run];
        const std::optional<std::size_t> column = in_order ? std::optional<std::size_t>(j) : column_of(edges, r);
        if (!column) continue;
        std::uint64_t span = 1;
        for (std::size_t k = *column + 1; k < n; ++k) {
          // With edges 100, 200 and 300, a run from 100 to 250 passes only the edge at 200 and
          // gets span 2.
          if (r.x0 + tolerance < edges[k] && edges[k] < r.x1 - tolerance) ++span;
        }
        Slot& slot = slots[*column];
        const std::string_view text = detail::trim(r.text);
        // The first run in a column sets the cell's style and span; later ones only add their text
        // after a space.
        if (!slot.cell) {
          slot.cell = ExportCell{std::string(text), r.font_size, r.colour, 1, r.bold, r.italic};
          slot.span = span;
        } else {
          slot.cell->text += ' ';
          slot.cell->text += text;
        }
        slot.members.push_back(entry.run);
      }
      std::vector<ExportCell> cells;
      // The step is the span, so slots under a spanning cell are passed over. Their runs are not
      // put in taken and so stay unused.
      for (std::size_t k = 0; k < n;) {
        Slot& slot = slots[k];
        if (!slot.cell) {
          cells.emplace_back();
          ++k;
          continue;
        }
        ExportCell cell = std::move(*slot.cell);
        cell.column_span = std::max<std::uint64_t>(1, std::min<std::uint64_t>(slot.span, n - k));
        taken.insert(taken.end(), slot.members.begin(), slot.members.end());
        k += cell.column_span;
        cells.push_back(std::move(cell));
      }
      // Trailing blanks are trimmed only from rows with a spanning cell, so such a row may cover
      // fewer columns than the table has.
      const bool wide = std::any_of(cells.begin(), cells.end(), [](const ExportCell& c) { return c.column_span >= 2; });
      while (wide && !cells.empty() && cells.back().text.empty()) cells.pop_back();
      table.rows.push_back(std::move(cells));
    }
    drop_empty_columns(table);
    // This check has to follow the removal of empty columns, which can bring a block that had
    // enough edges below two.
    if (table.column_edges.size() < 2) continue;
    for (const std::size_t m : taken) out.used[m] = true;
    out.tables.push_back(std::move(table));
  }
  return out;
}

}  // namespace varnosta::exports
