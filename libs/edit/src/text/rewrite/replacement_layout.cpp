// The layout of replacement text on the plain road: the style, the
// geometry and the lines of the new text.
#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/images.hpp"
#include "edit/line_breaks.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/paragraphs.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/standard_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace varnosta::edit {
namespace {

// Changes A to Z alone, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// as they are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains_any(const std::string& s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
}

// Maxima that ignore a NaN operand.
double max_ignoring_nan(double a, double b) {
  // Comparing with NaN is false, so std::max by itself would return a NaN given as its first
  // operand. Two NaN operands still give NaN, which resolve_wrap_width turns into an error.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

std::uint8_t standard14_class(std::string_view font_name) {
  return standard14_class(font_name, false, false);
}

// The order of the tests decides names that match twice: "DejaVu Sans Mono" is 2 because mono is
// tried before sans, and "MS Sans Serif" is 0 because sans is tried before serif. The two flags
// count only when the name tells nothing. The result is a row of the table in standard14_name.
std::uint8_t standard14_class(std::string_view font_name, bool fixed_pitch, bool serif) {
  const std::string n = lower_ascii(font_name);
  if (contains_any(n, {"courier", "mono", "consolas", "menlo", "monaco", "lucida console"})) return 2;
  if (n.find("sans") != std::string::npos) return 0;
  if (contains_any(n, {"times", "serif", "roman", "mincho", "cambria", "georgia", "palatino", "garamond"})) return 1;
  if (fixed_pitch) return 2;
  return serif ? 1 : 0;
}

std::string standard14_name(std::uint8_t family, bool bold, bool italic) {
  static constexpr std::string_view names[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}};
  // Any family above 1 takes the Courier row, so the index stays inside the table.
  const std::size_t row = family == 0 ? 0 : family == 1 ? 1 : 2;
  const std::size_t column = bold && italic ? 3 : bold ? 1 : italic ? 2 : 0;
  return std::string(names[row][column]);
}

// Compares single bytes, so c has to be ASCII; another value could tear a byte out of a multi-byte
// character.
std::string remove_char(std::string_view text, char c) {
  std::string out;
  for (char x : text) {
    if (x != c) out.push_back(x);
  }
  return out;
}

// A tab passes without a lookup. Other characters, a line feed included, need a code of their own.
// The loop ends because decoding moves pos forward.
bool has_non_win_ansi_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == '\t') continue;
    if (!fonts::win_ansi_code(c)) return true;
  }
  return false;
}

bool contains_hebrew(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F)) return true;
  }
  return false;
}

// Fills rows greedily, one hard line at a time. A row after a wrap is marked soft and carries the
// number of spaces dropped at the break. With a maximum of 5 and a measure of 1 per character,
// "ab", two spaces, "cde" would measure 7: "ab" is emitted, then "cde" as soft with 2 removed.
std::vector<WrappedLine> break_lines(std::string_view text, double maximum, const TextMeasure& measure,
                                     std::optional<double> soft_maximum, const WriterHyphenation* hyphenation) {
  std::vector<WrappedLine> out;
  std::size_t hard_start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', hard_start);
    const std::string_view hard =
        text.substr(hard_start, feed == std::string_view::npos ? std::string_view::npos : feed - hard_start);
    const std::size_t emitted_before = out.size();
    std::string current;
    bool current_soft = false;
    std::uint64_t current_removed = 0;
    // A row without ink never counts as overflowing, so a word wider than the maximum stands on a
    // row of its own instead of leaving a blank row before it.
    const auto has_ink = [](const std::string& s) { return s.find_first_not_of(' ') != std::string::npos; };
    const auto emit = [&] {
      out.push_back(WrappedLine{current, out.size() > emitted_before && current_soft, current_removed});
    };
    std::size_t pos = 0;
    std::uint64_t pending_spaces = 0;
    while (pos < hard.size()) {
      // White space before the word.
      std::size_t word_start = pos;
      while (word_start < hard.size()) {
        std::size_t next = word_start;
        if (!is_break_space(base::decode_utf8_lossy(hard, next))) break;
        ++pending_spaces;
        word_start = next;
      }
      // Spaces at the end of the hard line stay pending and are appended after the loop without
      // measuring, so they can't cause a wrap.
      if (word_start >= hard.size()) break;
      std::size_t word_end = word_start;
      while (word_end < hard.size()) {
        std::size_t next = word_end;
        if (is_break_space(base::decode_utf8_lossy(hard, next))) break;
        word_end = next;
      }
      const std::string_view word = hard.substr(word_start, word_end - word_start);
      std::vector<std::size_t> cuts = line_break_opportunities(word);
      // The word's end closes the last piece. A word of 5 bytes with a break at 2 gives the pieces
      // 0 to 2 and 2 to 5; a word without breaks is one piece.
      cuts.push_back(word.size());
      std::size_t piece_start = 0;
      for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::string_view piece = word.substr(piece_start, cuts[k] - piece_start);
        const bool first_piece = k == 0;
        std::string candidate = current;
        if (first_piece) candidate.append(pending_spaces, ' ');
        candidate.append(piece);
        // Rows that follow a wrap may have a limit of their own, so the limit is chosen anew for
        // each piece.
        const double limit = current_soft && soft_maximum ? *soft_maximum : maximum;
        const bool overflows = has_ink(current) && measure_text_width(measure, candidate) > limit;
        // A word the writer cut at a row's end with a hyphen is cut there
        // again when it reaches past this row, at its longest such cut
        // whose head and hyphen still fit: the rows keep the writer's fill.
        std::optional<std::size_t> writer_cut;
        if (overflows && first_piece && cuts.size() == 1 && hyphenation != nullptr) {
          if (const auto found = hyphenation->find(word); found != hyphenation->end()) {
            // The last cut that fits is kept, so the cuts must be in rising order for it to be the
            // longest.
            for (const std::size_t cut : found->second) {
              std::string head = current;
              head.append(pending_spaces, ' ');
              head.append(word.substr(0, cut));
              head.push_back('-');
              if (cut < word.size() && measure_text_width(measure, head) <= limit) writer_cut = cut;
            }
          }
        }
        if (writer_cut) {
          current.append(pending_spaces, ' ');
          current.append(word.substr(0, *writer_cut));
          current.push_back('-');
          emit();
          current = std::string(word.substr(*writer_cut));
          current_soft = true;
          // The break falls inside the word, so no spaces were dropped there.
          current_removed = 0;
        } else if (overflows) {
          emit();
          current = std::string(piece);
          current_soft = true;
          // Pending spaces belong before the word's first piece; a break between two later pieces
          // drops none.
          current_removed = first_piece ? pending_spaces : 0;
        } else {
          current = std::move(candidate);
        }
        piece_start = cuts[k];
      }
      pending_spaces = 0;
      pos = word_end;
    }
    current.append(pending_spaces, ' ');
    // An empty hard line still gives a row: "a", two line feeds and "b" make three rows, and a
    // text ending in a line feed ends with an empty one.
    if (!current.empty() || out.size() == emitted_before) emit();
    if (feed == std::string_view::npos) break;
    hard_start = feed + 1;
  }
  return out;
}

namespace {

// Whether a paragraph of one row is centred, and the column it is centred
// in when text near it runs under it (none: the page is its column).
struct RowCentring {
  bool centred = false;
  std::optional<std::pair<double, double>> column;
};

RowCentring one_row_centring(const TextParagraph& paragraph, const Box& row,
                             std::span<const TextLine> lines, double page_centre_x, double size) {
  const double centre = (paragraph.page_box[0] + paragraph.page_box[2]) / 2;
  // The paragraph's own lines are marked so that it isn't measured against itself. Indices beyond
  // the lines are ignored.
  std::vector<bool> own(lines.size(), false);
  for (std::uint64_t i : paragraph.lines) {
    if (i < lines.size()) own[i] = true;
  }
  // The row's own column: the text near it above and below that runs
  // under it, from its leftmost to its rightmost end (a title over two
  // columns takes both).
  const double reach = 30 * size;
  // With no text found, right less left is minus infinity, which fails the width test below and
  // leads on to the page.
  double left = std::numeric_limits<double>::infinity(), right = -left;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Box& b = lines[i].page_box;
    if (own[i] || base::is_blank(lines[i].text) || !(b[0] < row[2] && row[0] < b[2]) ||
        !(std::abs((b[1] + b[3]) / 2 - (row[1] + row[3]) / 2) < reach)) {
      continue;
    }
    left = std::min(left, b[0]);
    right = std::max(right, b[2]);
  }
  if (right - left > row[2] - row[0]) {
    // Matching middles aren't enough, since a row that fills its column has them too; more than
    // half the size must be free on both sides. At size 10, a row from 150 to 250 in a column from
    // 100 to 300 is centred: both middles are 200 and 50 is free at each end.
    const bool centred = std::abs(centre - (left + right) / 2) < size && row[0] - left > size / 2 &&
                         right - row[2] > size / 2;
    return {centred, std::pair{left, right}};
  }
  // Without text under it, the page is its column.
  if (!(std::abs(centre - page_centre_x) < size)) return {};
  // An ordered map; on equal counts the larger value wins.
  std::map<std::int64_t, std::uint64_t> counts;
  // The commonest left edge among the other lines stands for the page's left margin. Edges are
  // counted in quarter units, so 72.0 and 72.1 both fall on 288 and small differences don't split
  // the count.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (own[i]) continue;
    const double v = std::round(lines[i].page_box[0] * 4);
    if (!std::isfinite(v)) continue;
    // The clamp keeps the conversion to an integer defined for huge coordinates.
    counts[static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18))]++;
  }
  // With no other line to give a margin, the match with the page's centre decides alone.
  if (counts.empty()) return {true, std::nullopt};
  std::int64_t best = 0;
  std::uint64_t best_count = 0;
  for (const auto& [value, count] : counts) {
    if (count >= best_count) {
      best = value;
      best_count = count;
    }
  }
  // A row that begins at the common margin is taken as set from the left, even if its middle
  // happens to fall on the page's centre.
  return {std::abs(row[0] - static_cast<double>(best) / 4) > size / 2, std::nullopt};
}

// A row without a bounding box is left out, so the callers count the boxes and not the paragraph's
// rows.
std::vector<Box> row_boxes(const TextParagraph& paragraph, std::span<const TextLine> lines) {
  std::vector<Box> rows;
  for (const auto& row : paragraph.rows) {
    if (auto b = lines_bounding_box(row, lines)) rows.push_back(*b);
  }
  return rows;
}

}  // namespace

// Gives the room a single centred row may grow into: its column, or the page less 72 in all, which
// is 540 on a page 612 wide. The result is never narrower than the paragraph already is.
std::optional<double> centred_row_width(const TextParagraph& paragraph,
                                        std::span<const TextLine> lines, double page_x0,
                                        double page_x1, double size) {
  const std::vector<Box> rows = row_boxes(paragraph, lines);
  if (rows.size() != 1) return std::nullopt;
  const RowCentring centring =
      one_row_centring(paragraph, rows.front(), lines, (page_x0 + page_x1) / 2, size);
  if (!centring.centred) return std::nullopt;
  const double width =
      centring.column ? centring.column->second - centring.column->first : page_x1 - page_x0 - 72;
  if (!std::isfinite(width)) return std::nullopt;
  return std::max(width, paragraph.page_box[2] - paragraph.page_box[0]);
}

std::optional<double> text_column_right(const TextParagraph& paragraph, std::span<const TextLine> lines,
                                        double size) {
  // The negated comparison turns away NaN along with zero and negative sizes.
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  std::vector<bool> own(lines.size(), false);
  for (std::uint64_t i : paragraph.lines) {
    if (i < lines.size()) own[i] = true;
  }
  const double left = paragraph.page_box[0];
  // Each row that begins at the paragraph's left edge, its right end
  // followed through the pieces drawn after it on its baseline (a change of
  // font starts a new piece; a gap of an em or more parts the columns).
  const auto middle = [&](std::size_t i) { return (lines[i].page_box[1] + lines[i].page_box[3]) / 2; };
  std::vector<std::size_t> by_height;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A middle that isn't finite is left out, because NaN would break the ordering that the sort
    // and the binary searches rely on.
    if (!own[i] && std::isfinite(middle(i))) by_height.push_back(i);
  }
  std::sort(by_height.begin(), by_height.end(), [&](std::size_t a, std::size_t b) { return middle(a) < middle(b); });
  std::vector<double> rights;
  for (const std::size_t i : by_height) {
    const Box& b = lines[i].page_box;
    if (base::is_blank(lines[i].text) || !(std::abs(b[0] - left) < std::max(1.0, size / 4))) continue;
    const auto from = std::lower_bound(by_height.begin(), by_height.end(), middle(i) - size / 2,
                                       [&](std::size_t j, double v) { return middle(j) < v; });
    const auto to = std::upper_bound(by_height.begin(), by_height.end(), middle(i) + size / 2,
                                     [&](double v, std::size_t j) { return v < middle(j); });
    double right = b[2];
    // The pieces are ordered by height and not from left to right, so the pass repeats until none
    // extends the row. At size 10, a piece ending at 150 takes in one from 155 to 200 and then one
    // from 205 to 300, but not one that starts at 315.
    for (bool grew = true; grew;) {
      grew = false;
      for (auto j = from; j != to; ++j) {
        const Box& o = lines[*j].page_box;
        if (o[2] > right && o[0] < right + size && o[0] > b[0]) {
          right = o[2];
          grew = true;
        }
      }
    }
    if (std::isfinite(right)) rights.push_back(right);
  }
  std::sort(rights.begin(), rights.end());
  // The farthest edge two rows reach to within an em: the column's right
  // margin, which short rows (a paragraph's last, a table's cells) fall
  // short of and one wide row (a heading across the columns) alone
  // doesn't make.
  std::optional<double> best;
  for (auto r = rights.rbegin(); r != rights.rend() && !best; ++r) {
    const auto below = std::upper_bound(rights.begin(), rights.end(), *r - size);
    // Counts the right ends above r less the size and up to r plus 1. For 300, 395, 400 and 520 at
    // size 10, 520 stands alone, while 400 has 395 beside it and becomes the margin.
    if (std::upper_bound(rights.begin(), rights.end(), *r + 1) - below >= 2) best = *r;
  }
  return best;
}

bool paragraph_is_centred(const TextParagraph& paragraph, std::span<const TextLine> lines,
                          double page_centre_x, double size) {
  const std::vector<Box> rows = row_boxes(paragraph, lines);
  const double centre = (paragraph.page_box[0] + paragraph.page_box[2]) / 2;
  if (rows.size() < 2) {
    if (rows.empty()) return false;
    return one_row_centring(paragraph, rows.front(), lines, page_centre_x, size).centred;
  }
  double lo = rows.front()[0], hi = rows.front()[0];
  for (const Box& b : rows) {
    lo = std::min(lo, b[0]);
    hi = std::max(hi, b[0]);
  }
  // Rows of equal width set from the left share their middles as well, so the left edges must
  // differ by more than half the size. At size 12, edges at 100 and 104 are too close to count as
  // centred.
  if (!(hi - lo > size / 2)) return false;
  return std::all_of(rows.begin(), rows.end(),
                     [&](const Box& b) { return std::abs((b[0] + b[2]) / 2 - centre) < size; });
}

std::expected<double, EditError> resolve_wrap_width(const WrapWidthInput& in) {
  const auto not_a_number = [] { return std::unexpected(EditError::with_message("the paragraph's width must be a number")); };
  double width = 0;
  if (in.width) {
    if (!std::isfinite(*in.width)) return not_a_number();
    // A requested width is held between the em and 14400: with an em of 12, a request of 5 gives
    // 12 and one of 20000 gives 14400.
    width = std::min(max_ignoring_nan(*in.width, std::min(in.em, 14400.0)), 14400.0);
  } else if (in.all_horizontal) {
    width = max_ignoring_nan(in.paragraph[2] - in.paragraph[0], in.em);
    if (in.rtl && in.paragraph_lines == 1) {
      // Right-to-left text keeps its right edge and grows leftwards, to 36 from the page's left
      // side. This is tested first, so a centred single row of such text takes this way too.
      width = max_ignoring_nan(width, in.paragraph[2] + in.dx - (in.page.x0 + 36));
    } else if (in.paragraph_lines == 1 && !in.centred) {
      // A row grown past itself wraps at its column, or at the page less
      // half an inch when the page shows none.
      const double right = in.column_right.value_or(in.page.x1 - 36);
      // The room runs from the paragraph's left edge after its shift by dx: from 72 to a column
      // edge at 540 it is 468. Several rows that aren't centred keep the width they have.
      width = max_ignoring_nan(width, right - (in.paragraph[0] + in.dx));
    } else if (in.centred && in.centred_row_width) {
      width = max_ignoring_nan(width, *in.centred_row_width);
    }
  } else {
    width = max_ignoring_nan(in.old_text[2] - in.old_text[0], in.em);
  }
  if (!std::isfinite(width)) return not_a_number();
  return width;
}

// Takes the first source that answers: the requested spacing, the distance between the paragraph's
// first two usable rows, the style's leading, then 1.2 times in.f. A requested spacing of 8 is
// held to 5.
double paragraph_leading(const LeadingInput& in, const TextParagraph& paragraph, std::span<const TextLine> lines) {
  if (in.line_spacing) return std::clamp(*in.line_spacing, 0.5, 5.0) * in.f;
  std::vector<const TextLine*> firsts;
  for (const auto& row : paragraph.rows) {
    if (!row.empty() && row.front() < lines.size()) firsts.push_back(&lines[row.front()]);
    if (firsts.size() == 2) break;
  }
  if (firsts.size() == 2) {
    // Measures across the line's direction, so the distance between rows also comes out for turned
    // text. The first row less the second keeps the sign, positive when the rows follow downwards.
    const auto across = [](const TextLine& l) {
      const auto [cs, sn] = line_direction(l);
      return l.start_y * cs - l.start_x * sn;
    };
    return (across(*firsts[0]) - across(*firsts[1])) / in.s * in.f / in.tfs;
  }
  if (in.style_leading > 0) return in.style_leading;
  return 1.2 * in.f;
}

// Looks from the first index up to but not including the second, and stops at the end of the
// operations if that comes sooner. The operators tested are the four that show text.
bool foreign_text_between(std::span<const content::ContentOperation> operations, std::uint64_t from, std::uint64_t to,
                          const std::unordered_set<std::uint64_t>& operation_set) {
  for (std::uint64_t i = from; i < to && i < operations.size(); ++i) {
    const std::string& op = operations[i].op;
    if ((op == "'" || op == "\"" || op == "Tj" || op == "TJ") && !operation_set.contains(i)) return true;
  }
  return false;
}

std::expected<bool, EditError> later_painting_over(const pdf::CosDocument& document, std::uint64_t page_index,
                                                   bool invisible, const Box& box,
                                                   std::span<const content::ContentOperation> operations,
                                                   std::uint64_t insertion) {
  // Visible text needs no search, and the image placements are listed only if a Do follows the
  // insertion point.
  if (!invisible) return false;
  bool draws = false;
  for (std::uint64_t i = insertion + 1; i < operations.size(); ++i) {
    const std::string& op = operations[i].op;
    // An inline image or a shading counts as painting over wherever it lies; its area isn't
    // compared with the box.
    if (op == "BI" || op == "sh") return true;
    if (op == "Do") draws = true;
  }
  if (!draws) return false;
  auto placements = list_image_placements(document, page_index);
  // A failed listing is passed on as an error, since answering false would claim that nothing
  // covers the box.
  if (!placements) return std::unexpected(std::move(placements.error()));
  for (const ImagePlacement& p : *placements) {
    if (p.operation_index <= insertion) continue;
    const content::Rect& r = p.page_box;
    // The comparisons are strict, so an image that merely touches the box, starting at 200 where
    // the box ends at 200, doesn't cover it.
    if (r.x0 < box[2] && r.x1 > box[0] && r.y0 < box[3] && r.y1 > box[1]) return true;
  }
  return false;
}

}  // namespace varnosta::edit
