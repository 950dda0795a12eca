#include "edit/export_objects.hpp"

#include "content/annotation_appearance.hpp"
#include "base/latin_ligatures.hpp"
#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "content/content_operation.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "content/optional_content.hpp"
#include "create/image_export.hpp"
#include "edit/content_core.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_background.hpp"
#include "edit/page_content.hpp"
#include "edit/page_object_records.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "forms/regenerate_appearances.hpp"
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace varnosta::edit {
namespace {

bool is_roman_or_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  switch (c) {
    case U'C': case U'D': case U'I': case U'L': case U'M': case U'V': case U'X':
    case U'c': case U'd': case U'i': case U'l': case U'm': case U'v': case U'x':
      return true;
    default:
      return false;
  }
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

bool starts_with_white_space(std::string_view text) {
  std::size_t pos = 0;
  return !text.empty() && base::is_white_space(base::decode_utf8_lossy(text, pos));
}

// The text's last bytes from a character's start on, at least `bytes` of
// them where the text has them: what a look at its end needs to decode,
// however long the text grows.
std::string_view text_end(std::string_view text, std::size_t bytes) {
  std::size_t from = text.size() > bytes ? text.size() - bytes : 0;
  while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  return text.substr(from);
}

bool ends_with_white_space(std::string_view text) {
  const std::vector<char32_t> cps = code_points(text_end(text, 4));
  return !cps.empty() && base::is_white_space(cps.back());
}

// The lines' shared style, by the rule the paragraphs use.
bool same_style(const TextLine& a, const TextLine& b) {
  return same_line_context(a, b) && same_font_style_size(a, b);
}

// The stretches of a paragraph's text in their styles: each line's own
// (or the line's style over all of it), what lies between two lines in the
// style before it; equal neighbours merged.
std::vector<ExportTextStyle> paragraph_styles(const TextParagraph& p, std::span<const TextLine> lines,
                                              std::span<const std::vector<ExportTextStyle>> styles);

std::vector<TextParagraph> export_paragraph_groups(std::span<const TextLine> lines);

void append_paragraphs(std::vector<ExportParagraph>& out, std::span<const TextLine> lines,
                       std::span<const std::vector<ExportTextStyle>> styles) {
  if (lines.empty()) return;
  for (TextParagraph& p : export_paragraph_groups(lines)) {
    ExportParagraph e;
    for (std::size_t k = 0; k < p.lines.size(); ++k) {
      if (p.lines[k] >= lines.size()) continue;
      if (!e.line_text.empty() || k > 0) e.line_text += '\n';
      e.line_text += lines[p.lines[k]].text;
    }
    e.styles = paragraph_styles(p, lines, styles);
    e.paragraph = std::move(p);
    out.push_back(std::move(e));
  }
}

Box union_box(const Box& a, const Box& b) {
  return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[2], b[2]), std::fmax(a[3], b[3])};
}

// A paragraph's text as one flowing text, the way a reader takes it: its
// lines joined by spaces, a word broken over a line end by a hyphen (a
// letter, the hyphen or a soft hyphen, a small letter opening the next
// line) joined again, and ligatures given as their letters. `ends`, byte
// offsets into the text in ascending order, become the offsets of the same
// places in the result.
std::string flowing_paragraph_text(std::string_view text, std::vector<std::size_t>& ends) {
  std::string out;
  out.reserve(text.size());
  std::vector<std::size_t> mapped(ends.size(), 0);
  std::size_t settled = 0;
  const auto settle = [&](std::size_t at) {
    while (settled < ends.size() && ends[settled] <= at) mapped[settled++] = out.size();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    settle(at);
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (const std::string_view letters = base::latin_ligature_letters(c); !letters.empty()) {
      out += letters;
      continue;
    }
    if (c != U'\n') {
      out.append(text.substr(at, pos - at));
      continue;
    }
    std::size_t next = pos;
    const char32_t following = next < text.size() ? base::decode_utf8_lossy(text, next) : 0;
    const std::vector<char32_t> tail = code_points(text_end(out, 8));
    const bool hyphen = tail.size() >= 2 && (tail.back() == U'-' || tail.back() == 0xAD) &&
                        u_isalpha(static_cast<UChar32>(tail[tail.size() - 2])) &&
                        u_islower(static_cast<UChar32>(following));
    if (hyphen) {
      out.resize(out.size() - (tail.back() == U'-' ? 1 : 2));
    } else if (!out.empty() && !ends_with_white_space(out) && following != 0 &&
               !base::is_white_space(following)) {
      out += ' ';
    }
  }
  settle(std::numeric_limits<std::size_t>::max());
  // A hyphen taken off after a place was settled leaves that place past it.
  std::size_t floor = 0;
  for (std::size_t& m : mapped) {
    m = std::clamp(m, floor, out.size());
    floor = m;
  }
  ends = std::move(mapped);
  return out;
}

bool name_has(std::string_view lower, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != lower.npos; });
}

// Bold and italic as the exports read them from a font's name.
bool bold_font_name(std::string_view font_base_name) {
  return name_has(base::ascii_lower(font_base_name), {"bold", "black", "heavy"});
}
bool italic_font_name(std::string_view font_base_name) {
  return name_has(base::ascii_lower(font_base_name), {"italic", "oblique"});
}

// The style of a line's text, for the stretch of it that ends at `end`.
ExportTextStyle line_style(const TextLine& line, std::size_t end, std::int8_t position = 0) {
  return ExportTextStyle{end, line.font_size, bold_font_name(line.font_base_name),
                         italic_font_name(line.font_base_name), position};
}

// Text drawn left to right along a level baseline, where pieces of a line
// can be told apart by their x.
bool upright(const TextLine& line) {
  const content::Matrix m = content::concat_matrix(line.text_matrix, line.ctm);
  return m.a > 0 && std::abs(m.b) <= 0.02 * m.a && m.d > 0 && std::abs(m.c) <= 0.02 * m.d;
}

bool invisible(const TextLine& line) { return line.style.render_mode == 3; }

// A vertical rule between x0 and x1 that crosses the middle of the band.
bool rule_between(std::span<const RuledLine> verticals, double x0, double x1, double y0, double y1) {
  const double middle = (y0 + y1) / 2;
  return std::any_of(verticals.begin(), verticals.end(), [&](const RuledLine& r) {
    const double x = (r.x0 + r.x1) / 2;
    return x > x0 - 1 && x < x1 + 1 && r.y0 <= middle && middle <= r.y1;
  });
}


// The line broken where its pieces stand apart: at a gap wider than
// `export_piece_gap` of its size, or where a vertical rule runs between two of
// them. The line comes back whole when its pieces do not account for its
// text and boxes.
std::vector<TextLine> split_line(TextLine line, std::span<const RuledLine> verticals) {
  std::vector<TextLine> out;
  const std::vector<TextPiece>& pieces = line.pieces;
  std::string text;
  bool usable = pieces.size() >= 2 && upright(line) && !invisible(line);
  std::vector<std::optional<Box>> boxes;
  std::uint64_t from = 0;
  for (std::size_t k = 0; usable && k < pieces.size(); ++k) {
    const std::uint64_t to = pieces[k].word_box_count;
    if (to < from || to > line.word_boxes.size()) usable = false;
    std::optional<Box> box;
    for (std::uint64_t w = from; usable && w < to; ++w) {
      box = box ? union_box(*box, line.word_boxes[w]) : line.word_boxes[w];
    }
    boxes.push_back(box);
    if (pieces[k].space_before) text += ' ';
    text += pieces[k].text;
    from = to;
  }
  if (!usable || text != line.text) {
    out.push_back(std::move(line));
    return out;
  }
  // The pieces of each part: a new part starts at a piece far from the last
  // piece with a box.
  std::vector<std::size_t> starts{0};
  std::optional<double> right;  // the right edge of the part so far
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!boxes[k]) continue;
    const double x0 = (*boxes[k])[0];
    const double x1 = (*boxes[k])[2];
    if (right) {
      const double gap = x0 - *right;
      if (gap > export_piece_gap * line.font_size ||
          (gap > -1 && rule_between(verticals, *right, x0, line.page_box[1], line.page_box[3]))) {
        starts.push_back(k);
        right = x1;
        continue;
      }
    }
    right = right ? std::fmax(*right, x1) : x1;
  }
  if (starts.size() < 2) {
    out.push_back(std::move(line));
    return out;
  }
  starts.push_back(pieces.size());
  for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
    TextLine part = line;
    part.text.clear();
    part.pieces.clear();
    part.word_boxes.clear();
    std::optional<Box> box;
    for (std::size_t k = starts[p]; k < starts[p + 1]; ++k) {
      const std::uint64_t first = k == 0 ? 0 : pieces[k - 1].word_box_count;
      for (std::uint64_t w = first; w < pieces[k].word_box_count; ++w) part.word_boxes.push_back(line.word_boxes[w]);
      if (pieces[k].space_before && k > starts[p]) part.text += ' ';
      part.text += pieces[k].text;
      part.pieces.push_back(TextPiece{pieces[k].text, part.word_boxes.size(), pieces[k].space_before && k > starts[p]});
      if (boxes[k]) box = box ? union_box(*box, *boxes[k]) : *boxes[k];
    }
    if (base::is_blank(part.text) || !box) continue;
    part.page_box = {(*box)[0], line.page_box[1], (*box)[2], line.page_box[3]};
    part.frame_box = part.page_box;
    part.start_x = (*box)[0];
    out.push_back(std::move(part));
  }
  return out;
}

// Short text, smaller than its line and off its baseline, marks it: a
// footnote or reference mark, an exponent, an index.
constexpr std::size_t mark_length = 6;

bool short_text(std::string_view text) { return code_points(base::trim_white_space(text)).size() <= mark_length; }

// Where `b`, which follows the line `a` in the content, goes on a's line
// as the next piece of its text: 0 on its baseline (an italic word, a bold
// phrase, the rest of the line after a mark), 1 raised or -1 lowered (a
// short mark of a smaller size); none when it does not. Both upright, no
// gap wider than the records keep and no rule between them. `main` is the
// line whose size and baseline the piece is measured by.
std::optional<std::int8_t> joins_line(const TextLine& a, const TextLine& b, const TextLine& main,
                                      std::span<const RuledLine> verticals) {
  if (!same_line_context(a, b) || !upright(a) || !upright(b) || invisible(a) || invisible(b)) return std::nullopt;
  const TextLine& piece = &main == &a ? b : a;
  const double size = main.font_size;
  if (!(size > 0) || !(piece.font_size > 0)) return std::nullopt;
  const double large = std::fmax(a.font_size, b.font_size);
  const double gap = b.page_box[0] - a.page_box[2];
  if (!(gap >= -0.2 * std::fmin(a.font_size, b.font_size) && gap <= export_piece_gap * large) ||
      rule_between(verticals, a.page_box[2], b.page_box[0], a.page_box[1], a.page_box[3])) {
    return std::nullopt;
  }
  const double rise = piece.start_y - main.start_y;
  if (piece.font_size >= 0.8 * size && size >= 0.8 * piece.font_size) {
    if (std::abs(rise) < 0.2 * std::fmin(size, piece.font_size)) return std::int8_t{0};
    return std::nullopt;
  }
  if (!(piece.font_size < 0.8 * size) || !(piece.font_size >= 0.3 * size) || !short_text(piece.text)) {
    return std::nullopt;
  }
  if (rise > 0.15 * size && rise <= 0.6 * size) return std::int8_t{1};
  if (rise < -0.1 * size && rise >= -0.4 * size) return std::int8_t{-1};
  return std::nullopt;
}

bool holds_rtl(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_rtl_char(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}

// Whether the text holds no letter or digit that reads left to right.
bool without_left_to_right(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::uint8_t cls = char_direction_class(base::decode_utf8_lossy(text, pos));
    if (cls == 1 || cls == 2) return false;
  }
  return true;
}

// Whether two pieces of a line read right to left with nothing that reads
// left to right: the one that stands to the right is read first.
bool right_to_left_pair(const TextLine& left, const TextLine& right) {
  return holds_rtl(left.text + right.text) && without_left_to_right(left.text) && without_left_to_right(right.text);
}

// `gap`, when given, is the gap between the two as they stand, where `next`
// does not stand to the right of `into`.
void append_line(TextLine& into, const TextLine& next, std::optional<double> gap = std::nullopt) {
  // A piece that reads right to left ends on its left: the white space it
  // ends with stands between it and what stands to its left, however close
  // their boxes are.
  const bool space_on_left = !gap && holds_rtl(next.text) && without_left_to_right(next.text) &&
                             ends_with_white_space(next.text);
  const bool space = !ends_with_white_space(into.text) && !starts_with_white_space(next.text) &&
                     (space_on_left || gap.value_or(next.page_box[0] - into.page_box[2]) > 0.12 * next.font_size);
  const std::uint64_t offset = into.word_boxes.size();
  if (space) into.text += ' ';
  into.text += next.text;
  for (std::size_t k = 0; k < next.pieces.size(); ++k) {
    TextPiece piece = next.pieces[k];
    piece.word_box_count += offset;
    if (k == 0) piece.space_before = piece.space_before || space;
    into.pieces.push_back(std::move(piece));
  }
  if (next.pieces.empty()) into.pieces.clear();
  into.word_boxes.insert(into.word_boxes.end(), next.word_boxes.begin(), next.word_boxes.end());
  into.page_box = union_box(into.page_box, next.page_box);
  into.frame_box = union_box(into.frame_box, next.frame_box);
  into.operations.insert(into.operations.end(), next.operations.begin(), next.operations.end());
}

// The most runs of a line that are put in front of it.
constexpr std::size_t most_runs_put_in_front = 1024;

// `first`, which stands before the line on it (a mark that opens it), put
// in front of the line's text.
void prepend_line(TextLine& line, const TextLine& first, std::optional<double> gap = std::nullopt) {
  TextLine joined = first;
  append_line(joined, line, gap);
  line.text = std::move(joined.text);
  line.pieces = std::move(joined.pieces);
  line.word_boxes = std::move(joined.word_boxes);
  line.page_box = joined.page_box;
  line.frame_box = joined.frame_box;
  line.start_x = first.start_x;
  line.operations = std::move(joined.operations);
}

// `line` put in front of `into` (`prepend_line`), its style first and the
// styles of `into` moved along by what it put there.
void put_in_front(TextLine& into, std::vector<ExportTextStyle>& styles, const TextLine& line,
                  std::optional<double> gap = std::nullopt) {
  std::vector<ExportTextStyle> after =
      styles.empty() ? std::vector<ExportTextStyle>{line_style(into, into.text.size())} : std::move(styles);
  const std::size_t length = into.text.size();
  prepend_line(into, line, gap);
  const std::size_t offset = into.text.size() - length;
  for (ExportTextStyle& style : after) style.end += offset;
  styles = {line_style(line, offset)};
  styles.insert(styles.end(), after.begin(), after.end());
}

// The optional content groups that the document's default view turns off,
// and the test of a membership (a group or a membership dictionary) against
// them.
class HiddenContent {
 public:
  explicit HiddenContent(const pdf::CosDocument& document) : document_(document) {
    for (const pdf::CosObjectId& id : content::hidden_optional_content_groups(document)) off_.insert(id);
  }

  bool any() const { return !off_.empty(); }

  bool hides(const pdf::CosObject& membership) const {
    return content::optional_content_hides(
        document_, [this](const pdf::CosObjectId& id) { return off_.contains(id); }, membership);
  }

 private:
  const pdf::CosDocument& document_;
  std::set<pdf::CosObjectId> off_;
};

// Where the text of the list item that the line opens starts: past its
// marker, the marker being the line's first word; for an item that reads
// right to left (its marker put in front, standing on its right), where its
// text ends on the right. `margin` is the marker's outer edge; `numbered`
// tells a number or a letter from a bullet.
struct ItemEdge {
  double x = 0;
  double margin = 0;
  bool rightwards = false;
  bool numbered = false;
};

std::optional<ItemEdge> item_text_edge(const TextLine& line) {
  const std::string_view text = base::trim_white_space(line.text);
  if (!upright(line) || line.word_boxes.size() < 2 || !starts_with_list_marker(text)) return std::nullopt;
  // The word boxes must be the text's words, one each, to tell the
  // marker's from the rest.
  std::size_t words = 0;
  std::size_t first_end = text.size();
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool space = base::is_white_space(base::decode_utf8_lossy(text, pos));
    if (space && in_word && words == 1) first_end = at;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  if (words != line.word_boxes.size()) return std::nullopt;
  // The marker is a word of its own: a bullet or a dash, a number, or a
  // letter with its full stop or bracket ("-t" or "2023." opens no item).
  const std::string_view word = text.substr(0, first_end);
  const bool bullet = code_points(word).size() == 1;
  const bool lettered = word.size() == 2 && ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z')) &&
                        (word[1] == '.' || word[1] == ')');
  if (!bullet && !lettered && !item_number_as_read(word)) return std::nullopt;
  const Box& marker = line.word_boxes.front();
  const Box& next = line.word_boxes[1];
  if (holds_rtl(text)) {
    double right = next[2];
    for (std::size_t k = 2; k < line.word_boxes.size(); ++k) right = std::fmax(right, line.word_boxes[k][2]);
    if (!(marker[0] >= right - 1.0)) return std::nullopt;
    return ItemEdge{right, marker[2], true, !bullet};
  }
  if (!(next[0] >= marker[2] - 1.0)) return std::nullopt;
  return ItemEdge{next[0], marker[0], false, !bullet};
}

// The paragraphs of the lines (as `group_text_runs` gives them) of the
// lines at `indices`, their line numbers those of `lines`.
std::vector<TextParagraph> regroup_lines(std::span<const TextLine> lines, std::span<const std::uint64_t> indices) {
  std::vector<TextLine> part;
  part.reserve(indices.size());
  for (const std::uint64_t i : indices) part.push_back(lines[i]);
  std::vector<TextParagraph> out = group_text_runs(part, false);
  const auto back = [&](std::uint64_t& i) {
    if (i < indices.size()) i = indices[i];
  };
  for (TextParagraph& p : out) {
    for (std::uint64_t& i : p.lines) back(i);
    for (auto& row : p.rows) {
      for (std::uint64_t& i : row) back(i);
    }
    for (LineSpan& span : p.line_spans) back(span.line);
  }
  return out;
}

}  // namespace

namespace {

// The paragraphs of the export: a list item goes on only in rows that start
// where its text starts (end there, when it reads right to left); a row that
// does not (a line under its marker, at the page's margin) starts what
// follows the item, though the two share a margin and a line spacing. A row
// that is only an item's number (set a tab's width from its item) is a
// paragraph of its own: the rows under it are no more its than the numbers
// of the items below.
std::vector<TextParagraph> export_paragraph_groups(std::span<const TextLine> lines) {
  std::vector<TextParagraph> grouped = group_text_runs(lines, false);
  std::vector<TextParagraph> out;
  const auto row_text_line = [&](const std::vector<std::uint64_t>& row) -> const TextLine* {
    for (const std::uint64_t i : row) {
      if (i < lines.size() && !base::is_blank(lines[i].text)) return &lines[i];
    }
    return nullptr;
  };
  const auto lone_number = [&](const std::vector<std::uint64_t>& row) {
    std::size_t shown = 0;
    bool number = false;
    for (const std::uint64_t i : row) {
      if (i >= lines.size() || base::is_blank(lines[i].text)) continue;
      ++shown;
      number = item_number_as_read(lines[i].text).has_value();
    }
    return shown == 1 && number;
  };
  std::size_t measure_budget = 4000000;
  for (TextParagraph& p : grouped) {
    // The rows where a new paragraph starts.
    std::vector<std::size_t> starts;
    const TextLine* first = p.rows.size() >= 2 ? row_text_line(p.rows.front()) : nullptr;
    if (const auto edge = first != nullptr ? item_text_edge(*first) : std::nullopt) {
      const double size = first->font_size;
      const double tolerance = std::max(1.5, 0.3 * size);
      // The rows' ends, and the text's own edges about the item: those of
      // the lines that share some of its width.
      const auto row_extent = [&](const std::vector<std::uint64_t>& row) {
        double x0 = std::numeric_limits<double>::infinity();
        double x1 = -std::numeric_limits<double>::infinity();
        for (const std::uint64_t i : row) {
          if (i >= lines.size() || base::is_blank(lines[i].text)) continue;
          x0 = std::fmin(x0, lines[i].page_box[0]);
          x1 = std::fmax(x1, lines[i].page_box[2]);
        }
        return std::pair{x0, x1};
      };
      // Each numbered item looks over the page's lines for them, within a
      // budget for the page (a page of many items would take the square of
      // its lines); past it an item is measured by its own box.
      double measure_x0 = p.page_box[0];
      double measure_x1 = p.page_box[2];
      if (edge->numbered && lines.size() <= measure_budget) {
        measure_budget -= lines.size();
        for (const TextLine& line : lines) {
          if (!upright(line) || base::is_blank(line.text) || !(line.page_box[0] < p.page_box[2]) ||
              !(line.page_box[2] > p.page_box[0])) {
            continue;
          }
          measure_x0 = std::fmin(measure_x0, line.page_box[0]);
          measure_x1 = std::fmax(measure_x1, line.page_box[2]);
        }
      }
      const double slack = std::max(3 * size, 0.12 * (measure_x1 - measure_x0));
      for (std::size_t r = 1; r < p.rows.size() && starts.empty(); ++r) {
        const auto [x0, x1] = row_extent(p.rows[r]);
        const auto [before_x0, before_x1] = row_extent(p.rows[r - 1]);
        const double at = edge->rightwards ? x1 : x0;
        // A numbered item may wrap to its number's margin too, from a row
        // that runs to the text's far edge.
        const bool full = edge->rightwards ? before_x0 <= measure_x0 + slack : before_x1 >= measure_x1 - slack;
        const bool goes_on = std::fabs(at - edge->x) <= tolerance ||
                             (edge->numbered && full && std::fabs(at - edge->margin) <= tolerance);
        if (!goes_on) starts.push_back(r);
      }
    }
    for (std::size_t r = 0; r < p.rows.size() && p.rows.size() >= 2; ++r) {
      if (!lone_number(p.rows[r])) continue;
      if (r > 0) starts.push_back(r);
      if (r + 1 < p.rows.size()) starts.push_back(r + 1);
    }
    if (starts.empty()) {
      out.push_back(std::move(p));
      continue;
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    starts.push_back(p.rows.size());
    std::size_t from = 0;
    for (const std::size_t to : starts) {
      std::vector<std::uint64_t> part;
      for (std::size_t r = from; r < to; ++r) part.insert(part.end(), p.rows[r].begin(), p.rows[r].end());
      std::sort(part.begin(), part.end());
      for (TextParagraph& q : regroup_lines(lines, part)) out.push_back(std::move(q));
      from = to;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> item_number_as_read(std::string_view text) {
  const std::string_view t = base::trim_white_space(text);
  if (t.size() < 2 || t.size() > 4) return std::nullopt;
  const bool drawn_backwards = t.front() == '.';
  if (!drawn_backwards && t.back() != '.' && t.back() != ')') return std::nullopt;
  const std::string_view digits = drawn_backwards ? t.substr(1) : t.substr(0, t.size() - 1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return drawn_backwards ? std::string(digits) + '.' : std::string(t);
}

bool is_contents_line(std::string_view text) {
  std::vector<char32_t> cps = code_points(text);
  while (!cps.empty() && base::is_white_space(cps.back())) cps.pop_back();
  std::size_t end = cps.size();
  while (end > 0 && is_roman_or_digit(cps[end - 1])) --end;
  if (end == cps.size()) return false;  // no page number
  std::size_t leader = end;
  std::uint64_t dots = 0;
  while (leader > 0 && (base::is_white_space(cps[leader - 1]) || cps[leader - 1] == U'.' ||
                        cps[leader - 1] == U'\u2026')) {
    --leader;
    if (cps[leader] == U'.') dots += 1;
    if (cps[leader] == U'\u2026') dots += 3;
  }
  if (leader == 0 || dots < 3) return false;
  return std::any_of(cps.begin(), cps.begin() + static_cast<std::ptrdiff_t>(leader), [](char32_t c) {
    return (c < 0x80 && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) ||
           (c > 0xA9 && u_isUAlphabetic(static_cast<UChar32>(c)));
  });
}

namespace {

bool same_look(const ExportTextStyle& a, const ExportTextStyle& b) {
  return a.bold == b.bold && a.italic == b.italic && a.position == b.position &&
         (a.font_size == b.font_size || std::abs(a.font_size - b.font_size) <= 0.01 * std::fmax(a.font_size, b.font_size));
}

std::vector<ExportTextStyle> paragraph_styles(const TextParagraph& p, std::span<const TextLine> lines,
                                              std::span<const std::vector<ExportTextStyle>> styles) {
  std::vector<ExportTextStyle> out;
  const auto add = [&out](ExportTextStyle s) {
    if (!out.empty() && s.end <= out.back().end) return;
    if (!out.empty() && same_look(out.back(), s)) {
      out.back().end = s.end;
    } else {
      out.push_back(s);
    }
  };
  for (const LineSpan& span : p.line_spans) {
    if (span.line >= lines.size()) continue;
    const std::vector<ExportTextStyle>* own = span.line < styles.size() ? &styles[span.line] : nullptr;
    // What lies between two lines goes with the stretch before it, unless
    // that one is a raised or lowered mark.
    if (!out.empty() && out.back().end < span.start) {
      if (out.back().position == 0) {
        out.back().end = span.start;
      } else {
        ExportTextStyle next = own == nullptr || own->empty() ? line_style(lines[span.line], 0) : own->front();
        next.end = span.start;
        add(next);
      }
    }
    if (own == nullptr || own->empty()) {
      add(line_style(lines[span.line], span.end));
      continue;
    }
    for (ExportTextStyle s : *own) {
      s.end = std::min<std::size_t>(span.start + s.end, span.end);
      add(s);
    }
    if (!out.empty()) out.back().end = std::max<std::size_t>(out.back().end, span.end);
  }
  if (!out.empty()) out.back().end = p.text.size();
  return out;
}

}  // namespace

ExportLines export_text_lines(std::vector<TextLine> lines, std::span<const RuledLine> rules) {
  std::vector<RuledLine> verticals;
  for (const RuledLine& r : rules) {
    if (r.x1 - r.x0 <= 3 && r.y1 - r.y0 > 3) verticals.push_back(r);
  }
  std::vector<TextLine> split;
  std::vector<bool> cells;
  std::vector<std::size_t> part_counts;  // of the line a part came from; 1 for a whole line
  split.reserve(lines.size());
  for (TextLine& line : lines) {
    std::vector<TextLine> parts = split_line(std::move(line), verticals);
    // Parts narrower than a column of prose are cells of a row: each
    // stays a paragraph of its own, so that a table column's cells never
    // run together.
    const bool row = parts.size() >= 2 && std::any_of(parts.begin(), parts.end(), [](const TextLine& part) {
      return !(part.page_box[2] - part.page_box[0] >= 15 * part.font_size);
    });
    const std::size_t count = parts.size();
    for (TextLine& part : parts) {
      split.push_back(std::move(part));
      cells.push_back(row);
      part_counts.push_back(row ? 1 : count);
    }
  }
  // Lines that run across columns of prose (drawn as one line over the
  // gutter) come apart into one part a column: each stretch of such lines,
  // with the shorter lines that keep within one of its columns, is put
  // column by column, so that each column's lines follow each other.
  {
    std::vector<TextLine> ordered;
    std::vector<bool> ordered_cells;
    ordered.reserve(split.size());
    std::size_t i = 0;
    while (i < split.size()) {
      const std::size_t m = part_counts[i];
      if (m < 2 || i + m > split.size()) {
        ordered.push_back(std::move(split[i]));
        ordered_cells.push_back(cells[i]);
        ++i;
        continue;
      }
      std::vector<Box> columns;
      for (std::size_t k = 0; k < m; ++k) columns.push_back(split[i + k].page_box);
      const auto column_of = [&](const TextLine& line) -> std::optional<std::size_t> {
        const double slack = 2 * std::fmax(line.font_size, 1.0);
        for (std::size_t k = 0; k < columns.size(); ++k) {
          if (line.page_box[0] >= columns[k][0] - slack && line.page_box[2] <= columns[k][2] + slack) return k;
        }
        return std::nullopt;
      };
      std::vector<std::pair<std::size_t, std::size_t>> window;  // (column, line)
      std::size_t j = i;
      while (j < split.size()) {
        if (part_counts[j] == m && j + m <= split.size()) {
          for (std::size_t k = 0; k < m; ++k) {
            columns[k] = union_box(columns[k], split[j + k].page_box);
            window.emplace_back(k, j + k);
          }
          j += m;
          continue;
        }
        const std::optional<std::size_t> k = part_counts[j] == 1 && !cells[j] ? column_of(split[j]) : std::nullopt;
        if (!k) break;
        window.emplace_back(*k, j);
        ++j;
      }
      std::stable_sort(window.begin(), window.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [column, line] : window) {
        ordered.push_back(std::move(split[line]));
        ordered_cells.push_back(cells[line]);
      }
      i = j;
    }
    split = std::move(ordered);
    cells = std::move(ordered_cells);
  }
  // The pieces of one line that the content draws apart (in other styles,
  // a mark off the baseline) are joined again, each keeping its style.
  ExportLines out;
  out.lines.reserve(split.size());
  std::vector<std::size_t> pieces;  // how many pieces each line joined
  for (std::size_t i = 0; i < split.size(); ++i) {
    TextLine& line = split[i];
    if (!out.lines.empty() && !cells[i] && !out.alone.back()) {
      TextLine& into = out.lines.back();
      std::vector<ExportTextStyle>& styles = out.styles.back();
      if (const std::optional<std::int8_t> position = joins_line(into, line, into, verticals)) {
        // A piece of right-to-left text that stands to the right of the
        // line (an item's bullet drawn after it) is read before it. Each
        // such join copies the line, so this too stops at
        // `most_runs_put_in_front` pieces; past that they join as drawn.
        if (*position == 0 && pieces.back() < most_runs_put_in_front && right_to_left_pair(into, line)) {
          const double start_x = into.start_x;
          put_in_front(into, styles, line, line.page_box[0] - into.page_box[2]);
          into.start_x = start_x;
          ++pieces.back();
          continue;
        }
        // So is an item's number there (".1", drawn as it is seen), as it
        // is read: "1.".
        if (const std::optional<std::string> number = item_number_as_read(line.text);
            number && *position == 0 && pieces.back() < most_runs_put_in_front && holds_rtl(into.text) &&
            without_left_to_right(into.text)) {
          TextLine marker = line;
          marker.text = *number;
          if (marker.pieces.size() == 1) {
            marker.pieces.front().text = *number;
          } else {
            marker.pieces.clear();
          }
          const double start_x = into.start_x;
          put_in_front(into, styles, marker, line.page_box[0] - into.page_box[2]);
          into.start_x = start_x;
          ++pieces.back();
          continue;
        }
        if (styles.empty()) styles.push_back(line_style(into, into.text.size()));
        append_line(into, line);
        // A space put between the two goes with the one on the line.
        if (styles.back().position == 0 || *position != 0) styles.back().end = into.text.size() - line.text.size();
        styles.push_back(line_style(line, into.text.size(), *position));
        ++pieces.back();
        continue;
      }
      // A mark that opens the line: the line is measured by what follows.
      if (pieces.back() == 1) {
        const std::optional<std::int8_t> position = joins_line(into, line, line, verticals);
        if (position && *position != 0) {
          TextLine mark = std::move(into);
          into = std::move(line);
          prepend_line(into, mark);
          styles = {line_style(mark, mark.text.size(), *position), line_style(into, into.text.size())};
          styles.front().end = mark.text.size();
          ++pieces.back();
          continue;
        }
      }
      // A run the content draws after the line that stands before it on
      // its baseline (a word put in later, a pass that draws one style after
      // another): put in front of the line, as a reader reads them. Runs of
      // right-to-left text stand the other way and are left as drawn. Each
      // such join copies the line, so a line takes at most
      // `most_runs_put_in_front` of them (a page drawn word by word from its
      // right end would otherwise cost the square of its words); past that a
      // run starts a line of its own, as before.
      if (pieces.back() < most_runs_put_in_front && !holds_rtl(into.text) && !holds_rtl(line.text)) {
        const std::optional<std::int8_t> position = joins_line(line, into, into, verticals);
        if (position && *position == 0) {
          put_in_front(into, styles, line);
          ++pieces.back();
          continue;
        }
      }
    }
    out.lines.push_back(std::move(line));
    out.alone.push_back(cells[i]);
    out.styles.emplace_back();
    pieces.push_back(1);
  }
  return out;
}

std::vector<ExportParagraph> group_export_paragraphs(std::span<const TextLine> lines) {
  return group_export_paragraphs(lines, {});
}

std::vector<ExportParagraph> group_export_paragraphs(std::span<const TextLine> lines, const std::vector<bool>& alone,
                                                     std::span<const std::vector<ExportTextStyle>> styles) {
  const auto styles_of = [&styles](std::size_t from, std::size_t count) {
    if (from >= styles.size()) return std::span<const std::vector<ExportTextStyle>>();
    return styles.subspan(from, std::min(count, styles.size() - from));
  };
  std::vector<ExportParagraph> out;
  std::size_t i = 0, c = 0;
  while (i < lines.size()) {
    if (i < alone.size() && alone[i]) {
      append_paragraphs(out, lines.subspan(c, i - c), styles_of(c, i - c));
      append_paragraphs(out, lines.subspan(i, 1), styles_of(i, 1));
      c = ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < lines.size()) {
      const TextLine& a = lines[i + n - 1];
      const TextLine& b = lines[i + n];
      double least = std::fmin(a.font_size, b.font_size);
      if (std::isnan(least)) least = a.font_size;
      if ((i + n < alone.size() && alone[i + n]) || !same_style(a, b) ||
          !(std::abs(a.start_y - b.start_y) < 0.2 * least)) {
        break;
      }
      ++n;
    }
    std::string joined;
    for (std::size_t k = 0; k < n; ++k) {
      const TextLine& line = lines[i + k];
      if (k > 0 && !ends_with_white_space(joined) && !starts_with_white_space(line.text) &&
          line.page_box[0] - lines[i + k - 1].page_box[2] > 0.12 * line.font_size) {
        joined += ' ';
      }
      joined += line.text;
    }
    if (is_contents_line(joined)) {
      append_paragraphs(out, lines.subspan(c, i - c), styles_of(c, i - c));
      TextLine merged = lines[i];
      merged.text = std::move(joined);
      merged.pieces.clear();
      for (std::size_t k = 1; k < n; ++k) {
        merged.page_box = union_box(merged.page_box, lines[i + k].page_box);
        merged.frame_box = union_box(merged.frame_box, lines[i + k].frame_box);
      }
      append_paragraphs(out, std::span<const TextLine>(&merged, 1), {});
      c = i + n;
    }
    i += n;
  }
  append_paragraphs(out, lines.subspan(c), styles_of(c, lines.size() - c));
  return out;
}

ExportContext::ExportContext(const pdf::CosDocument& from, bool images, std::uint64_t output_allowance)
    : document(from),
      include_images(images),
      output_left(output_allowance),
      decode(pdf::new_decode_budget(pdf::whole_document_decode_allowance(from),
                                    pdf::default_decode_budget_streams)) {}

double export_view_scale(const content::PageViewMapping& m) {
  const double w = static_cast<double>(m.box_x1) - static_cast<double>(m.box_x0);
  const double e = m.rotation % 180 == 0 ? m.view_width : m.view_height;
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(e)) return 1;
  return e / w;
}

std::array<double, 4> export_view_box(const content::PageViewMapping& m, double x0, double y0, double x1,
                                      double y1) {
  const auto [ax, ay] = content::page_point_to_view(m, static_cast<float>(x0), static_cast<float>(y0));
  const auto [bx, by] = content::page_point_to_view(m, static_cast<float>(x1), static_cast<float>(y1));
  // fmin and fmax keep the other value when one is NaN.
  const double h = m.view_height;
  return {std::fmin(ax, bx), h - std::fmax(ay, by), std::fmax(ax, bx), h - std::fmin(ay, by)};
}

namespace {

// Whether the object is a picture of some size, which a reader shows: one
// the export cannot write (a JPEG 2000 picture, one in a special colour
// space, one whose data is damaged) leaves its page short. An object that
// is no picture, or a picture of no size, shows nothing to leave out.
bool shows_a_picture(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return false;
  const pdf::CosObject* subtype = stream->dict.get("Subtype");
  if (subtype == nullptr || !subtype->is_name("Image")) return false;
  const auto side = [&](std::string_view key) -> std::int64_t {
    const pdf::CosObject* value = stream->dict.get(key);
    if (value == nullptr) return 0;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    const auto* n = resolved ? resolved->as_integer() : nullptr;
    return n != nullptr ? *n : 0;
  };
  return side("Width") > 0 && side("Height") > 0;
}

// Whether the image is a stencil mask, which paints in the fill colour.
bool is_stencil(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  const pdf::CosObject* value = stream.dict.get("ImageMask");
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  return resolved && resolved->as_boolean() != nullptr && *resolved->as_boolean();
}

// What became of one picture's extraction: its file, within the output
// allowance; or nothing, left out when the allowance or the decode budget
// refused it, or when it could not be written and `shows` says it shows.
template <class Shows>
ExportedImageOutcome outcome_of(ExportContext& context, std::expected<create::ExportedImage, std::string> exported,
                                std::uint64_t refused_before, const Shows& shows) {
  ExportedImageOutcome outcome;
  if (!exported) {
    outcome.left_out = context.decode.refused > refused_before || shows();
  } else if (!exported->bytes.empty()) {
    if (context.output_left < exported->bytes.size()) {
      outcome.left_out = true;
    } else {
      context.output_left -= exported->bytes.size();
      outcome.format = exported->format == "jpg" ? "jpg" : "png";
      outcome.data = std::make_shared<const pdf::ByteBuffer>(std::move(exported->bytes));
    }
  }
  return outcome;
}

// The part of a picture that its clip shows: the whole rows and columns
// under the visible box of a placement without turn or skew, as a PNG with
// their box on the page. Nothing when the picture shows whole, when it is
// turned or skewed, or when it does not decode.
struct ShownPart {
  pdf::ByteBuffer png;
  content::Rect box;
  double width_share = 1;
  double height_share = 1;
};

std::optional<ShownPart> shown_part(const ExportedImageOutcome& outcome, const ImagePlacement& use) {
  const content::Matrix& m = use.matrix;
  if (!use.visible_box || !(std::fabs(m.a) > 0) || !(std::fabs(m.d) > 0) || m.b != 0 || m.c != 0) return std::nullopt;
  const content::Rect& shown = *use.visible_box;
  const content::Rect& whole = use.page_box;
  constexpr double slack = 0.01;
  if (shown.x0 <= whole.x0 + slack && shown.y0 <= whole.y0 + slack && shown.x1 >= whole.x1 - slack &&
      shown.y1 >= whole.y1 - slack) {
    return std::nullopt;
  }
  const image::DecodeLimits limits{std::uint64_t{1} << 26, std::uint64_t{1} << 30, 65535, 65535, true};
  const auto decoded = image::decode_image(
      std::string_view(outcome.format) == "jpg" ? image::ImageFormat::Jpeg : image::ImageFormat::Png, *outcome.data,
      limits);
  if (!decoded) return std::nullopt;
  const std::uint32_t w = decoded->width(), h = decoded->height();
  // The image's unit square: u across from its first column, t up from its
  // last row.
  const double u0 = (shown.x0 - m.e) / m.a, u1 = (shown.x1 - m.e) / m.a;
  const double t0 = (shown.y0 - m.f) / m.d, t1 = (shown.y1 - m.f) / m.d;
  // Whole pixels, a pixel the box's edge cuts kept (a millionth of one
  // forgiven for rounding).
  const auto first = [](double v, std::uint32_t n) {
    const double i = std::floor(v * n + 1e-6);
    return static_cast<std::uint32_t>(std::isfinite(i) ? std::clamp(i, 0.0, static_cast<double>(n)) : 0.0);
  };
  const auto past = [](double v, std::uint32_t n) {
    const double i = std::ceil(v * n - 1e-6);
    return static_cast<std::uint32_t>(std::isfinite(i) ? std::clamp(i, 0.0, static_cast<double>(n)) : 0.0);
  };
  const std::uint32_t c0 = first(std::fmin(u0, u1), w), c1 = past(std::fmax(u0, u1), w);
  const std::uint32_t r0 = first(1 - std::fmax(t0, t1), h), r1 = past(1 - std::fmin(t0, t1), h);
  if (c1 <= c0 || r1 <= r0 || (c0 == 0 && r0 == 0 && c1 == w && r1 == h)) return std::nullopt;
  const std::vector<std::uint8_t> rgba = image::convert_decoded_image(*decoded);
  if (rgba.size() < std::uint64_t{w} * h * 4) return std::nullopt;
  std::vector<std::uint8_t> part;
  part.reserve(std::uint64_t{c1 - c0} * (r1 - r0) * 4);
  for (std::uint32_t r = r0; r < r1; ++r) {
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>((std::uint64_t{r} * w + c0) * 4);
    part.insert(part.end(), row, row + static_cast<std::ptrdiff_t>(std::uint64_t{c1 - c0} * 4));
  }
  auto sized = image::check_image_size(c1 - c0, r1 - r0, image::ChannelLayout::Rgba, image::SampleType::U8,
                                       std::move(part));
  if (!sized) return std::nullopt;
  auto png = image::encode_image(*sized, image::ImageFormat::Png, image::EncodeOptions{});
  if (!png) return std::nullopt;
  const double xa = m.e + m.a * c0 / w, xb = m.e + m.a * c1 / w;
  const double ya = m.f + m.d * (1 - static_cast<double>(r0) / h), yb = m.f + m.d * (1 - static_cast<double>(r1) / h);
  return ShownPart{std::move(*png), content::Rect{std::fmin(xa, xb), std::fmin(ya, yb), std::fmax(xa, xb), std::fmax(ya, yb)},
                   static_cast<double>(c1 - c0) / w, static_cast<double>(r1 - r0) / h};
}

}  // namespace

std::optional<ExportImage> export_page_image(ExportContext& context, const content::PageViewMapping& mapping,
                                             const ImagePlacement& use, bool& lost) {
  if (use.is_form) return std::nullopt;
  // A picture its clip (or the page's visible box) leaves nothing of shows
  // nothing: it is no more exported than clipped text is.
  if (!use.visible_box) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosStream* stream = use.inline_stream.get();
  if (stream == nullptr && use.xobject_id) {
    holder = pdf::get_object(context.document, use.xobject_id->number, use.xobject_id->generation);
    stream = holder ? holder->as_stream() : nullptr;
  }
  if (stream == nullptr && !use.xobject_id) return std::nullopt;
  // An inline image's picture, and a stencil's in the colour it is drawn
  // in, are read where they are drawn; other pictures once an object.
  const bool stencil = stream != nullptr && is_stencil(context.document, *stream);
  std::optional<ExportedImageOutcome> own;
  if (use.inline_stream || stencil) {
    std::array<std::uint8_t, 3> paint{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = std::isfinite(use.fill[c]) ? std::clamp(use.fill[c], 0.0, 1.0) : 0.0;
      paint[c] = static_cast<std::uint8_t>(std::lround(v * 255));
    }
    // A stencil object drawn again in a colour it was drawn in shares that
    // picture.
    std::optional<std::pair<pdf::CosObjectId, std::array<std::uint8_t, 3>>> key;
    if (!use.inline_stream && use.xobject_id) key.emplace(*use.xobject_id, paint);
    if (key) {
      if (const auto cached = context.stencil_cache.find(*key); cached != context.stencil_cache.end()) {
        own = cached->second;
      }
    }
    if (!own) {
      const std::uint64_t refused_before = context.decode.refused;
      own = outcome_of(context,
                       stencil ? create::extract_image_as_drawn(context.document, *stream, context.decode, paint)
                               : create::extract_image(context.document, *stream, context.decode),
                       refused_before, [&] {
                         return use.inline_stream ? use.width > 0 && use.height > 0
                                                  : shows_a_picture(context.document, *use.xobject_id);
                       });
      if (key) context.stencil_cache.emplace(*key, *own);
    }
  } else if (!use.xobject_id) {
    return std::nullopt;
  }
  auto found = own ? context.image_cache.end() : context.image_cache.find(*use.xobject_id);
  if (!own && found == context.image_cache.end()) {
    const std::uint64_t refused_before = context.decode.refused;
    ExportedImageOutcome outcome =
        outcome_of(context, create::extract_image_by_id(context.document, *use.xobject_id, context.decode),
                   refused_before, [&] { return shows_a_picture(context.document, *use.xobject_id); });
    found = context.image_cache.emplace(*use.xobject_id, std::move(outcome)).first;
  }
  const ExportedImageOutcome& outcome = own ? *own : found->second;
  if (outcome.format == nullptr) {
    if (outcome.left_out) lost = true;
    return std::nullopt;
  }
  const double k = export_view_scale(mapping);
  const content::Matrix& m = use.matrix;
  // A picture its clip cuts is exported as the part the page shows: the
  // rest is no more in the export than clipped text is.
  content::Rect placed = use.page_box;
  const char* format = outcome.format;
  pdf::SharedBuffer data = outcome.data;
  double width_share = 1, height_share = 1;
  if (std::optional<ShownPart> part = shown_part(outcome, use)) {
    if (context.output_left < part->png.size()) {
      lost = true;
      return std::nullopt;
    }
    context.output_left -= part->png.size();
    placed = part->box;
    format = "png";
    data = std::make_shared<const pdf::ByteBuffer>(std::move(part->png));
    width_share = part->width_share;
    height_share = part->height_share;
  }
  const std::array<double, 4> box = export_view_box(mapping, placed.x0, placed.y0, placed.x1, placed.y1);
  ExportImage image;
  image.format = format;
  image.data = std::move(data);
  image.x0 = box[0], image.y0 = box[1], image.x1 = box[2], image.y1 = box[3];
  image.width = std::hypot(m.a, m.b) * k * width_share;
  image.height = std::hypot(m.c, m.d) * k * height_share;
  image.angle = std::atan2(m.b, m.a) * 180 / std::numbers::pi - mapping.rotation;
  return image;
}

namespace {

bool inside(const Box& box, double x, double y) { return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]; }

// Whether some length of the segment (x0, y0)-(x1, y1) lies inside the box:
// the segment's parameter range left after each side cuts it.
bool crosses(const Box& box, double x0, double y0, double x1, double y1) {
  double low = 0, high = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const auto cut = [&low, &high](double towards, double room) {
    if (towards == 0) return room >= 0;
    const double t = room / towards;
    if (towards < 0) {
      low = std::fmax(low, t);
    } else {
      high = std::fmin(high, t);
    }
    return true;
  };
  if (!cut(-dx, x0 - box[0]) || !cut(dx, box[2] - x0) || !cut(-dy, y0 - box[1]) || !cut(dy, box[3] - y0)) return false;
  return high > low;
}

// The run cut to its glyphs of which some part shows inside the box (the
// page's visible box), as a viewer draws a glyph the edge cuts through: its
// text, boxes and baseline with them; false when none does. A glyph is
// taken along its middle line, a third of the size up; a run without glyph
// extents stands or falls by its box's middle.
bool cut_to_box(TextRun& run, const Box& box) {
  const std::vector<GlyphExtent>& glyphs = run.glyphs;
  if (glyphs.empty()) {
    return inside(box, (run.page_box[0] + run.page_box[2]) / 2, (run.page_box[1] + run.page_box[3]) / 2);
  }
  const content::Matrix m = content::concat_matrix(run.text_matrix, run.state->ctm);
  const double rise = run.state->rise;
  // The middle of a glyph: half way along it, a third of the size up.
  const double up = rise + 0.33 * run.state->font_size;
  std::optional<std::size_t> first, last;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const double s = glyphs[k].start, e = glyphs[k].end;
    if (!crosses(box, m.a * s + m.c * up + m.e, m.b * s + m.d * up + m.f, m.a * e + m.c * up + m.e,
                 m.b * e + m.d * up + m.f)) {
      continue;
    }
    if (!first) first = k;
    last = k;
  }
  if (!first) return false;
  if (*first == 0 && *last + 1 == glyphs.size()) return true;
  const std::size_t from = *first == 0 ? 0 : glyphs[*first - 1].text_end;
  const std::size_t to = *last + 1 == glyphs.size() ? run.text.size() : glyphs[*last].text_end;
  run.text = run.text.substr(std::min(from, run.text.size()), to > from ? to - from : 0);
  std::erase_if(run.glyph_texts, [&](const GlyphText& g) { return g.begin < from || g.end > to; });
  for (GlyphText& g : run.glyph_texts) g = {g.begin - from, g.end - from};
  const double start = glyphs[*first].start, end = glyphs[*last].end;
  // The frame box runs along the baseline: cut it in proportion.
  const double whole_start = glyphs.front().start, whole_end = glyphs.back().end;
  if (whole_end - whole_start > 0) {
    const double f0 = run.frame_box[0], f2 = run.frame_box[2];
    run.frame_box[0] = f0 + (start - whole_start) / (whole_end - whole_start) * (f2 - f0);
    run.frame_box[2] = f0 + (end - whole_start) / (whole_end - whole_start) * (f2 - f0);
  }
  const Box before = run.page_box;
  if (std::abs(m.b) <= 0.02 * std::abs(m.a) && std::abs(m.c) <= 0.02 * std::abs(m.d)) {
    // Upright: the box runs from the first kept glyph to the last.
    const double x0 = m.a * start + m.e, x1 = m.a * end + m.e;
    run.page_box = {std::fmin(x0, x1), before[1], std::fmax(x0, x1), before[3]};
  } else {
    run.page_box = {std::fmax(before[0], box[0]), std::fmax(before[1], box[1]), std::fmin(before[2], box[2]),
                    std::fmin(before[3], box[3])};
  }
  std::vector<Box> words;
  for (const Box& w : run.word_boxes) {
    if (w[2] <= box[0] || w[0] >= box[2] || w[3] <= box[1] || w[1] >= box[3]) continue;
    words.push_back({std::fmax(w[0], box[0]), std::fmax(w[1], box[1]), std::fmin(w[2], box[2]),
                     std::fmin(w[3], box[3])});
  }
  run.word_boxes = std::move(words);
  run.baseline = {m.b * start + m.d * rise + m.f, m.a * start + m.c * rise + m.e, m.a * end + m.c * rise + m.e,
                  m.b * end + m.d * rise + m.f};
  run.advance = end - start;
  run.code_count = *last - *first + 1;
  run.glyphs.erase(run.glyphs.begin() + static_cast<std::ptrdiff_t>(*last + 1), run.glyphs.end());
  run.glyphs.erase(run.glyphs.begin(), run.glyphs.begin() + static_cast<std::ptrdiff_t>(*first));
  for (GlyphExtent& g : run.glyphs) g.text_end = g.text_end >= from ? g.text_end - from : 0;
  if (!run.glyphs.empty()) run.glyphs.back().text_end = run.text.size();
  return true;
}

// The page's text items; sets `lost` when a form was left out for a limit
// or did not decode to its end, and when the text ran past the reader's
// budget: in the page's content, which leaves it all out, or in an
// annotation's appearance, which leaves out that one and the rest.
std::vector<ExportTextItem> page_text_items(const pdf::CosDocument& document, DocumentFontCache& fonts,
                                            const content::PageEntry& page, const ParsedPageContent& own,
                                            const content::PageViewMapping& mapping, std::span<const RuledLine> rules,
                                            bool& lost, bool& unreadable) {
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty;
  const auto& operations = own.parsed.operations;
  const ContentPartOf part_of = [&](std::uint64_t index) -> std::uint64_t {
    return index < operations.size() ? content::content_part_index(own.joined.part_ends, operations[index].start) : 0;
  };
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  ExtractionContext context(document, budget);
  context.form_counter = own.joined.part_ends.size();
  context.document_fonts = &fonts;
  // Only what a viewer shows: glyphs wholly off the page's visible box,
  // and text and forms in optional content that is off, are left out.
  const auto hidden = std::make_shared<const HiddenContent>(document);
  const Box visible{std::fmin(mapping.box_x0, mapping.box_x1), std::fmin(mapping.box_y0, mapping.box_y1),
                    std::fmax(mapping.box_x0, mapping.box_x1), std::fmax(mapping.box_y0, mapping.box_y1)};
  context.visible_part = [&document, hidden, visible](TextRun& run, const pdf::CosDictionary& drawn_with) {
    if (!cut_to_box(run, visible)) return false;
    if (!hidden->any() || run.optional_content.empty()) return true;
    pdf::SharedObject properties_holder;
    const pdf::CosDictionary* properties =
        pdf::resolve_to_dictionary(document, drawn_with.get("Properties"), properties_holder);
    if (properties == nullptr) return true;
    return std::none_of(run.optional_content.begin(), run.optional_content.end(), [&](const std::string& name) {
      const pdf::CosObject* membership = properties->get(name);
      return membership != nullptr && hidden->hides(*membership);
    });
  };
  context.leave_out_form = [hidden](const pdf::CosDictionary& form) {
    const pdf::CosObject* membership = form.get("OC");
    return membership != nullptr && hidden->any() && hidden->hides(*membership);
  };
  TextInterpreterState state = default_graphics_state();
  std::optional<LineAnchor> anchor;
  if (!extract_form_xobject_objects(context, operations, *resources, state, anchor, part_of)) {
    lost = true;
    return {};
  }
  // Then what the page's annotations show over it (filled fields, stamps,
  // signatures, free text), each appearance as a form of its own.
  const pdf::SharedObject annots = page.dictionary.get("Annots") != nullptr
                                       ? pdf::resolve_object(document, *page.dictionary.get("Annots"))
                                       : nullptr;
  if (annots != nullptr && annots->as_array() != nullptr) {
    for (const pdf::CosObject& entry : *annots->as_array()) {
      pdf::SharedObject holder;
      const pdf::CosDictionary* annotation = pdf::resolve_to_dictionary(document, &entry, holder);
      if (annotation == nullptr || pdf::dict_get_name(*annotation, "Subtype") == "Popup" ||
          !content::annotation_shown(*annotation)) {
        continue;
      }
      if (const pdf::CosObject* oc = annotation->get("OC"); oc != nullptr && hidden->any() && hidden->hides(*oc)) {
        continue;
      }
      const std::optional<pdf::CosObjectId> appearance = content::normal_appearance(document, *annotation);
      if (!appearance) continue;
      const pdf::SharedObject stream = pdf::get_object(document, appearance->number, appearance->generation);
      if (!stream || stream->as_stream() == nullptr) continue;
      const std::optional<content::Matrix> placement =
          content::appearance_placement(document, *annotation, stream->as_stream()->dict, mapping.rotation);
      if (!placement) continue;
      if (!extract_appearance_text(context, *appearance, *placement, anchor)) {
        // The text budget ran out: this appearance and the ones after it are left out.
        lost = true;
        break;
      }
    }
  }
  if (context.limit_reached || context.damaged_form) lost = true;
  std::vector<TextLine> lines = std::move(context.records);
  // Glyphs the page shows whose font gives no text for their codes (no
  // ToUnicode map, no names a reader knows): they are left out.
  const bool unmapped = std::any_of(lines.begin(), lines.end(), [](const TextLine& line) {
    return !line.flags.all_codes_mapped;
  });
  finish_text_lines(lines);
  const ExportLines export_lines = export_text_lines(std::move(lines), rules);

  const double k = export_view_scale(mapping);
  std::vector<ExportTextItem> items;
  for (ExportParagraph& e : group_export_paragraphs(export_lines.lines, export_lines.alone, export_lines.styles)) {
    TextParagraph& p = e.paragraph;
    if (base::is_blank(p.text)) continue;
    ExportTextItem item;
    std::vector<std::size_t> ends;
    for (const ExportTextStyle& style : e.styles) ends.push_back(style.end);
    item.text = flowing_paragraph_text(p.text, ends);
    const std::array<double, 4> box = export_view_box(mapping, p.page_box[0], p.page_box[1], p.page_box[2],
                                                      p.page_box[3]);
    item.x0 = box[0], item.y0 = box[1], item.x1 = box[2], item.y1 = box[3];
    // A negative size (a Tf that turns the glyphs half round) is drawn at
    // its magnitude.
    item.font_size = std::fabs(p.font_size * k);
    item.colour = p.fill_colour;
    item.angle = p.direction - mapping.rotation;
    item.space_before = starts_with_white_space(e.line_text);
    item.space_after = ends_with_white_space(e.line_text);
    item.bold = bold_font_name(p.font_base_name);
    item.italic = italic_font_name(p.font_base_name);
    item.invisible = p.all_invisible;
    // The stretches in other styles than the item's own, when there are any.
    const ExportTextStyle plain{0, p.font_size, item.bold, item.italic, 0};
    for (std::size_t n = 0; n < e.styles.size(); ++n) {
      ExportTextStyle style = e.styles[n];
      style.end = ends[n];
      if (!item.styles.empty() && style.end <= item.styles.back().end) continue;
      if (!item.styles.empty() && same_look(item.styles.back(), style)) {
        item.styles.back().end = style.end;
      } else {
        item.styles.push_back(style);
      }
    }
    if (!item.styles.empty()) item.styles.back().end = item.text.size();
    if (std::all_of(item.styles.begin(), item.styles.end(), [&](const ExportTextStyle& s) { return same_look(s, plain); })) {
      item.styles.clear();
    }
    for (ExportTextStyle& style : item.styles) style.font_size = std::fabs(style.font_size * k);
    items.push_back(std::move(item));
  }
  // The page shows text and none of it can be read: it gives nothing.
  unreadable = unmapped && items.empty();
  return items;
}

// The pictures the page draws, inline ones too, read without decoding any;
// none when the walk over the page stopped at one of its limits.
std::optional<std::vector<ImagePlacement>> page_image_uses(const ExportContext& context,
                                                           const content::PageEntry& page,
                                                           const ParsedPageContent& own) {
  const pdf::CosDocument& document = context.document;
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty;
  const auto& operations = own.parsed.operations;
  const ContentPartOf part_of = [&](std::uint64_t index) -> std::uint64_t {
    return index < operations.size() ? content::content_part_index(own.joined.part_ends, operations[index].start) : 0;
  };
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  ExtractionContext walk_context(document, budget);
  ClipTracker walk = new_clip_tracker(content::page_box(page.dictionary, document));
  std::vector<ImagePlacement> uses;
  if (!collect_page_images(walk_context, operations, *resources, walk, part_of, uses, true)) return std::nullopt;
  return uses;
}

// The page's images; sets `lost` when an allowance refused one, and when
// the walk over the page stopped at one of its limits, which leaves them all
// out.
std::vector<ExportImage> page_images(ExportContext& context, const content::PageEntry& page,
                                     const ParsedPageContent& own, const content::PageViewMapping& mapping,
                                     bool& lost) {
  const std::optional<std::vector<ImagePlacement>> uses = page_image_uses(context, page, own);
  if (!uses) {
    lost = true;
    return {};
  }
  std::vector<ExportImage> images;
  for (const ImagePlacement& use : *uses) {
    if (std::optional<ExportImage> image = export_page_image(context, mapping, use, lost)) {
      images.push_back(std::move(*image));
    }
  }
  return images;
}

// Whether the content paints with a tiling pattern whose cell draws a
// picture (an image of its own or inline, in the cell or in a form or
// pattern it draws): the exports carry no pattern fills, so the picture is
// not in them. Each form and pattern is read once; one that does not
// decode, or content past the depth, is passed over.
class PatternPictures {
 public:
  PatternPictures(const pdf::CosDocument& document, pdf::DecodeBudget& budget) : document_(document), budget_(budget) {}

  bool found(std::span<const content::ContentOperation> operations, const pdf::CosDictionary& resources, std::uint32_t depth,
             bool in_cell) {
    if (depth > 8) return false;
    for (const content::ContentOperation& op : operations) {
      if (op.inline_image) {
        if (in_cell) return true;
        continue;
      }
      const bool pattern = (op.op == "scn" || op.op == "SCN") && !op.operands.empty();
      if (op.op != "Do" && !pattern) continue;
      const pdf::CosName* name =
          pattern ? op.operands.back().as_name() : op.operands.empty() ? nullptr : op.operands.front().as_name();
      if (name == nullptr) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* kind =
          pdf::resolve_to_dictionary(document_, resources.get(pattern ? "Pattern" : "XObject"), holder);
      const pdf::CosObject* entry = kind != nullptr ? kind->get(name->bytes) : nullptr;
      const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
      if (id == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(document_, id->number, id->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr) continue;
      if (pattern) {
        const auto type = pdf::dict_get_integer(stream->dict, "PatternType");
        if (!type || *type != 1) continue;
      } else {
        const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
        if (subtype == "Image") {
          if (in_cell) return true;
          continue;
        }
        if (subtype != "Form") continue;
      }
      if (!seen_.insert(*id).second) continue;
      const auto data = pdf::decode_stream_in_budget(budget_, document_, *stream, pdf::max_step_limit);
      if (!data) continue;
      const content::ParsedContent parsed = content::parse_content(*data, {});
      pdf::SharedObject own_holder;
      const pdf::CosDictionary* own = pdf::resolve_to_dictionary(document_, stream->dict.get("Resources"), own_holder);
      if (found(parsed.operations, own != nullptr ? *own : resources, depth + 1, in_cell || pattern)) return true;
    }
    return false;
  }

 private:
  const pdf::CosDocument& document_;
  pdf::DecodeBudget& budget_;
  std::set<pdf::CosObjectId> seen_;
};

// Lists the page among those the export holds only in part, once.
void list_incomplete_page(ExportContext& context, std::uint64_t page_index) {
  if (context.incomplete_pages.empty() || context.incomplete_pages.back() < page_index) {
    context.incomplete_pages.push_back(page_index);
  }
}

}  // namespace

ExportPageObject extract_page_objects(ExportContext& context, const content::PageViewMapping& mapping,
                                      const content::PageEntry* page, std::uint64_t page_index) {
  ExportPageObject record;
  record.view_width = mapping.view_width;
  record.view_height = mapping.view_height;
  if (page == nullptr) return record;
  // The page's own content is read and parsed once for the four walks.
  const auto own = parse_page_content(context.document, *page);
  if (!own) {
    // Content past the decode budget: nothing of the page is read.
    list_incomplete_page(context, page_index);
    return record;
  }
  // A content stream that did not decode to its end (damaged partway, or
  // not at all) leaves out whatever it held past the damage: what was read
  // is exported, and the page is listed.
  bool lost = !own->intact;
  const auto rules = find_ruled_lines(*own);
  bool unreadable = false;
  record.texts = page_text_items(context.document, context.fonts, *page, *own, mapping,
                                 rules ? std::span<const RuledLine>(*rules) : std::span<const RuledLine>(), lost,
                                 unreadable);
  if (unreadable) context.unreadable_pages.push_back(page_index);
  if (context.include_images) {
    record.images = page_images(context, *page, *own, mapping, lost);
    pdf::SharedObject resources_holder;
    const pdf::CosDictionary* resources =
        pdf::resolve_to_dictionary(context.document, page->dictionary.get("Resources"), resources_holder);
    // A budget of its own: the pictures' decoding keeps the whole allowance.
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    if (resources != nullptr &&
        PatternPictures(context.document, budget).found(own->parsed.operations, *resources, 0, false)) {
      lost = true;
    }
  } else if (record.texts.empty()) {
    // Records read for text alone: a page that shows pictures and holds no
    // text (a scan) gives nothing at all, and is listed as such.
    const std::optional<std::vector<ImagePlacement>> uses = page_image_uses(context, *page, *own);
    if (uses && std::any_of(uses->begin(), uses->end(),
                             [](const ImagePlacement& use) { return !use.is_form && use.visible_box; })) {
      context.picture_pages.push_back(page_index);
    }
  }
  if (lost) list_incomplete_page(context, page_index);
  record.background = find_page_background(context.document, *page, *own);
  if (rules) {
    record.ruled_lines.reserve(rules->size());
    for (const RuledLine& line : *rules) {
      const std::array<double, 4> box = export_view_box(mapping, line.x0, line.y0, line.x1, line.y1);
      record.ruled_lines.push_back({box[0], box[1], box[2], box[3]});
    }
  }
  return record;
}

CollectedPageObjects collect_page_objects(const pdf::CosDocument& source,
                                          std::span<const content::PageViewMapping> pages, bool include_images,
                                          std::uint64_t output_allowance) {
  // A filled field shows its value even when its widget carries no
  // appearance, or when the form asks viewers to draw its fields
  // (NeedAppearances): the records are read from a copy with the
  // appearances a viewer would draw, so that the values are exported.
  forms::AppearanceCache appearances;
  const std::optional<pdf::CosDocument> drawn = forms::regenerate_appearances(source, appearances);
  const pdf::CosDocument& document = drawn ? *drawn : source;
  ExportContext context(document, include_images, output_allowance);
  const std::vector<content::PageNode> nodes = content::list_page_nodes(document);
  CollectedPageObjects out;
  out.pages.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::optional<content::PageEntry> entry;
    if (i < nodes.size()) entry = page_entry_of_node(document, nodes[i]);
    out.pages.push_back(extract_page_objects(context, pages[i], entry ? &*entry : nullptr, i));
  }
  out.incomplete_pages = std::move(context.incomplete_pages);
  out.picture_pages = std::move(context.picture_pages);
  out.unreadable_pages = std::move(context.unreadable_pages);
  return out;
}

}  // namespace varnosta::edit
