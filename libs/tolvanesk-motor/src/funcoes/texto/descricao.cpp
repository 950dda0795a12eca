/*
 * Turns a text block's rows into the JSON record the editor shows, and judges from row geometry
 * how the paragraph is aligned. block_row_boxes reduces a block to its row boxes, which feed both
 * the description and the alignment tests. paragraph_alignment consults right_edges_justified when
 * some rows end short, and OtherLineEnds when there are only two rows. OtherLineEnds has to be
 * built first, from the same list of blocks that the block index passed along refers to.
 */
#include "funcoes/texto/descricao.hpp"

#include "base/utf8.hpp"
#include "edit/style_sources.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/utilidades.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

namespace tolvanesk::motor {

namespace {

using Json = nlohmann::json;

constexpr double near = 1.5;

bool within(double a, double b) { return std::abs(a - b) < near; }

// Largest minus smallest, values that are not numbers ignored.
template <typename Measure>
bool agree(std::span<const Box> rows, Measure measure) {
  // The infinities make an empty or all-NaN list agree, since hi - lo is then -infinity. Lefts 72,
  // 72.9 and 73.4 agree (spread 1.4); 72 and 73.5 do not.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const Box& r : rows) {
    const double v = measure(r);
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return !(hi - lo >= near);
}

double row_left(const Box& b) { return b[0]; }
double row_right(const Box& b) { return b[2]; }
double row_center(const Box& b) { return (b[0] + b[2]) * 0.5; }

// The number of values of a sorted list (no NaN) that lie within 1.5 of
// `e`: the values that pass the test form one stretch of the list.
std::size_t count_within(std::span<const double> sorted, double e) {
  // Values too far below `e` come first, then those within reach, so two binary searches find the
  // stretch. With 418, 499, 500, 501 and `e` 500 the count is 3.
  const auto first = std::partition_point(sorted.begin(), sorted.end(),
                                          [&](double v) { return v < e && !within(v, e); });
  const auto last = std::partition_point(first, sorted.end(), [&](double v) { return within(v, e); });
  return static_cast<std::size_t>(last - first);
}

bool char_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

struct Run {
  std::string text;
  std::string font;
  double size = 0;
  bool bold = false;
  bool italic = false;
};

std::size_t non_space_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!base::is_white_space(base::decode_utf8_lossy(text, pos))) ++n;
  }
  return n;
}

std::vector<Run> block_runs(const TextBlock& block, std::span<const PageLine> lines) {
  std::vector<Run> runs;
  const std::string_view text = block.reflowed_text;
  for (const varnosta::edit::StyleSource& piece : varnosta::edit::word_diff_style_sources(block, text)) {
    // A piece that is reversed, out of range or cuts a character is dropped: substr past the end
    // would throw, and half a character would put invalid UTF-8 in the JSON.
    if (piece.end < piece.start || !char_boundary(text, piece.start) || !char_boundary(text, piece.end)) continue;
    Run run;
    run.text = std::string(text.substr(piece.start, piece.end - piece.start));
    if (piece.line < lines.size()) {
      const PageLine& line = lines[piece.line];
      run.font = std::string(strip_subset_prefix(line.font_base_name));
      run.size = line.font_size;
      run.bold = line.flags.bold;
      run.italic = line.flags.italic;
    } else {
      run.font = std::string(strip_subset_prefix(block.font_base_name));
      run.size = block.font_size;
      run.bold = block.bold;
      run.italic = block.italic;
    }
    if (!runs.empty()) {
      Run& last = runs.back();
      if (last.font == run.font && std::abs(last.size - run.size) < 0.01 && last.bold == run.bold &&
          last.italic == run.italic) {
        last.text += run.text;
        continue;
      }
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

// Page space has y growing upward, the result downward from the page's top, so the box's top edge
// b[3] gives the smaller y. With x0 0 and y1 842, the box 72 700 300 712 becomes 72 130 300 142.
Json box_from_top_left(const Box& b, const PageBox& page) {
  const double px0 = page.x0;
  const double py1 = page.y1;
  return Json::array({rounded_number(b[0] - px0), rounded_number(py1 - b[3]), rounded_number(b[2] - px0),
                      rounded_number(py1 - b[1])});
}

}  // namespace

std::optional<Box> union_paragraph_box(std::span<const std::uint64_t> indices, std::span<const PageLine> lines) {
  std::optional<Box> out;
  for (const std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const Box& b = lines[i].page_box;
    if (!out) {
      out = b;
      continue;
    }
    (*out)[0] = std::fmin((*out)[0], b[0]);
    (*out)[1] = std::fmin((*out)[1], b[1]);
    (*out)[2] = std::fmax((*out)[2], b[2]);
    (*out)[3] = std::fmax((*out)[3], b[3]);
  }
  return out;
}

std::vector<Box> block_row_boxes(const TextBlock& block, std::span<const PageLine> lines) {
  std::vector<Box> out;
  // Rows with no valid line leave no entry, so a position in the result can differ from the row's
  // position in block.rows.
  for (const auto& row : block.rows) {
    if (auto box = union_paragraph_box(row, lines)) out.push_back(*box);
  }
  return out;
}

std::vector<LineExtent> block_line_extents(std::span<const TextBlock> blocks, std::span<const PageLine> lines) {
  std::vector<LineExtent> out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (blocks[b].all_invisible) continue;
    const std::vector<Box> rows = block_row_boxes(blocks[b], lines);
    if (rows.empty()) continue;
    double left = std::numeric_limits<double>::infinity();
    for (const Box& r : rows) left = std::fmin(left, r[0]);
    // The last row is left out because it may end short even in justified text. The left stored is
    // the whole block's, so an indented first row still counts with the block's margin.
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) out.push_back(LineExtent{b, left, rows[r][2]});
  }
  return out;
}

OtherLineEnds::OtherLineEnds(std::span<const LineExtent> extents) {
  blocks_.reserve(extents.size());
  // blocks_ takes in every pair, by_left_ only those with a left that is a number: a NaN would
  // break the order that the sort and the search in matches rely on. others_have_pairs needs the
  // extents in rising block order, as block_line_extents gives them.
  for (const LineExtent& e : extents) {
    blocks_.push_back(e.block);
    if (!std::isnan(e.left)) by_left_.push_back(e);
  }
  std::stable_sort(by_left_.begin(), by_left_.end(),
                   [](const LineExtent& a, const LineExtent& b) { return a.left < b.left; });
}

bool OtherLineEnds::others_have_pairs(std::uint64_t block) const {
  // The pairs come in block order: a block's own are one stretch.
  const auto [first, last] = std::equal_range(blocks_.begin(), blocks_.end(), block);
  return static_cast<std::size_t>(last - first) < blocks_.size();
}

bool OtherLineEnds::matches(std::uint64_t block, double left, double right) const {
  auto it = std::partition_point(by_left_.begin(), by_left_.end(),
                                 [&](const LineExtent& e) { return e.left < left && !within(e.left, left); });
  for (; it != by_left_.end() && within(it->left, left); ++it) {
    if (it->block != block && within(it->right, right)) return true;
  }
  return false;
}

bool right_edges_justified(std::span<const Box> rows, std::uint64_t hard_breaks) {
  const std::size_t n = rows.size();
  if (n < 4) return false;
  double m = std::numeric_limits<double>::infinity();
  for (const Box& r : rows) m = std::fmin(m, r[0]);
  double indent = 0;
  // The first row set in by more than 1 fixes the indent, and the rows must then start within 1 of
  // the margin or of that indent. Lefts 90, 72, 72, 90 pass; 90, 72, 80, 72 do not.
  for (const Box& r : rows) {
    if (r[0] - m > 1) {
      indent = r[0] - m;
      break;
    }
  }
  for (const Box& r : rows) {
    if (std::abs(r[0] - m) > 1 && std::abs(r[0] - (m + indent)) > 1) return false;
  }
  std::vector<double> ends;
  ends.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) ends.push_back(rows[i][2]);
  std::vector<double> sorted;
  sorted.reserve(ends.size());
  for (const double e : ends) {
    if (!std::isnan(e)) sorted.push_back(e);
  }
  std::sort(sorted.begin(), sorted.end());
  double common = ends.front();
  std::size_t best = 0;
  bool first = true;
  // The common edge is the row end with the most ends within reach; `>=` lets the later of two
  // equals win.
  for (const double e : ends) {
    const std::size_t count = std::isnan(e) ? 0 : count_within(sorted, e);
    if (first || count >= best) {
      best = count;
      common = e;
      first = false;
    }
  }
  std::size_t f = 0, o = 0;
  for (const double e : ends) {
    if (e > common - near && e < common + 4) ++f;
    if (within(e, common)) ++o;
  }
  const std::size_t others = n - 1;
  // Three ends must share the edge, and short rows must be covered by hard breaks or be at most 40
  // %. Ends 500, 500, 500, 420 give o = 3, f = 3, others = 4: 15 >= 12 holds without a hard break.
  // With two more short ends 15 >= 18 fails, and three hard breaks are needed.
  return o >= 3 && (others - f <= hard_breaks || 5 * f >= 3 * others);
}

std::string_view paragraph_alignment(std::span<const Box> rows, const OtherLineEnds& ends, std::uint64_t block,
                                     std::uint64_t hard_breaks) {
  const std::size_t n = rows.size();
  if (n < 2) return "esquerda";
  if (n == 2 && ends.others_have_pairs(block)) {
    // Two rows hold only one full row, too little to show justification. The first row's end is
    // therefore compared with row ends of other blocks at the same left margin, and the second row
    // must start at that margin and end short.
    const double left = std::min(rows[0][0], rows[1][0]);
    const double right = rows[0][2];
    if (ends.matches(block, left, right) && within(rows[1][0], left) && right - near > rows[1][2]) {
      return "justificado";
    }
  }
  const bool a = agree(rows, row_left);
  const bool b = agree(rows.subspan(1), row_left);
  // With two rows `s` would compare a single edge and hold whatever it was.
  if (n != 2) {
    const bool s = agree(rows.first(n - 1), row_right);
    if (a) return s || right_edges_justified(rows, hard_breaks) ? "justificado" : "esquerda";
    if ((b && s) || right_edges_justified(rows, hard_breaks)) return "justificado";
  }
  // Equal left edges decide before the centre test, which rows of like length would pass too.
  if (n == 2 && a) return "esquerda";
  if (agree(rows, row_center)) return "centro";
  if (agree(rows, row_right)) return "direita";
  return "esquerda";
}

std::string_view block_alignment(const TextBlock& block, std::span<const Box> rows,
                                 const OtherLineEnds& ends, std::uint64_t block_index) {
  // A hard break can account for one row that ends short. When the first row is left out below,
  // one break is taken off with it, stopping at 0 because the count is unsigned.
  const auto hard = static_cast<std::uint64_t>(
      std::count(block.reflowed_text.begin(), block.reflowed_text.end(), '\n'));
  std::string_view alignment = paragraph_alignment(rows, ends, block_index, hard);
  if (alignment != "justificado" && rows.size() > 2 &&
      paragraph_alignment(rows.subspan(1), ends, block_index, hard > 0 ? hard - 1 : 0) ==
          "justificado") {
    alignment = "justificado";
  }
  return alignment;
}

Json rounded_number(double value) {
  const double r = round_half_away(value, 2);
  if (!std::isfinite(r)) return nullptr;
  return r;
}

Json describe_text_block(const TextBlock& block, std::span<const PageLine> lines, const PageBox& page,
                         const OtherLineEnds& ends, std::uint64_t block_index) {
  const std::vector<Box> rows = block_row_boxes(block, lines);

  std::vector<double> baselines;
  for (const auto& row : block.rows) {
    if (!row.empty() && row.front() < lines.size()) baselines.push_back(lines[row.front()].start_y);
  }

  // Spacing is the mean gap between the first lines of the rows; rows on the same baseline are
  // left out, as they would pull the mean down. Baselines 700, 686, 686, 672 give 14. With no
  // usable gap among several rows, 1.2 times the font size stays.
  double spacing = 1.2 * block.font_size;
  if (baselines.size() >= 2) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < baselines.size(); ++i) {
      const double gap = std::abs(baselines[i] - baselines[i - 1]);
      if (gap > 0.1) {
        sum += gap;
        ++count;
      }
    }
    if (count > 0) spacing = sum / static_cast<double>(count);
  } else if (!block.rows.empty() && !block.rows.front().empty() && block.rows.front().front() < lines.size()) {
    const PageLine& first = lines[block.rows.front().front()];
    spacing = first.style.leading > 0 ? first.style.leading * first.scale : 1.2 * first.font_size;
  }
  const double base = baselines.empty() ? block.font_size : block.page_box[3] - baselines.front();

  Json fonts = Json::array();
  std::vector<std::string> seen;
  for (const std::uint64_t m : block.lines) {
    if (m >= lines.size()) continue;
    std::string name(strip_subset_prefix(lines[m].font_base_name));
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    fonts.push_back(name);
    seen.push_back(std::move(name));
  }

  const std::vector<Run> runs = block_runs(block, lines);
  Json pieces = Json::array();
  std::map<std::tuple<std::string, bool, bool>, std::size_t> tally;
  for (const Run& run : runs) {
    pieces.push_back(Json{{"fonte", run.font},
                          {"italico", run.italic},
                          {"negrito", run.bold},
                          {"tamanho", rounded_number(run.size)},
                          {"texto", run.text}});
    // Size is not part of the key, so a style used at two sizes is counted as one.
    tally[{run.font, run.bold, run.italic}] += non_space_chars(run.text);
  }
  Json main = Json{{"fonte", std::string(strip_subset_prefix(block.font_base_name))},
                   {"italico", block.italic},
                   {"negrito", block.bold}};
  const Run* kept = nullptr;
  std::size_t kept_count = 0;
  // Walked backwards with `>=`, so of styles with equal counts the one that comes first wins.
  // `kept` points into `runs`, which must stay unchanged until `main` is built.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const std::size_t count = tally[{it->font, it->bold, it->italic}];
    if (kept == nullptr || count >= kept_count) {
      kept = &*it;
      kept_count = count;
    }
  }
  if (kept != nullptr) main = Json{{"fonte", kept->font}, {"italico", kept->italic}, {"negrito", kept->bold}};

  const std::string_view alignment = block_alignment(block, rows, ends, block_index);

  Json row_list = Json::array();
  for (const Box& r : rows) row_list.push_back(box_from_top_left(r, page));

  return Json{{"alinhamento", std::string(alignment)},
              {"base", rounded_number(base)},
              {"caixa", box_from_top_left(block.page_box, page)},
              {"cor", colour_hex(block.fill_colour)},
              {"entrelinha", rounded_number(spacing)},
              {"fonte", std::string(strip_subset_prefix(block.font_base_name))},
              {"fontes", std::move(fonts)},
              {"giro", rounded_number(block.direction)},
              {"invisivel", block.all_invisible},
              {"italico", block.italic},
              {"linhas", std::move(row_list)},
              {"negrito", block.bold},
              {"principal", std::move(main)},
              {"tamanho", rounded_number(block.font_size)},
              {"texto", block.reflowed_text},
              {"textoDoEditor", block.text},
              {"trechos", std::move(pieces)}};
}

}  // namespace tolvanesk::motor
