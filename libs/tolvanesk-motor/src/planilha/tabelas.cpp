/*
 * Finds the tables on one page from its positioned text items and ruled lines, and returns them
 * with the text left outside. detect_tables drops blank items and chart labels, lets the ruled
 * stage claim what lies in grids drawn with lines, then gives the rest to the text stage, which
 * infers columns from the horizontal gaps that neighbouring lines share. The ruled stage must run
 * first, because the flags it sets in `used` decide what the text stage sees. Both stages pass
 * their candidates through finish_table, which can still refuse them. Larger y is higher on the
 * page, so the sorts by descending top give reading order.
 */
#include "planilha/tabelas.hpp"

#include "base/utf8.hpp"
#include "edit/export_objects.hpp"
#include "planilha/graficos.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <limits>
#include <functional>
#include <map>
#include <set>

namespace tolvanesk::motor::planilha {

namespace {

// IEEE 754 total order as an integer key.
std::int64_t order_key(double v) {
  // Flipping every bit but the sign of a negative value makes larger magnitudes give smaller
  // integers. -0.0 becomes -1 and so sorts just below +0.0, whose key is 0.
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// The sorts here use this instead of `<` because a NaN coordinate would break the strict weak
// ordering that std::stable_sort requires.
bool total_less(double a, double b) { return order_key(a) < order_key(b); }

std::string_view trimmed(std::string_view text) { return base::trim_white_space(text); }

// Counts decoded characters, not bytes, so the length limits below treat accented text like plain
// ASCII. The decoder moves `pos` past what it read.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

// The views point into `text`, so they must not outlive it. `start` is npos between words, which
// makes runs of white space yield no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool space = base::is_white_space(base::decode_utf8_lossy(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// A word in decimal syntax (sign, fraction, exponent), commas read as
// points.
std::optional<double> decimal_word(std::string_view word) {
  // With commas turned into points, "12,5" reads as 12.5, while "1.234,5" becomes "1.234.5" and is
  // refused at the second point.
  std::string w(word);
  std::replace(w.begin(), w.end(), ',', '.');
  std::size_t k = 0;
  if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
  const std::size_t mantissa = k;
  std::size_t digits = 0;
  while (k < w.size() && w[k] >= '0' && w[k] <= '9') ++k, ++digits;
  if (k < w.size() && w[k] == '.') {
    ++k;
    while (k < w.size() && w[k] >= '0' && w[k] <= '9') ++k, ++digits;
  }
  // Rejects a lone sign or point. "5." and ".5" pass, since digits on either side of the point are
  // counted together.
  if (digits == 0 || k == mantissa) return std::nullopt;
  if (k < w.size() && (w[k] == 'e' || w[k] == 'E')) {
    ++k;
    if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
    std::size_t exponent = 0;
    while (k < w.size() && w[k] >= '0' && w[k] <= '9') ++k, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (k != w.size()) return std::nullopt;
  // std::from_chars accepts a leading minus but no leading plus, so the plus is stepped over.
  const char* begin = w.data() + (w[0] == '+' ? 1 : 0);
  double v = 0;
  const auto [end, ec] = std::from_chars(begin, w.data() + w.size(), v);
  // An out-of-range result leaves v untouched, so a word such as 1e999 still counts as a number,
  // with the value 0.
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
  if (end != w.data() + w.size()) return std::nullopt;
  return v;
}

// Looks for four consecutive words that are numbers in equal steps, such as "10 20 30 40".
// finish_table refuses a table holding such a cell. A word that is no number breaks the run.
bool has_arithmetic_run(std::string_view text) {
  const std::vector<std::string_view> words = words_of(text);
  if (words.size() < 4) return false;
  std::vector<std::optional<double>> values;
  values.reserve(words.size());
  for (const std::string_view w : words) values.push_back(decimal_word(w));
  for (std::size_t k = 0; k + 4 <= values.size(); ++k) {
    if (!values[k] || !values[k + 1] || !values[k + 2] || !values[k + 3]) continue;
    const double q0 = *values[k], q1 = *values[k + 1], q2 = *values[k + 2], q3 = *values[k + 3];
    const double d = q1 - q0;
    // The tolerance is a millionth of the step plus a tiny constant, enough to absorb the rounding
    // of decimal fractions such as 0.1 0.2 0.3 0.4. A step of zero is no run, so "0 0 0 0" stays
    // ordinary cell text.
    const double t = std::abs(d) * 0.000001 + 0.000000001;
    if (d != 0 && std::abs(q2 - q1 - d) < t && std::abs(q3 - q2 - d) < t) return true;
  }
  return false;
}

// A cell ends up bold only if each piece added here was bold. The first piece sets the flag
// outright, because the value an empty cell starts with says nothing.
void add_to_cell(TableCell& cell, std::string_view text, bool bold) {
  const bool was_empty = cell.text.empty();
  if (!was_empty) cell.text += ' ';
  cell.text += text;
  cell.bold = was_empty ? bold : (cell.bold && bold);
}

// ---------------------------------------------------------------- ruled --

struct VerticalRule {
  double x, y0, y1;
};
struct HorizontalRule {
  double y, x0, x1;
};
struct RuledGrid {
  // Both lists are column and row boundaries, ascending once ruled_grids has merged them. top()
  // relies on that order and on ys not being empty.
  std::vector<double> xs, ys;
  double top() const { return ys.back(); }
};
struct GridEntry {
  std::size_t column;
  std::size_t item;  // position in the body list
};

std::vector<RuledGrid> ruled_grids(std::span<const varnosta::edit::RuledLine> rules) {
  std::vector<VerticalRule> vs;
  std::vector<HorizontalRule> hs;
  for (const auto& r : rules) {
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    // A rule must be at most 3 thick and longer than 3 the other way. A 0.5 by 200 strip becomes a
    // vertical rule at its middle x; a 40 by 20 box or a small dot is ignored.
    if (w <= 3 && h > 3) {
      vs.push_back({(r.x0 + r.x1) / 2, r.y0, r.y1});
    } else if (h <= 3 && w > 3) {
      hs.push_back({(r.y0 + r.y1) / 2, r.x0, r.x1});
    }
  }
  // One union-find covers both kinds of rule: verticals take the indexes from 0, horizontals
  // follow from vs.size(). Rules that touch, directly or through others, end in one group and form
  // one grid.
  std::vector<std::size_t> parent(vs.size() + hs.size());
  for (std::size_t k = 0; k < parent.size(); ++k) parent[k] = k;
  for (std::size_t v = 0; v < vs.size(); ++v) {
    for (std::size_t h = 0; h < hs.size(); ++h) {
      const VerticalRule& V = vs[v];
      const HorizontalRule& H = hs[h];
      // The slack of 2 on every side joins rules whose ends just miss each other at a corner.
      if (H.x0 - 2 <= V.x && V.x <= H.x1 + 2 && V.y0 - 2 <= H.y && H.y <= V.y1 + 2) {
        const std::size_t a = union_find_root(parent, v);
        const std::size_t b = union_find_root(parent, vs.size() + h);
        parent[a] = b;
      }
    }
  }
  std::map<std::size_t, RuledGrid> groups;
  for (std::size_t v = 0; v < vs.size(); ++v) {
    RuledGrid& g = groups[union_find_root(parent, v)];
    // The ends of a rule count as boundaries too, so a table drawn without an outer frame still
    // gets its outer edges from where its inner rules stop.
    g.xs.push_back(vs[v].x);
    g.ys.push_back(vs[v].y0);
    g.ys.push_back(vs[v].y1);
  }
  for (std::size_t h = 0; h < hs.size(); ++h) {
    RuledGrid& g = groups[union_find_root(parent, vs.size() + h)];
    g.ys.push_back(hs[h].y);
    g.xs.push_back(hs[h].x0);
    g.xs.push_back(hs[h].x1);
  }
  std::vector<RuledGrid> grids;
  for (auto& [root, g] : groups) {
    g.xs = merge_close_coordinates(std::move(g.xs));
    g.ys = merge_close_coordinates(std::move(g.ys));
    // A grid needs two boundaries each way. Exactly two by two is a single box, such as a frame
    // around a paragraph, and not a table.
    if (g.xs.size() < 2 || g.ys.size() < 2 || (g.xs.size() == 2 && g.ys.size() == 2)) continue;
    grids.push_back(std::move(g));
  }
  // The highest grid comes first, and ruled_stage lets it claim its items before the lower ones.
  std::stable_sort(grids.begin(), grids.end(),
                   [](const RuledGrid& a, const RuledGrid& b) { return total_less(b.top(), a.top()); });
  return grids;
}

// The table rows of one band: one row, unless two or more of its text
// lines spread over several columns.
std::vector<std::vector<GridEntry>> split_band(const std::vector<GridEntry>& entries,
                                               std::span<const Item* const> body) {
  // Sorted from the top down and then by column, so that the grouping below only has to compare an
  // entry with the latest group.
  std::vector<GridEntry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const GridEntry& a, const GridEntry& b) {
    const double ya = body[a.item]->y1, yb = body[b.item]->y1;
    if (order_key(ya) != order_key(yb)) return total_less(yb, ya);
    return a.column < b.column;
  });
  std::vector<std::vector<GridEntry>> groups;
  for (const GridEntry& e : sorted) {
    const Item& it = *body[e.item];
    const double cy = (it.y0 + it.y1) / 2;
    if (!groups.empty()) {
      const Item& first = *body[groups.back().front().item];
      // An entry belongs to the same text line when its vertical middle lies within the first
      // entry of the group. Comparing with the first entry keeps the line from drifting downwards.
      if (cy >= first.y0 && cy <= first.y1) {
        groups.back().push_back(e);
        continue;
      }
    }
    groups.push_back({e});
  }
  const auto mixed = [](const std::vector<GridEntry>& g) {
    return std::any_of(g.begin(), g.end(), [&](const GridEntry& e) { return e.column != g.front().column; });
  };
  // A cell wrapped over three lines beside a one-line cell gives at most one mixed line, so the
  // band stays a single row, with the entries in the order they came in.
  if (std::count_if(groups.begin(), groups.end(), mixed) < 2) return {entries};
  std::vector<std::vector<GridEntry>> rows;
  std::vector<GridEntry> pending;
  for (const auto& g : groups) {
    // A line confined to one column continues the row above it. Before the first mixed line there
    // is no such row, so it waits in `pending` and is put at the start of that first row.
    if (!mixed(g)) {
      auto& target = rows.empty() ? pending : rows.back();
      target.insert(target.end(), g.begin(), g.end());
    } else {
      pending.insert(pending.end(), g.begin(), g.end());
      rows.push_back(std::move(pending));
      // A moved-from vector has an unspecified content, so it is cleared before it is filled
      // again.
      pending.clear();
    }
  }
  if (!pending.empty()) rows.push_back(std::move(pending));
  return rows;
}

// `running` marks the items flagged as running heads and feet. A grid takes
// them with the rest of what lies in its cells as long as it also holds body
// text: a table row that happens to sit in an edge band at the same height on
// many pages (a header repeated by print titles, the bottom row of each full
// page) is still a row of the table. A grid holding nothing but running text
// leaves it running text.
std::vector<DetectedTable> ruled_stage(std::span<const varnosta::edit::RuledLine> rules,
                                       std::span<const Item* const> body, const std::vector<bool>& running,
                                       std::vector<bool>& used) {
  std::vector<DetectedTable> tables;
  // Grouping compares each vertical rule with each horizontal one, so the work grows with their
  // product. Above 4000 rules the page gets no ruled tables, and its text goes on to the text
  // stage.
  if (rules.size() > 4000) return tables;
  for (const RuledGrid& grid : ruled_grids(rules)) {
    if (grid.xs.size() - 1 > 60) continue;
    const std::size_t bands = grid.ys.size() - 1;
    std::vector<std::vector<GridEntry>> placed(bands);
    for (std::size_t k = 0; k < body.size(); ++k) {
      if (used[k]) continue;
      const Item& it = *body[k];
      // The middle of the item decides its cell, so text that sticks out over a rule still lands
      // in exactly one cell.
      const auto column = band_index(grid.xs, (it.x0 + it.x1) / 2);
      const auto band = band_index(grid.ys, (it.y0 + it.y1) / 2);
      // Bands are numbered from the bottom, while `placed` runs from the top. With 4 boundaries
      // there are 3 bands, and the top one, band 2, goes to slot 4 - 2 - 2 = 0.
      if (column && band) placed[grid.ys.size() - 2 - *band].push_back({*column, k});
    }
    const bool holds_body = std::any_of(placed.begin(), placed.end(), [&](const auto& p) {
      return std::any_of(p.begin(), p.end(), [&](const GridEntry& e) { return !running[e.item]; });
    });
    if (!holds_body) continue;
    const std::size_t ncols = grid.xs.size() - 1;
    std::vector<std::vector<TableCell>> rows;
    for (const auto& band : placed) {
      if (band.empty()) {
        rows.emplace_back(ncols);  // finish_table drops it
        continue;
      }
      for (const auto& entries : split_band(band, body)) {
        std::vector<TableCell> row(ncols);
        for (const GridEntry& e : entries) add_to_cell(row[e.column], trimmed(body[e.item]->text), body[e.item]->bold);
        rows.push_back(std::move(row));
      }
    }
    std::vector<ColumnRange> columns;
    for (std::size_t k = 0; k + 1 < grid.xs.size(); ++k) columns.push_back({grid.xs[k], grid.xs[k + 1]});
    auto table = finish_table(std::move(rows), std::move(columns), grid.top());
    // The column count is tested only now because finish_table may have removed empty columns.
    // Items are marked used only after this test, so those of a refused grid stay available to
    // later grids and to the text stage.
    if (!table || table->columns.size() <= 1) continue;
    for (const auto& band : placed) {
      for (const GridEntry& e : band) used[e.item] = true;
    }
    tables.push_back(std::move(*table));
  }
  return tables;
}

// ----------------------------------------------------------------- text --

double line_size(const ChunkLine& line) {
  // Starting at 1 keeps the size usable as a factor in the gap limits, and fmax ignores a NaN.
  double size = 1;
  for (const TextChunk& c : line.chunks) size = std::fmax(size, c.size);
  return size;
}

double line_bottom(const ChunkLine& line) {
  // The infinity is only returned for a line without chunks; line_top mirrors this with minus
  // infinity.
  double v = std::numeric_limits<double>::infinity();
  for (const TextChunk& c : line.chunks) v = std::fmin(v, c.y0);
  return v;
}

double line_top(const ChunkLine& line) {
  double v = -std::numeric_limits<double>::infinity();
  for (const TextChunk& c : line.chunks) v = std::fmax(v, c.y1);
  return v;
}

double median_size(std::span<const ChunkLine> lines) {
  std::vector<double> sizes;
  for (const ChunkLine& l : lines) sizes.push_back(line_size(l));
  std::stable_sort(sizes.begin(), sizes.end(), total_less);
  // With an even count this takes the upper of the two middle values: sizes 10 and 12 give 12.
  return sizes.empty() ? 1 : sizes[sizes.size() / 2];
}

// A negative result is the width of the gap between the ranges: 0 to 10 against 12 to 20 gives -2.
double overlap(double a0, double a1, double b0, double b1) { return std::fmin(a1, b1) - std::fmax(a0, b0); }

bool is_bullet(char32_t c) {
  switch (c) {
    case U'\u002A': case U'\u002D': case U'\u00B7': case U'\u2013': case U'\u2022':
    case U'\u25A0': case U'\u25AA': case U'\u25CB': case U'\u25CF': case U'\u25E6':
      return true;
    default:
      return false;
  }
}

// True when the first cell looks like a list marker or is empty: "1.", "iii)" or a bullet, at most
// four characters. passes_tests uses it to refuse two-column blocks where this holds for every
// row, which are lists and not tables.
bool list_like(const std::vector<TableCell>& row) {
  if (row.empty() || row.front().text.empty()) return true;
  const std::string_view t = trimmed(row.front().text);
  const std::size_t n = char_count(t);
  if (n < 1 || n > 4) return false;
  if (t.ends_with('.') || t.ends_with(')')) return true;
  for (std::size_t pos = 0; pos < t.size();) {
    if (!is_bullet(base::decode_utf8_lossy(t, pos))) return false;
  }
  return true;
}

bool formula_like(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    // The range spans the Unicode blocks Arrows and Mathematical Operators.
    if (c == U'=' || (c >= 0x2190 && c <= 0x22FF)) return true;
  }
  return false;
}

// Decides whether the rows look like a table and not like prose, a list or formulas that happen to
// line up. Each row must have `ncols` cells, since they are indexed by column without a check.
bool passes_tests(const std::vector<std::vector<TableCell>>& rows, std::size_t ncols) {
  const auto filled = [](const std::vector<TableCell>& row) {
    return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](const TableCell& c) { return !c.text.empty(); }));
  };
  std::size_t multi = 0, multi_cells = 0, nonempty = 0, formulas = 0;
  for (const auto& row : rows) {
    const std::size_t f = filled(row);
    if (f > 1) ++multi, multi_cells += f;
    nonempty += f;
    for (const TableCell& c : row) formulas += !c.text.empty() && formula_like(c.text);
  }
  // At least two rows need more than one filled cell. This also guarantees that `multi` is not
  // zero in the division below and that rows.front() exists.
  if (multi < 2) return false;
  bool some_column = false;
  std::size_t sparse = 0;
  for (std::size_t c = 0; c < ncols; ++c) {
    std::size_t cells = 0, counted = 0;
    for (const auto& row : rows) {
      const std::string& t = row[c].text;
      if (t.empty()) continue;
      ++cells;
      const std::size_t chars = char_count(t);
      const auto digits = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
      // A cell counts as tabular when it is short or at least half digits: 30 characters pass with
      // 15 digits. One column where 60 percent of the filled cells count is enough, so a table may
      // have long descriptions beside its figures.
      if (chars < 26 || 2 * digits >= chars) ++counted;
    }
    if (cells > 0 && 10 * counted >= 6 * cells) some_column = true;
    if (cells < 2) ++sparse;
  }
  if (!some_column) return false;
  const double density = static_cast<double>(multi_cells) / static_cast<double>(multi * ncols);
  // Density looks only at rows with several filled cells: 4 such rows in 3 columns with 8 filled
  // cells give 8 / 12, which passes. With two columns such rows are full by definition, hence the
  // limit to three or more.
  if (ncols >= 3 && density < 0.5) return false;
  // The integer division allows no sparse column below 4 columns, one from 4 to 7, and two from 8
  // to 11.
  if (sparse > ncols / 4) return false;
  if (10 * formulas > 3 * nonempty) return false;
  if (rows.front().size() == 2 && std::all_of(rows.begin(), rows.end(), list_like)) return false;
  return true;
}

struct TextStage {
  std::vector<DetectedTable> tables;
  std::vector<ChunkLine> lines;
};

// `running` marks the running heads and feet among the items: a line of
// them that joins no table stays running text.
TextStage text_stage(std::span<const Item* const> items, const std::function<bool(const Item*)>& running) {
  TextStage out;
  const std::vector<ChunkLine> lines = build_chunk_lines(items, running);
  const std::size_t count = lines.size();
  std::size_t i = 0;
  while (i < count) {
    // Only a line with at least two chunks can open a block; others pass straight to the loose
    // lines.
    if (lines[i].chunks.size() < 2) {
      out.lines.push_back(lines[i++]);
      continue;
    }
    // The block grows downwards while the gap to the line before stays within 2.5 times the larger
    // text size. Lines with one chunk may lie inside, at most two in a row. `end` moves only on
    // lines with several chunks, so single lines trailing the block are left out.
    std::size_t end = i + 1;
    {
      std::size_t ref = i;
      int singles = 0;
      for (std::size_t j = i + 1; j < count; ++j) {
        const double gap = line_bottom(lines[ref]) - line_top(lines[j]);
        if (gap > 2.5 * std::fmax(line_size(lines[ref]), line_size(lines[j]))) break;
        if (lines[j].chunks.size() >= 2) {
          end = j + 1;
          singles = 0;
        } else {
          if (singles > 1) break;
          ++singles;
        }
        ref = j;
      }
    }
    const std::vector<ColumnRange> first = find_text_columns(std::span(lines).subspan(i, end - i));
    // A chunk of more than 40 characters lying over several columns is running prose, so the block
    // stops before it. The search starts after the first line, so at least one line is left.
    for (std::size_t j = i + 1; j < end; ++j) {
      const bool long_spanning = std::any_of(lines[j].chunks.begin(), lines[j].chunks.end(), [&](const TextChunk& c) {
        if (char_count(c.text) <= 40) return false;
        const auto over = std::count_if(first.begin(), first.end(),
                                        [&](const ColumnRange& col) { return overlap(c.x0, c.x1, col.x0, col.x1) > 2; });
        return over > 1;
      });
      if (long_spanning) {
        // The cut can leave single-chunk lines at the bottom of the block; they are trimmed as
        // well, down to the opening line at most.
        end = j;
        while (end > i + 1 && lines[end - 1].chunks.size() < 2) --end;
        break;
      }
    }
    const std::span<const ChunkLine> block = std::span(lines).subspan(i, end - i);
    // The columns are computed again because the block may have been shortened since `first` was
    // found.
    std::vector<ColumnRange> columns = find_text_columns(block);
    const double merge_gap = 2 * median_size(block);
    // Joins neighbouring columns when one of them is reached by fewer than two lines and the gap
    // between them is small, the narrowest gap first. Usage is counted afresh each turn, since a
    // join changes where chunks are assigned. Each turn removes one column, so the loop ends.
    for (;;) {
      std::vector<std::size_t> uses(columns.size(), 0);
      for (const ChunkLine& line : block) {
        std::vector<bool> seen(columns.size(), false);
        for (const TextChunk& c : line.chunks) {
          // `seen` makes a line count once per column, however many of its chunks fall there.
          if (const auto k = assign_chunk_column(columns, c)) seen[*k] = true;
        }
        for (std::size_t k = 0; k < columns.size(); ++k) uses[k] += seen[k];
      }
      std::optional<std::size_t> best;
      double best_distance = 0;
      for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
        const double distance = columns[k + 1].x0 - columns[k].x1;
        if ((uses[k] < 2 || uses[k + 1] < 2) && distance < merge_gap && (!best || distance < best_distance)) {
          best = k, best_distance = distance;
        }
      }
      if (!best) break;
      columns[*best].x1 = columns[*best + 1].x1;
      columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(*best + 1));
    }
    bool accepted = false;
    std::vector<ChunkLine> loose;  // chunks that reach no column of the table
    if (columns.size() >= 2 && columns.size() <= 60) {
      std::vector<std::vector<TableCell>> rows;
      for (std::size_t j = 0; j < block.size(); ++j) {
        const ChunkLine& line = block[j];
        std::vector<std::optional<std::size_t>> assigned;
        std::vector<std::size_t> distinct;
        for (const TextChunk& c : line.chunks) assigned.push_back(assign_chunk_column(columns, c));
        // The header line sets its headings where the cells begin: one that
        // reaches no column stands over the next column to its right (a
        // heading set left over right-aligned figures), when nothing else of
        // the line does.
        for (std::size_t k = 0; j == 0 && k < line.chunks.size(); ++k) {
          if (assigned[k]) continue;
          const auto right = std::find_if(columns.begin(), columns.end(),
                                          [&](const ColumnRange& col) { return line.chunks[k].x1 <= col.x0; });
          if (right == columns.end()) continue;
          const auto column = static_cast<std::size_t>(right - columns.begin());
          if (std::find(assigned.begin(), assigned.end(), std::optional<std::size_t>(column)) == assigned.end()) {
            assigned[k] = column;
          }
        }
        for (const std::optional<std::size_t>& a : assigned) {
          if (a && (distinct.empty() || distinct.back() != *a)) distinct.push_back(*a);
        }
        // A line whose assigned chunks all fall in one column other than the first, close below
        // the line before, is the wrapped rest of the cell above. At size 10 a gap of 4 continues
        // the row, a gap of 6 starts a new one. Text in the first column starts a new row in any
        // case.
        const bool continues = distinct.size() == 1 && assigned.front() && *assigned.front() != 0 && j > 0 &&
                               !rows.empty() &&
                               line_bottom(block[j - 1]) - line_top(line) < 0.6 * line_size(block[j - 1]);
        if (!continues) rows.emplace_back(columns.size());
        for (std::size_t k = 0; k < line.chunks.size(); ++k) {
          const TextChunk& c = line.chunks[k];
          if (!assigned[k]) {
            // Kept aside until the table is accepted. If it is refused, the original lines are
            // passed on instead, so no text appears twice.
            loose.push_back(ChunkLine{{c}, line.repeated});
            continue;
          }
          TableCell& cell = rows.back()[*assigned[k]];
          // Wrapped text leaves the cell's bold flag as its first line set it.
          if (continues) {
            if (!cell.text.empty()) cell.text += ' ';
            cell.text += c.text;
          } else {
            add_to_cell(cell, c.text, c.bold);
          }
        }
      }
      if (passes_tests(rows, columns.size())) {
        if (auto table = finish_table(std::move(rows), std::move(columns), line_top(block.front()))) {
          out.tables.push_back(std::move(*table));
          accepted = true;
        }
      }
    }
    if (accepted) {
      for (ChunkLine& l : loose) out.lines.push_back(std::move(l));
      i = end;
    } else if (end - i <= 200) {
      out.lines.push_back(lines[i++]);
    } else {
      for (; i < end; ++i) out.lines.push_back(lines[i]);
    }
  }
  return out;
}

}  // namespace

// --------------------------------------------------------------- shared --

std::optional<DetectedTable> finish_table(std::vector<std::vector<TableCell>> rows, std::vector<ColumnRange> columns,
                                          double top) {
  // Removes empty rows, then empty columns, and returns nothing when the remainder is no table.
  // Columns and cells are erased together, so a column's index keeps matching its cells. `top`
  // stays as given even when upper rows are dropped.
  std::erase_if(rows, [](const std::vector<TableCell>& row) {
    return std::all_of(row.begin(), row.end(), [](const TableCell& c) { return c.text.empty(); });
  });
  // Going from the last column to the first means an erase never shifts a column still to be
  // checked.
  for (std::size_t c = columns.size(); c-- > 0;) {
    const bool filled = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return c < row.size() && !row[c].text.empty(); });
    if (filled) continue;
    for (auto& row : rows) {
      if (c < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
    }
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(c));
  }
  std::size_t nonempty = 0;
  for (const auto& row : rows) {
    for (const TableCell& cell : row) nonempty += !cell.text.empty();
  }
  if (nonempty < 2) return std::nullopt;
  for (const auto& row : rows) {
    for (const TableCell& cell : row) {
      // A single cell with an evenly stepped run of numbers refuses the whole table, not just that
      // cell.
      if (has_arithmetic_run(cell.text)) return std::nullopt;
    }
  }
  return DetectedTable{std::move(rows), std::move(columns), top};
}

std::vector<double> merge_close_coordinates(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end(), total_less);
  std::vector<double> kept;
  for (const double v : values) {
    // Compares with the last value kept, not the last one seen: 10, 11.5 and 13 keep 10 and 13, so
    // a chain of close values cannot collapse into one.
    if (kept.empty() || v > kept.back() + 2) kept.push_back(v);
  }
  return kept;
}

std::optional<std::size_t> band_index(std::span<const double> bounds, double v) {
  // Expects ascending bounds. A value on an inner bound belongs to the band above it, and the last
  // bound to the last band: with 0, 10, 20 the value 10 gives band 1, and so does 20. Values
  // outside and NaN give none.
  const std::size_t n = bounds.size();
  if (n < 2 || std::isnan(v) || v < bounds.front() || v > bounds.back()) return std::nullopt;
  const auto p = static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), v) - bounds.begin());
  return std::min(p == 0 ? 0 : p - 1, n - 2);
}

// Points each visited entry at its grandparent on the way up, which keeps later searches short.
// The lookup therefore writes to `parent`.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

TextChunk chunk_from_item(const Item& item) {
  TextChunk c;
  c.text = std::string(trimmed(item.text));
  c.x0 = item.x0, c.y0 = item.y0, c.x1 = item.x1, c.y1 = item.y1;
  // NaN needs its own test because std::max(NaN, 1.0) returns the NaN. A size of at least 1 keeps
  // the gap limits multiplied by it above zero.
  c.size = std::isnan(item.font_size) ? 1 : std::max(item.font_size, 1.0);
  c.bold = item.bold;
  return c;
}

std::vector<ChunkLine> build_chunk_lines(std::span<const Item* const> items,
                                        const std::function<bool(const Item*)>& running) {
  // Text turned by more than 1 is not grouped into lines: each such item becomes a line of its
  // own, after all horizontal ones and in its original order.
  std::vector<const Item*> horizontal, apart;
  for (const Item* it : items) (std::abs(it->angle) <= 1 ? horizontal : apart).push_back(it);
  std::stable_sort(horizontal.begin(), horizontal.end(), [](const Item* a, const Item* b) {
    if (order_key(a->y1) != order_key(b->y1)) return total_less(b->y1, a->y1);
    return total_less(a->x0, b->x0);
  });
  struct Building {
    double y0, y1;
    std::vector<const Item*> items;
  };
  std::vector<Building> building;
  for (const Item* it : horizontal) {
    if (!building.empty()) {
      Building& last = building.back();
      const double over = overlap(last.y0, last.y1, it->y0, it->y1);
      // An item joins the current line when they overlap by more than half the smaller height:
      // more than 3 for heights 10 and 6. The 0.1 gives items without height a positive limit. The
      // line keeps the extent of its first item, so a staircase of items does not merge into one
      // line.
      const double limit = 0.5 * std::fmax(std::fmin(last.y1 - last.y0, it->y1 - it->y0), 0.1);
      if (over > limit) {
        last.items.push_back(it);
        continue;
      }
    }
    building.push_back({it->y0, it->y1, {it}});
  }
  std::vector<ChunkLine> lines;
  for (Building& b : building) {
    std::stable_sort(b.items.begin(), b.items.end(), [](const Item* x, const Item* y) { return total_less(x->x0, y->x0); });
    ChunkLine line;
    // One body item on the line is enough to make it body text. Without a predicate the flag is
    // false.
    line.repeated = running && std::all_of(b.items.begin(), b.items.end(), running);
    // The item merged last: its text is trimmed into the chunk, so the white
    // space it ended with (a word's space before a run in another font) is
    // only in its flag. An item that begins half its size or more inside
    // the chunk is no letter of the chunk's last word: the chunk holds a
    // paragraph of two lines (a title the records joined to the first cell
    // below it), and the item is a word of its lower line.
    const Item* previous = nullptr;
    for (const Item* it : b.items) {
      TextChunk c = chunk_from_item(*it);
      const Item* before = std::exchange(previous, it);
      if (!line.chunks.empty()) {
        TextChunk& p = line.chunks.back();
        const double gap = c.x0 - p.x1;
        // Pieces closer than this limit are one chunk; a wider gap opens the next one, and these
        // gaps are what the text stage builds columns from.
        if (gap <= varnosta::edit::export_piece_gap * std::fmax(p.size, c.size)) {
          if (gap > 0.12 * c.size || gap <= -0.5 * c.size || it->space_before || before->space_after) p.text += ' ';
          p.text += c.text;
          // The merged chunk keeps the left edge and size of its first piece; the items are sorted
          // by x0, so the left edge needs no update.
          p.y0 = std::fmin(p.y0, c.y0);
          p.x1 = std::fmax(p.x1, c.x1);
          p.y1 = std::fmax(p.y1, c.y1);
          p.bold = p.bold && c.bold;
          continue;
        }
      }
      line.chunks.push_back(std::move(c));
    }
    lines.push_back(std::move(line));
  }
  for (const Item* it : apart) lines.push_back(ChunkLine{{chunk_from_item(*it)}, running && running(it)});
  return lines;
}

// Sweeps from left to right counting how many chunks cover each x, and splits the range where the
// count falls low enough. Chunks at 0 to 40 and 60 to 100 on one line, 0 to 30 and 55 to 100 on
// the next, leave 40 to 55 free and give the columns 0 to 40 and 55 to 100.
std::vector<ColumnRange> find_text_columns(std::span<const ChunkLine> lines) {
  std::vector<double> sizes;
  std::vector<std::pair<double, int>> events;
  for (const ChunkLine& line : lines) {
    // A line of one chunk says nothing about columns and could cover every gap if it ran the full
    // width.
    if (line.chunks.size() < 2) continue;
    sizes.push_back(line_size(line));
    for (const TextChunk& c : line.chunks) {
      events.emplace_back(c.x0, +1);
      events.emplace_back(c.x1, -1);
    }
  }
  if (sizes.empty()) return {};
  std::stable_sort(sizes.begin(), sizes.end(), total_less);
  const double min_gap = 0.5 * sizes[sizes.size() / 2];
  // One line in ten may cross a gap: 25 lines allow a coverage of 2, fewer than 10 lines allow
  // none.
  const auto threshold = static_cast<long>(sizes.size() / 10);
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    if (order_key(a.first) != order_key(b.first)) return total_less(a.first, b.first);
    // At the same x, starts come before ends. Otherwise two chunks that merely touch would drop
    // the count for a moment and open a gap of no width.
    return a.second > b.second;
  });
  const double first = events.front().first, last = events.back().first;
  long coverage = 0;
  bool covered = true, reached_zero = false;
  double start = 0;
  std::vector<std::pair<double, double>> gaps;
  for (const auto& [x, delta] : events) {
    coverage += delta;
    if (covered && coverage <= threshold) {
      covered = false;
      start = x;
      reached_zero = coverage == 0;
    } else if (!covered && coverage <= threshold) {
      reached_zero = reached_zero || coverage == 0;
    } else if (!covered) {
      covered = true;
      // A gap that some line crosses throughout must be at least half the median size wide; one
      // that is fully free at some point passes at any width. The test against `first` drops the
      // stretch at the left edge where coverage has not yet risen above the threshold.
      if (start > first && (reached_zero || x - start >= min_gap)) gaps.emplace_back(start, x);
    }
  }
  std::vector<ColumnRange> columns;
  double from = first;
  for (const auto& [g0, g1] : gaps) {
    columns.push_back({from, g0});
    from = g1;
  }
  columns.push_back({from, last});
  return columns;
}

// Picks the column with the largest overlap, and still accepts a chunk that misses a column by
// less than 2. On a tie the later column wins: a chunk from 41 to 54 between columns 0 to 40 and
// 55 to 100 misses both by 1 and goes to the second.
std::optional<std::size_t> assign_chunk_column(std::span<const ColumnRange> columns, const TextChunk& chunk) {
  std::optional<std::size_t> best;
  double best_overlap = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const double o = overlap(chunk.x0, chunk.x1, columns[k].x0, columns[k].x1);
    if (!(o > -2)) continue;
    if (!best || !total_less(o, best_overlap)) best = k, best_overlap = o;
  }
  return best;
}

PageTables detect_tables(const varnosta::edit::ExportPageObject& page, const std::vector<bool>& repeated) {
  // These point into page.texts, and `flagged`, `used` and `row_of_cells` run parallel to this
  // list, not to page.texts, since blank items and chart labels are skipped.
  std::vector<const Item*> items;
  std::vector<bool> flagged;
  // A chart's labels are neither cells nor text of the page.
  const std::vector<bool> chart = chart_label_items(page);
  for (std::size_t k = 0; k < page.texts.size(); ++k) {
    const Item& it = page.texts[k];
    if (trimmed(it.text).empty() || chart[k]) continue;
    items.push_back(&it);
    // `repeated` may be shorter than the page's texts; items beyond its end count as body text.
    flagged.push_back(k < repeated.size() && repeated[k]);
  }
  std::vector<bool> used(items.size(), false);
  PageTables out;
  out.tables = ruled_stage(page.ruled_lines, items, flagged, used);
  // Running text that shares its line with more running text is a row of
  // cells (the header a borderless table repeats on every page, its bottom
  // row): it goes to the table search with the body, where it stays a row
  // if it lines up with a table's columns and is running text again
  // otherwise. A running line of one piece (a page number, a title) stays
  // running text.
  std::vector<bool> row_of_cells(items.size(), false);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (used[k] || !flagged[k]) continue;
    for (std::size_t j = 0; j < items.size() && !row_of_cells[k]; ++j) {
      if (j == k || used[j] || !flagged[j]) continue;
      const Item& a = *items[k];
      const Item& b = *items[j];
      // The same half-height rule as in build_chunk_lines decides whether two items share a line.
      // The positive gap asks that they also stand side by side, so overprinted copies do not
      // count as a row.
      const double limit = 0.5 * std::fmax(std::fmin(a.y1 - a.y0, b.y1 - b.y0), 0.1);
      const double gap = std::fmax(a.x0, b.x0) - std::fmin(a.x1, b.x1);
      row_of_cells[k] = overlap(a.y0, a.y1, b.y0, b.y1) > limit && gap > 0;
    }
  }
  std::vector<const Item*> rest, running;
  // Identifies by pointer the running items sent along with the body, so that text_stage can mark
  // a line made only of them as repeated again.
  std::set<const Item*> running_rows;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (used[k]) continue;
    (flagged[k] && !row_of_cells[k] ? running : rest).push_back(items[k]);
    if (row_of_cells[k]) running_rows.insert(items[k]);
  }
  TextStage text = text_stage(rest, [&running_rows](const Item* it) { return running_rows.contains(it); });
  for (DetectedTable& t : text.tables) out.tables.push_back(std::move(t));
  // Each stage delivers its own tables, so they are merged here by top edge; on equal tops the
  // ruled tables stay first.
  std::stable_sort(out.tables.begin(), out.tables.end(),
                   [](const DetectedTable& a, const DetectedTable& b) { return total_less(b.top, a.top); });
  out.text_lines = std::move(text.lines);
  if (!running.empty()) {
    for (ChunkLine& line : build_chunk_lines(running)) {
      line.repeated = true;
      out.text_lines.push_back(std::move(line));
    }
    const auto height = [](const ChunkLine& l) {
      return l.chunks.empty() ? std::numeric_limits<double>::lowest() : line_top(l);
    };
    // Puts the appended running lines back at their height among the body lines. A line without
    // chunks sinks to the end. On a page without separate running text this sort is skipped and
    // the lines keep the order of text_stage.
    std::stable_sort(out.text_lines.begin(), out.text_lines.end(),
                     [&](const ChunkLine& a, const ChunkLine& b) { return total_less(height(b), height(a)); });
  }
  return out;
}

std::string page_tables_json(const PageTables& page, std::size_t page_number) {
  using nlohmann::json;
  json tables = json::array();
  for (const DetectedTable& t : page.tables) {
    json rows = json::array();
    for (const auto& row : t.rows) {
      json cells = json::array();
      for (const TableCell& c : row) cells.push_back({{"text", c.text}, {"bold", c.bold}});
      rows.push_back(std::move(cells));
    }
    json columns = json::array();
    for (const ColumnRange& c : t.columns) columns.push_back({c.x0, c.x1});
    tables.push_back({{"rows", std::move(rows)}, {"columns", std::move(columns)}, {"top", t.top}});
  }
  json lines = json::array();
  for (const ChunkLine& l : page.text_lines) {
    json chunks = json::array();
    for (const TextChunk& c : l.chunks) {
      // The box is written as left, bottom, right, top.
      chunks.push_back({{"text", c.text}, {"box", {c.x0, c.y0, c.x1, c.y1}}, {"size", c.size}, {"bold", c.bold}});
    }
    lines.push_back({{"chunks", std::move(chunks)}, {"repeated", l.repeated}});
  }
  const json out = {{"page", page_number}, {"tables", std::move(tables)}, {"text_lines", std::move(lines)}};
  // Writes compact JSON on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
  // where the default handler would throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tolvanesk::motor::planilha
