#include "edit/paragraphs.hpp"

#include "base/utf8.hpp"
#include "edit/content_core.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_text.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::edit {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

double across_of(const TextLine& line) {
  const auto [cs, sn] = line_direction(line);
  return cs * line.start_y - sn * line.start_x;
}

double angle_of(const TextLine& line) {
  const auto [cs, sn] = line_direction(line);
  return std::atan2(sn, cs) * degrees_per_radian;
}

bool invisible(const TextLine& line) { return line.style.render_mode == 3; }

bool ends_white(std::string_view s) {
  if (s.empty()) return false;
  // The last character.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return base::is_white_space(base::decode_utf8_lossy(s, pos));
}

bool begins_white(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  return base::is_white_space(base::decode_utf8_lossy(s, pos));
}

// White space at both ends, U+3000 kept.
std::string_view trim_keeping_ideographic(std::string_view s) {
  auto is_trim = [](char32_t c) { return c != 0x3000 && base::is_white_space(c); };
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t pos = begin;
    if (!is_trim(base::decode_utf8_lossy(s, pos))) break;
    begin = pos;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_trim(base::decode_utf8_lossy(s, pos))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::optional<Box> union_page_box(std::span<const std::uint64_t> indices, std::span<const TextLine> lines) {
  std::optional<Box> out;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const Box& b = lines[i].page_box;
    if (!out) {
      out = b;
    } else {
      (*out)[0] = std::min((*out)[0], b[0]), (*out)[1] = std::min((*out)[1], b[1]);
      (*out)[2] = std::max((*out)[2], b[2]), (*out)[3] = std::max((*out)[3], b[3]);
    }
  }
  return out;
}

std::vector<std::vector<std::uint64_t>> build_rows(std::span<const TextLine> lines, bool mixed) {
  std::vector<std::vector<std::uint64_t>> rows;
  for (std::uint64_t i = 0; i < lines.size(); ++i) {
    if (rows.empty() || rows.back().empty() || rows.back().back() >= lines.size()) {
      rows.push_back({i});
      continue;
    }
    const TextLine& p = lines[rows.back().back()];
    const TextLine& c = lines[i];
    const double gap = c.frame_box[0] - p.frame_box[2];
    const double mn = std::min(p.font_size, c.font_size);
    const double mx = std::max(p.font_size, c.font_size);
    bool join = true;
    if (!mixed) {
      join = same_font_style_size(p, c);
    } else {
      join = invisible(p) == invisible(c) && (!invisible(p) || gap < 0.6 * mx);
    }
    join = join && same_line_context(p, c);
    if (join) {
      const double d = std::abs(across_of(p) - across_of(c));
      if (!(d < 0.2 * mn)) {
        join = gap >= 0 && mn < 0.9 * mx && d < 0.5 * mx && gap >= -0.2 * mn;
      } else if (gap < -0.2 * mn) {
        join = false;
      }
    }
    if (join && gap >= 1.5 * mx) join = false;
    if (join && p.text_object_operation != c.text_object_operation && gap <= 0.01 * mn &&
        same_font_style_size(p, c) && !ends_white(p.text) && !begins_white(c.text)) {
      join = false;
    }
    if (join) {
      rows.back().push_back(i);
    } else {
      rows.push_back({i});
    }
  }
  return rows;
}

// The size most of a row's text is set in (a footnote mark or a drop cap
// does not decide it).
double row_text_size(const std::vector<std::uint64_t>& row, std::span<const TextLine> lines) {
  std::vector<std::pair<double, std::size_t>> sizes;
  for (std::uint64_t i : row) {
    if (i >= lines.size() || base::is_blank(lines[i].text)) continue;
    const double size = lines[i].font_size;
    auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& s) { return std::abs(s.first - size) < 0.01; });
    if (it == sizes.end()) {
      sizes.emplace_back(size, lines[i].text.size());
    } else {
      it->second += lines[i].text.size();
    }
  }
  if (sizes.empty()) return 0;
  return std::max_element(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// The first line of the row whose text is not blank.
const TextLine* first_text_line(const std::vector<std::uint64_t>& row, std::span<const TextLine> lines) {
  for (std::uint64_t i : row) {
    if (i < lines.size() && !base::is_blank(lines[i].text)) return &lines[i];
  }
  return nullptr;
}

bool opens_list(const std::vector<std::uint64_t>& row, std::span<const TextLine> lines) {
  const TextLine* l = first_text_line(row, lines);
  if (l == nullptr) return false;
  return starts_with_list_marker(base::trim_white_space(l->text));
}

struct Building {
  TextParagraph paragraph;
  bool list = false;
};

// The rows of the page by the height of their first line's baseline, to
// find the rows that stand beside one another on one baseline.
class RowsByBaseline {
 public:
  RowsByBaseline(const std::vector<std::vector<std::uint64_t>>& rows,
                 std::span<const TextLine> lines) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto box = union_frame_box(rows[r], lines);
      const TextLine* first = nullptr;
      for (std::uint64_t i : rows[r]) {
        if (i < lines.size()) {
          first = &lines[i];
          break;
        }
      }
      if (!box || first == nullptr || base::is_blank(first->text)) continue;
      const double across = across_of(*first);
      if (!std::isfinite(across)) continue;
      entries_.push_back(Entry{across, r, *box, first->font_size});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.across < b.across; });
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      if (entries_[e].row >= at_.size()) at_.resize(entries_[e].row + 1, entries_.size());
      at_[entries_[e].row] = e;
    }
  }

  // Whether another row stands beside the row on its baseline, apart from
  // it, and `box` reaches over that row: a cell of a table, or a column,
  // read against text that runs across the cells.
  bool reached_beside(std::size_t row, const Box& box) const {
    if (row >= at_.size() || at_[row] >= entries_.size()) return false;
    const Entry& self = entries_[at_[row]];
    const double tolerance = 0.2 * std::max(self.size, 1.0);
    const auto first = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.across < self.across - tolerance;
    });
    std::size_t seen = 0;
    for (auto it = first;
         it != entries_.end() && it->across <= self.across + tolerance && seen < 256;
         ++it, ++seen) {
      if (it->row == row) continue;
      const Box& o = it->box;
      const bool apart = o[0] > self.box[2] || o[2] < self.box[0];
      if (apart && box[0] < o[2] - 1 && o[0] + 1 < box[2]) return true;
    }
    return false;
  }

 private:
  struct Entry {
    double across = 0;
    std::size_t row = 0;
    Box box{};
    double size = 0;
  };
  std::vector<Entry> entries_;
  std::vector<std::size_t> at_;  // each row's entry, entries_.size() for none
};

// Whether the row reads across the page, left to right and upright.
bool upright(const TextLine& line) {
  const auto [cs, sn] = line_direction(line);
  return cs > 0.9999 && std::abs(sn) < 0.001;
}

// Whether a drawing parts the upright row `above` (its first line `a`, its
// page box `pa`) from the row `below` (`b`, `pb`): a horizontal rule or a
// filled box's top or bottom edge lying below the underlines of the row
// above (a fifth of its size under the baseline) and above the middle of
// the letters of the row below, reaching under half of each row at least
// and under the whole of one.
// A filled box counts only when it reaches a point past both rows' left
// or right ends: a highlight covers just the letters it marks, a shaded
// cell its padding too; and a box of one row that starts or ends with the
// row it stands behind is a highlight however far its other end reaches
// (the row was laid out again since it was drawn).
// Whether the filled box stands behind the upright row (its first line
// `line`, its page box `row`) alone, holding its letters from the baseline
// to their middle and less than two sizes high, and starts or ends within
// a point of where the row does, or holds the row centred in it to within
// a point (a centred row laid out again keeps its centre; a shaded cell
// holds its text at its padding, not centred unless the text is).
bool marks_row_letters(const Box& f, const TextLine& line, const Box& row) {
  const double size = line.font_size;
  const bool behind = f[1] <= line.start_y && f[3] >= line.start_y + 0.6 * size && f[3] - f[1] < 2 * size;
  const bool at_an_end = std::abs(f[0] - row[0]) <= 1 || std::abs(f[2] - row[2]) <= 1;
  const bool centred_around = f[0] <= row[0] + 1 && f[2] >= row[2] - 1 &&
                              std::abs((f[0] + f[2]) / 2 - (row[0] + row[2]) / 2) <= 1;
  return behind && (at_an_end || centred_around);
}

class DrawnSeparators {
 public:
  explicit DrawnSeparators(const PageRulings& rulings) {
    for (const RuledLine& r : rulings.lines) {
      if (r.x1 - r.x0 > r.y1 - r.y0)
        edges_.push_back(Edge{r.x0, r.x1, (r.y0 + r.y1) / 2, std::nullopt});
    }
    for (const RuledLine& f : rulings.filled_boxes) {
      const Box box{f.x0, f.y0, f.x1, f.y1};
      edges_.push_back(Edge{f.x0, f.x1, f.y0, box});
      edges_.push_back(Edge{f.x0, f.x1, f.y1, box});
    }
  }

  bool parts(const TextLine& a, const Box& pa, const TextLine& b, const Box& pb) const {
    if (edges_.empty() || !upright(a) || !upright(b)) return false;
    const double high = a.start_y - 0.2 * a.font_size;
    const double low = b.start_y + 0.6 * b.font_size;
    if (!(low < high)) return false;
    const auto under_half = [](const Edge& e, const Box& row) {
      const double overlap = std::min(e.x1, row[2]) - std::max(e.x0, row[0]);
      return overlap >= 0.5 * (row[2] - row[0]);
    };
    // A frame's edge that runs under only part of both rows is text grown
    // past its frame, no border between them.
    const auto under_whole = [](const Edge& e, const Box& row) {
      return e.x0 <= row[0] + 1 && e.x1 >= row[2] - 1;
    };
    for (const Edge& e : edges_) {
      if (!(e.y > low && e.y < high) || !under_half(e, pa) || !under_half(e, pb)) continue;
      if (!under_whole(e, pa) && !under_whole(e, pb)) continue;
      if (e.filled) {
        const Box& f = *e.filled;
        if (!(f[0] < std::min(pa[0], pb[0]) - 1) && !(f[2] > std::max(pa[2], pb[2]) + 1)) continue;
        // A box of one row's height behind the row at this edge that
        // starts or ends where that row does marks its letters: a
        // highlight, also one left from an earlier layout of the row.
        const bool top = std::abs(e.y - f[3]) < std::abs(e.y - f[1]);
        if (marks_row_letters(f, top ? b : a, top ? pb : pa)) continue;
      }
      return true;
    }
    return false;
  }

 private:
  struct Edge {
    double x0 = 0;
    double x1 = 0;
    double y = 0;
    std::optional<Box> filled;  // the box whose edge this is
  };
  std::vector<Edge> edges_;
};

void append_row(Building& b, const std::vector<std::uint64_t>& row, std::span<const TextLine> lines) {
  TextParagraph& p = b.paragraph;
  if (!p.rows.empty()) p.text.push_back('\n');
  std::string row_text;
  const TextLine* previous = nullptr;
  for (std::uint64_t i : row) {
    if (i >= lines.size()) continue;
    const TextLine& line = lines[i];
    // A right-to-left run reads the space drawn at its right end, the one
    // that parts it from the run drawn after it, as its first character:
    // that space still stands between the two.
    const bool space_read_in_front = previous != nullptr && begins_white(previous->text) &&
                                     !ends_white(previous->text) &&
                                     text_is_mostly_rtl(previous->text);
    if (previous != nullptr && !ends_white(row_text) && !begins_white(line.text) &&
        (space_read_in_front ||
         line.frame_box[0] - previous->frame_box[2] > 0.12 * line.font_size)) {
      row_text.push_back(' ');
      p.text.push_back(' ');
    }
    const std::uint64_t start = p.text.size();
    row_text += line.text;
    p.text += line.text;
    p.line_spans.push_back(LineSpan{start, p.text.size(), i});
    if (!invisible(line)) p.all_invisible = false;
    p.lines.push_back(i);
    previous = &line;
  }
  if (!p.flowing_text.empty()) {
    if (p.flowing_text.back() == '-') {
      p.flowing_text.pop_back();
    } else {
      p.flowing_text.push_back(' ');
    }
  }
  p.flowing_text += trim_keeping_ideographic(row_text);
  if (const auto box = union_page_box(row, lines)) {
    if (p.rows.empty()) {
      p.page_box = *box;
    } else {
      p.page_box[0] = std::min(p.page_box[0], (*box)[0]), p.page_box[1] = std::min(p.page_box[1], (*box)[1]);
      p.page_box[2] = std::max(p.page_box[2], (*box)[2]), p.page_box[3] = std::max(p.page_box[3], (*box)[3]);
    }
  }
  p.rows.push_back(row);
}

void reflow(TextParagraph& p, std::span<const TextLine> lines) {
  std::vector<std::string_view> pieces;
  std::string_view rest = p.text;
  for (;;) {
    const std::size_t nl = rest.find('\n');
    pieces.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (pieces.size() != p.rows.size()) {
    p.reflowed_text = p.text;
    return;
  }
  std::string out(pieces[0]);
  for (std::size_t r = 1; r < pieces.size(); ++r) {
    const auto& row = p.rows[r];
    const TextLine* l = !row.empty() && row.front() < lines.size() ? &lines[row.front()] : nullptr;
    bool hard = true;
    std::uint64_t count = 1;
    if (l != nullptr && !l->flags.in_hard) {
      if (l->flags.in_soft) {
        hard = false;
        count = l->soft_break_count;
      } else {
        const auto prev_box = union_page_box(p.rows[r - 1], lines);
        const auto box = union_page_box(row, lines);
        if (prev_box && box) {
          const double s = std::max(l->font_size, 1.0);
          const double room = p.page_box[2] - (*prev_box)[2];
          const double prev_width = (*prev_box)[2] - (*prev_box)[0];
          const double width = (*box)[2] - (*box)[0];
          hard = !(room <= 0.75 * s && prev_width >= 8 * s && room < 0.25 * s + width);
        }
      }
    }
    if (hard) {
      out.push_back('\n');
    } else if (!out.empty() && out.back() == '-') {
      out.pop_back();
    } else if (!ends_white(out)) {
      // A count read from the file: bounded by the text budget that read it.
      out.append(static_cast<std::size_t>(std::min<std::uint64_t>(count, 16777216)), ' ');
    }
    out += pieces[r];
  }
  p.reflowed_text = std::move(out);
}

void invisible_size(TextParagraph& p, std::span<const TextLine> lines) {
  if (!p.all_invisible || p.lines.size() < 2) return;
  std::vector<double> values;
  for (std::uint64_t i : p.lines) {
    if (i >= lines.size()) continue;
    const TextLine& line = lines[i];
    if (!(line.font_size > 0) || !std::isfinite(line.font_size)) continue;
    std::uint64_t words = 0;
    bool in_word = false;
    std::size_t pos = 0;
    while (pos < line.text.size()) {
      const bool white = base::is_white_space(base::decode_utf8_lossy(line.text, pos));
      if (!white && !in_word) ++words;
      in_word = !white;
    }
    values.insert(values.end(), std::max<std::uint64_t>(words, 1), line.font_size);
  }
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  p.font_size = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

std::pair<double, double> line_direction(const TextLine& line) {
  const auto& t = line.text_matrix;
  const auto& m = line.ctm;
  const double vx = t.a * m.a + t.b * m.c;
  const double vy = t.a * m.b + t.b * m.d;
  const double len = std::hypot(vx, vy);
  if (std::isfinite(len) && len > 1e-9) return {vx / len, vy / len};
  return {1, 0};
}

std::optional<Box> union_frame_box(std::span<const std::uint64_t> indices, std::span<const TextLine> lines) {
  std::optional<Box> out;
  for (std::uint64_t i : indices) {
    if (i >= lines.size()) continue;
    const Box& b = lines[i].frame_box;
    if (!out) {
      out = b;
    } else {
      (*out)[0] = std::min((*out)[0], b[0]), (*out)[1] = std::min((*out)[1], b[1]);
      (*out)[2] = std::max((*out)[2], b[2]), (*out)[3] = std::max((*out)[3], b[3]);
    }
  }
  return out;
}

bool starts_with_list_marker(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = base::decode_utf8_lossy(text, pos);
  if (first == U'*' || first == U'-' || first == 0x2013 || first == 0x2014 || first == 0x2022 ||
      first == 0x2023 || first == 0x2043 || first == 0x25AA || first == 0x25E6 || first == 0x25CF ||
      first == 0x25A0 ||
      // The bullets of the Symbol and Wingdings fonts, as Word and
      // LibreOffice map them: into the private use area.
      first == 0xF0B7 || first == 0xF0A7 || first == 0xF0D8 || first == 0xF0FC) {
    return true;
  }
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::size_t i = 0;
  if (is_digit(text[0])) {
    while (i < text.size() && is_digit(text[i])) ++i;
  } else if (is_letter(text[0]) && (text.size() < 2 || !is_letter(text[1]))) {
    i = 1;
  } else {
    return false;
  }
  if (i >= text.size() || (text[i] != ')' && text[i] != '.')) return false;
  ++i;
  if (i == text.size()) return true;
  std::size_t p = i;
  return base::is_white_space(base::decode_utf8_lossy(text, p));
}

bool same_line_context(const TextLine& p, const TextLine& c) {
  if (p.structure_parent != c.structure_parent || p.optional_content != c.optional_content ||
      p.fill_alpha != c.fill_alpha || p.stroke_alpha != c.stroke_alpha || p.blend_mode != c.blend_mode ||
      !same_soft_mask(p.soft_mask, c.soft_mask)) {
    return false;
  }
  const content::Matrix mp = content::concat_matrix(p.text_matrix, p.ctm);
  const content::Matrix mc = content::concat_matrix(c.text_matrix, c.ctm);
  const double pxl = std::hypot(mp.a, mp.b), pyl = std::hypot(mp.c, mp.d);
  const double cxl = std::hypot(mc.a, mc.b), cyl = std::hypot(mc.c, mc.d);
  if (!(pxl > 0) || !(pyl > 0) || !(cxl > 0) || !(cyl > 0)) return false;
  if (!(std::abs(mp.a / pxl - mc.a / cxl) < 0.001) || !(std::abs(mp.b / pxl - mc.b / cxl) < 0.001)) return false;
  if (!(std::abs(mp.c / pyl - mc.c / cyl) < 0.36) || !(std::abs(mp.d / pyl - mc.d / cyl) < 0.36)) return false;
  const double with_c = mp.a * mc.d - mp.b * mc.c;
  const double with_p = mp.a * mp.d - mp.b * mp.c;
  return (with_c > 0) == (with_p > 0) && (with_c < 0) == (with_p < 0);
}

bool same_font_style_size(const TextLine& p, const TextLine& c) {
  if (!compatible_font(p.font_resource, p.font_base_name, p.fallback_font_name, c.font_resource,
                       c.font_base_name, c.fallback_font_name)) {
    return false;
  }
  if (!same_base_font(p.font_base_name, c.font_base_name) &&
      !(strip_subset_tag(p.font_base_name).empty() && strip_subset_tag(c.font_base_name).empty())) {
    return false;
  }
  return p.flags.bold == c.flags.bold && p.flags.italic == c.flags.italic && p.fill_colour == c.fill_colour &&
         std::abs(angle_of(p) - angle_of(c)) < 0.01 && std::abs(p.font_size - c.font_size) < 0.01;
}

std::vector<TextParagraph> group_text_runs(std::span<const TextLine> lines, bool mixed) {
  return group_text_runs(lines, mixed, PageRulings{});
}

PageRulings paragraph_rulings(const pdf::CosDocument& document, std::uint64_t page_index) {
  const auto page = page_for_edit(document, page_index);
  if (!page) return {};
  const auto own = parse_page_content(document, *page);
  if (!own) return {};
  auto rulings = find_page_rulings(document, *page, *own);
  if (!rulings) return {};
  return std::move(*rulings);
}

std::vector<TextParagraph> group_text_runs(std::span<const TextLine> lines, bool mixed,
                                           const PageRulings& rulings) {
  const DrawnSeparators separators(rulings);
  const auto rows = build_rows(lines, mixed);
  const RowsByBaseline baselines(rows, lines);
  std::vector<Building> paragraphs;
  std::vector<std::size_t> last_rows;  // the index of each paragraph's last row
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const auto cur = union_frame_box(row, lines);
    if (!cur || !union_page_box(row, lines)) continue;
    const TextLine* fp = nullptr;
    for (std::uint64_t i : row) {
      if (i < lines.size()) {
        fp = &lines[i];
        break;
      }
    }
    const TextLine& f = *fp;
    bool start_new = paragraphs.empty() || opens_list(row, lines);
    std::optional<Box> prev;
    const TextLine* pf = nullptr;
    if (!start_new) {
      const auto& last_row = paragraphs.back().paragraph.rows.back();
      prev = union_frame_box(last_row, lines);
      for (std::uint64_t i : last_row) {
        if (i < lines.size()) {
          pf = &lines[i];
          break;
        }
      }
      if (!prev || pf == nullptr) start_new = true;
    }
    if (!start_new) {
      const Building& b = paragraphs.back();
      const double S = std::max({pf->font_size, f.font_size, 1.0});
      const double M = std::max(pf->font_size, f.font_size);
      const double m = std::min(pf->font_size, f.font_size);
      const bool list_cont = (*cur)[0] > (*prev)[0] && (*cur)[0] - (*prev)[0] <= 3 * S && b.list;
      // A paragraph's first row may stand indented from the rows below it;
      // it then runs about as far right as the next one (a shorter row
      // is a paragraph of one row).
      const bool below_indent = b.paragraph.rows.size() == 1 && (*prev)[0] > (*cur)[0] &&
                                (*prev)[0] - (*cur)[0] <= 3 * S && (*prev)[2] > (*cur)[2] - S;
      const double drop = across_of(*pf) - across_of(f);
      const auto& prows = b.paragraph.rows;
      std::optional<double> prev_spacing;
      if (prows.size() >= 2) {
        const auto& r2 = prows[prows.size() - 2];
        const auto& r1 = prows[prows.size() - 1];
        if (!r2.empty() && !r1.empty() && r2.front() < lines.size() && r1.front() < lines.size()) {
          const double v = std::abs(across_of(lines[r2.front()]) - across_of(lines[r1.front()]));
          if (v > 0.4 * S) prev_spacing = v;
        }
      }
      std::optional<double> leading;
      if (pf->style.leading > 0) {
        const double v = pf->style.leading * pf->scale;
        if (v > 0.4 * S && std::isfinite(v)) leading = v;
      }
      const TextLine* nf = nullptr;
      std::optional<Box> next_box;
      if (r + 1 < rows.size()) {
        next_box = union_frame_box(rows[r + 1], lines);
        for (std::uint64_t i : rows[r + 1]) {
          if (i < lines.size()) {
            nf = &lines[i];
            break;
          }
        }
      }
      // A writer's first row set in from the rows below it (an indent) or
      // out of them (a hanging indent) by up to a third of the width: the
      // row after this one starts where this one does, in the same font
      // and size at the same spacing, or, in a paragraph of two rows, the
      // next paragraph's first row is set in alike. The first row runs
      // about as far right as the rows below.
      bool first_apart = false;
      if (b.paragraph.rows.size() == 1 && !b.list && nf != nullptr && next_box &&
          same_font_style_size(*pf, f) && same_line_context(f, *nf) &&
          same_font_style_size(f, *nf)) {
        const double shift = (*prev)[0] - (*cur)[0];
        const double width = std::max((*prev)[2], (*cur)[2]) - std::min((*prev)[0], (*cur)[0]);
        const double next_drop = across_of(f) - across_of(*nf);
        const bool spaced_alike =
            next_drop > 0.8 * S && std::abs(next_drop - drop) <= 0.08 * next_drop + 0.5;
        const bool below_share_edge = std::abs((*next_box)[0] - (*cur)[0]) <= 1;
        const bool next_set_in_alike = shift > 0 && std::abs((*next_box)[0] - (*prev)[0]) <= 1;
        const bool reaches =
            shift > 0 ? (*prev)[2] > (*cur)[2] - S : (*prev)[2] > (*cur)[2] - 3 * S;
        first_apart = std::abs(shift) > 1 && std::abs(shift) <= width / 3 && reaches &&
                      spaced_alike && (below_share_edge || next_set_in_alike);
      }
      const bool aligned =
          list_cont || below_indent || first_apart || std::abs((*prev)[0] - (*cur)[0]) < S ||
          std::abs(((*prev)[0] + (*prev)[2]) - ((*cur)[0] + (*cur)[2])) * 0.5 < S ||
          std::abs((*prev)[2] - (*cur)[2]) < S;
      bool regular = false;
      if (nf != nullptr && next_box && same_line_context(f, *nf) && (mixed || same_font_style_size(f, *nf)) &&
          std::max(f.font_size, nf->font_size) * 0.4 <= std::min(f.font_size, nf->font_size) &&
          std::abs((*next_box)[0] - (*cur)[0]) < S) {
        const double next_drop = across_of(f) - across_of(*nf);
        if (next_drop > 0.8 * S) {
          const double q = std::max(std::abs(drop), std::abs(next_drop));
          regular = q < 4 * S && std::abs(next_drop - drop) <= 0.08 * q + 0.5;
        }
      }
      double limit;
      if (regular || leading || prev_spacing) {
        limit = 1.5 * (prev_spacing ? *prev_spacing : (leading ? *leading : drop));
      } else {
        limit = 2.05 * S;
        if (nf != nullptr && same_line_context(f, *nf)) {
          const double nd = across_of(f) - across_of(*nf);
          if (0.8 * S < nd && nd < 2.05 * S) limit = std::min(limit, 1.35 * nd);
        }
      }
      // A heading set much larger than the text below it is a paragraph of
      // its own, though the two may share a left edge and a line spacing.
      const double last_size = row_text_size(b.paragraph.rows.back(), lines);
      const double this_size = row_text_size(row, lines);
      // Set a little larger, it is one still when it also differs in its
      // font or its colour (a writer's heading style).
      const TextLine* last_text = first_text_line(b.paragraph.rows.back(), lines);
      const TextLine* this_text = first_text_line(row, lines);
      const bool styled_apart =
          last_text != nullptr && this_text != nullptr &&
          (!same_base_font(last_text->font_base_name, this_text->font_base_name) ||
           last_text->fill_colour != this_text->fill_colour);
      const double size_ratio =
          std::min(last_size, this_size) > 0
              ? std::max(last_size, this_size) / std::min(last_size, this_size)
              : 1.0;
      const bool sizes_apart = size_ratio > 1.3 || (styled_apart && size_ratio > 1.15);
      const bool style_ok =
          mixed ? (!invisible(*pf) && !invisible(f) && !sizes_apart) : same_font_style_size(*pf, f);
      const bool join = style_ok && same_line_context(*pf, f) && aligned &&
                        std::abs(pf->style.horizontal_scale - f.style.horizontal_scale) < 1e-6 && m >= 0.4 * M &&
                        drop > 0.8 * m && drop < limit;
      // A cell of a table (or a column of short rows beside other
      // columns) is no row of the text that runs across it above or below.
      const bool across_cells = join && (baselines.reached_beside(r, b.paragraph.page_box) ||
                                         baselines.reached_beside(last_rows.back(), *cur));
      const auto last_page_box = union_page_box(b.paragraph.rows.back(), lines);
      const bool ruled_apart =
          join && last_page_box &&
          separators.parts(*pf, *last_page_box, f, *union_page_box(row, lines));
      // A row that ends short of the paragraph's right edge, then a drop
      // a quarter larger than the paragraph's own spacing: the writer's
      // space after the paragraph, smaller than half a row.
      const bool spaced_after_last_row = join && prev_spacing && upright(*pf) && last_page_box &&
                                         drop > 1.25 * *prev_spacing &&
                                         (*last_page_box)[2] < b.paragraph.page_box[2] - 2 * S;
      start_new = !join || across_cells || ruled_apart || spaced_after_last_row;
    }
    if (start_new) {
      Building b;
      b.paragraph.font_base_name = f.font_base_name;
      b.paragraph.font_size = f.font_size;
      b.paragraph.fill_colour = f.fill_colour;
      b.paragraph.direction = angle_of(f);
      b.paragraph.bold = f.flags.bold;
      b.paragraph.italic = f.flags.italic;
      b.paragraph.all_invisible = true;
      b.list = opens_list(row, lines);
      paragraphs.push_back(std::move(b));
      last_rows.push_back(r);
    }
    append_row(paragraphs.back(), row, lines);
    last_rows.back() = r;
  }
  std::vector<TextParagraph> out;
  out.reserve(paragraphs.size());
  for (Building& b : paragraphs) {
    reflow(b.paragraph, lines);
    invisible_size(b.paragraph, lines);
    out.push_back(std::move(b.paragraph));
  }
  return out;
}

std::expected<std::vector<TextParagraph>, EditError> regroup_page_text(const pdf::CosDocument& document,
                                                                       std::uint64_t page_index) {
  auto lines = page_text_blocks(document, page_index);
  if (!lines) return std::unexpected(std::move(lines.error()));
  return group_text_runs(*lines, true, paragraph_rulings(document, page_index));
}

TextBlock text_block_of(const TextParagraph& paragraph) {
  TextBlock block;
  block.text = paragraph.text;
  const auto& b = paragraph.page_box;
  block.box_known = std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
  if (block.box_known) block.box = b;
  return block;
}

}  // namespace varnosta::edit
