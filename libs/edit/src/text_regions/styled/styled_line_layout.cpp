/*
 * Measures existing text lines and breaks styled characters into new ones. The fit factors live in
 * a map keyed by line index, which apply_fit_scale_to_sizes rewrites in place, so a second call on
 * the same map would scale twice. Indents are read from the boxes of the old rows.
 * break_styled_lines first marks where a stretch may break, then walks the characters word by
 * word, and measure_styled_lines takes the widths of the lines it returns. A failed measurement
 * ends either of those two and is handed up as the error.
 */
#include "edit/styled_line_layout.hpp"

#include "base/utf8.hpp"
#include "edit/line_breaks.hpp"
#include "edit/text_measure.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace varnosta::edit {

FitScales fit_scale_by_line(std::span<const TextLine> lines, const PageFonts& fonts, const StyledTextRequest& request,
                            const std::unordered_map<std::uint64_t, StyleRange>& styles, SpaceAdvanceCache& spaces) {
  FitScales out;
  for (std::uint64_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    const auto font = fonts.find(line.font_resource);
    if (font == fonts.end() || !font->second) continue;
    const double size = line.style.font_resource ? line.style.font_size : 1;
    const double space = cached_space_advance(spaces, line.font_resource, *font->second);
    const double natural = encode_and_measure_text(*font->second, line.text, size, space, line.style.char_spacing,
                                                   line.style.word_spacing) *
                           line.style.horizontal_scale;
    const content::Matrix& tm = line.text_matrix;
    const content::Matrix& ctm = line.ctm;
    // The length of the horizontal unit vector after the text matrix and then the ctm, which
    // converts text units to page units for rotated text too.
    double g = std::hypot(tm.a * ctm.a + tm.b * ctm.c, tm.a * ctm.b + tm.b * ctm.d);
    if (!std::isfinite(g) || !(g > 1e-9)) g = line.scale;
    double factor = 1;
    const auto styled = styles.find(i);
    // Once the request or the line's style picks a font, the old width says nothing about the new
    // glyphs, so the factor stays 1.
    const bool own_font = request.font_resource ||
                          (styled != styles.end() && (styled->second.font_choice || styled->second.font_resource));
    if (!own_font && natural * g > 0) {
      factor = std::clamp((line.page_box[2] - line.page_box[0]) / (natural * g), 0.5, 2.0);
    }
    out.emplace(i, factor);
  }
  return out;
}

// line_font_size sets an invisible paragraph at the paragraph's size when no other size is given,
// while the factors were found at each line's own size. Multiplying by the ratio keeps the width:
// a line of effective size 12 with factor 1 in a paragraph of size 8 gets 1.5, and 8 times 1.5 is
// 12 again.
void apply_fit_scale_to_sizes(FitScales& scales, std::span<const TextLine> lines, bool invisible,
                              double paragraph_size) {
  if (!invisible || !std::isfinite(paragraph_size) || !(paragraph_size > 0)) return;
  for (auto& [index, factor] : scales) {
    if (index >= lines.size() || !lines[index].style.font_resource) continue;
    const double effective = lines[index].style.font_size * lines[index].scale;
    if (!std::isfinite(effective) || !(effective > 0)) continue;
    const double rescaled = factor * effective / paragraph_size;
    if (std::isfinite(rescaled)) factor = rescaled;
  }
}

// Takes the union box of each row and compares its left edge with the paragraph's. With the
// paragraph from 50 to 350 and a width of 300, a first row at 68 and the rest at 50 give an amount
// of 18 and first_line_indented. With the first row at 50 and the rest at 68 the amount is still
// 18, but the flag stays false.
ParagraphIndent detect_paragraph_indent(const TextParagraph& paragraph, std::span<const TextLine> lines, double width) {
  std::vector<Box> rows;
  for (const auto& row : paragraph.rows) {
    std::optional<Box> box;
    for (const std::uint64_t i : row) {
      if (i >= lines.size()) continue;
      const Box& b = lines[i].page_box;
      if (!box) box = b;
      else *box = {std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
                   std::max((*box)[3], b[3])};
    }
    if (box) rows.push_back(*box);
  }
  if (rows.size() < 2) return {};
  const double left = paragraph.page_box[0], right = paragraph.page_box[2];
  const double first_offset = rows[0][0] - left;
  ParagraphIndent out;
  out.first_line_centred =
      first_offset > 1 && std::abs((rows[0][0] + rows[0][2]) / 2 - (left + right) / 2) < 1.5;
  // A centred first row starts to the right for another reason, so it is left out of the search
  // for the indent.
  const std::size_t from = out.first_line_centred ? 1 : 0;
  double e = 0;
  for (std::size_t r = from; r < rows.size(); ++r) {
    if (rows[r][0] - left > 0.5) {
      e = rows[r][0] - left;
      break;
    }
  }
  bool consistent = true;
  for (std::size_t r = from; r < rows.size(); ++r) {
    const double d = rows[r][0] - left;
    // Each row must sit at the left edge or at the one indent, within 1 unit. A third position
    // means the rows follow no single indent, and the amount becomes 0.
    consistent = consistent && (std::abs(d) <= 1 || std::abs(d - e) <= 1);
  }
  out.amount = e <= width / 3 && consistent ? e : 0;
  out.first_line_indented = !out.first_line_centred && out.amount > 0 && std::abs(first_offset - out.amount) <= 1;
  return out;
}

namespace {

// The characters of the word from `at` to the next white space, and
// whether [at, end) is all of it.
std::string word_text(std::span<const StyledChar> chars, std::size_t at, std::size_t end, bool& whole) {
  std::string text;
  std::size_t i = at;
  for (; i < chars.size() && !base::is_white_space(chars[i].code); ++i) base::append_utf8(text, chars[i].code);
  whole = i == end;
  return text;
}

}  // namespace

// Splits the characters at newlines and wherever a word would pass the room left. In the result,
// hard counts the newlines before a line, soft marks a line that begins after a wrap, and start
// and end are indices into chars. Since hard picks the indent, it has to be carried over each time
// current is reset.
std::expected<StyledLines, EditError> break_styled_lines(std::span<const StyledChar> chars, double first_indent,
                                                         double break_indent, const StyledCharsMeasure& measure,
                                                         double width, const WriterHyphenation* hyphenation) {
  // Characters before which a line may break inside a stretch without
  // white space.
  std::vector<bool> opportunity(chars.size() + 1, false);
  for (std::size_t i = 0; i < chars.size();) {
    if (base::is_white_space(chars[i].code)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    std::string text;
    std::vector<std::size_t> offsets;  // byte offset of each character of the stretch
    for (; end < chars.size() && !base::is_white_space(chars[end].code); ++end) {
      offsets.push_back(text.size());
      base::append_utf8(text, chars[end].code);
    }
    for (const std::size_t at : text_break_offsets(text)) {
      // Break offsets count bytes while opportunity is indexed by character. The offsets list is
      // ascending, so a binary search maps one to the other, and an offset that starts no
      // character is ignored.
      const auto found = std::lower_bound(offsets.begin(), offsets.end(), at);
      if (found != offsets.end() && *found == at) opportunity[i + static_cast<std::size_t>(found - offsets.begin())] = true;
    }
    i = end;
  }

  StyledLines out;
  StyledLine current;
  double line_width = 0;
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t code = chars[i].code;
    // A newline closes the line even when it is empty, which keeps blank lines. A newline at the
    // very end adds no further line, because the last line is stored only when it holds
    // characters.
    if (code == 10) {
      current.end = i;
      const std::uint64_t hard = current.hard + 1;
      out.push_back(std::move(current));
      current = StyledLine{};
      current.start = i + 1;
      current.hard = hard;
      line_width = 0;
      ++i;
      continue;
    }
    if (code == 13) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (!base::is_white_space(code)) {
      while (end < chars.size() && !base::is_white_space(chars[end].code) && !opportunity[end]) ++end;
    }
    const std::span<const StyledChar> word = chars.subspan(i, end - i);
    auto word_width = measure_styled_chars(word, measure);
    if (!word_width) return std::unexpected(std::move(word_width.error()));
    // Only a line that begins a hard paragraph is indented; a wrapped one has the full width. With
    // width 200 and a first indent of 20 the room is 180, so after 150 units a word of 30.4 still
    // fits within the 0.5 tolerance and one of 31 does not.
    const double room = current.soft ? width : width - (current.hard == 0 ? first_indent : break_indent);
    // White space never overflows and may hang past the edge. A word on an empty line is also let
    // through, so one wider than the room gets a line of its own instead of being pushed on
    // forever.
    const bool overflows = !base::is_white_space(code) && !current.chars.empty() && line_width + *word_width > room + 0.5;
    // A word the writer cut at a row's end with a hyphen is cut there
    // again when it reaches past this row, at its longest such cut whose
    // head and hyphen (in the head's font) still fit.
    std::optional<std::vector<StyledChar>> head;
    if (overflows && hyphenation != nullptr) {
      bool whole = false;
      const std::string text = word_text(chars, i, end, whole);
      const auto found = whole ? hyphenation->find(text) : hyphenation->end();
      if (found != hyphenation->end()) {
        for (const std::size_t cut : found->second) {
          std::string spelled;
          std::size_t count = 0;
          while (count < word.size() && spelled.size() < cut) base::append_utf8(spelled, word[count++].code);
          // A cut is a byte length, so it must fall exactly between two characters and leave at
          // least one on each side.
          if (spelled.size() != cut || count == 0 || count >= word.size()) continue;
          std::vector<StyledChar> piece(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(count));
          piece.push_back(StyledChar{piece.back().source, U'-', piece.back().font_resource});
          auto piece_width = measure_styled_chars(piece, measure);
          if (!piece_width) return std::unexpected(std::move(piece_width.error()));
          // A later cut that fits replaces an earlier one, so the longest wins only when the cuts
          // are listed in ascending order.
          if (line_width + *piece_width <= room + 0.5) head = std::move(piece);
        }
      }
    }
    if (head) {
      // The added hyphen is not in chars and must not be counted. Cutting "paragraph" after "para"
      // stores five characters but moves i by four, so the next line starts at "g".
      const std::size_t taken = head->size() - 1;
      current.chars.insert(current.chars.end(), head->begin(), head->end());
      current.end = i + taken;
      const std::uint64_t hard = current.hard;
      out.push_back(std::move(current));
      current = StyledLine{};
      current.start = i + taken;
      current.soft = true;
      current.hard = hard;
      line_width = 0;
      i += taken;
      continue;
    }
    if (overflows) {
      // The spaces before a wrap are taken off the line but counted in dropped. For "foo  bar"
      // wrapped at index 5, two are dropped, end is 3 and the next line starts at 5.
      std::size_t kept = current.chars.size();
      while (kept > 0 && base::is_white_space(current.chars[kept - 1].code)) --kept;
      current.dropped = current.chars.size() - kept;
      current.chars.resize(kept);
      current.end = i - current.dropped;
      const std::uint64_t hard = current.hard;
      out.push_back(std::move(current));
      current = StyledLine{};
      current.start = i;
      current.soft = true;
      current.hard = hard;
      line_width = 0;
    }
    current.chars.insert(current.chars.end(), word.begin(), word.end());
    line_width += *word_width;
    i = end;
  }
  if (!current.chars.empty()) {
    current.end = chars.size();
    out.push_back(std::move(current));
  }
  return out;
}

// Gives one width per line, in the same order. An added hyphen is included and spaces dropped at a
// wrap are not, but spaces before a newline still count.
std::expected<std::vector<double>, EditError> measure_styled_lines(const StyledLines& lines,
                                                                   const StyledCharsMeasure& measure) {
  std::vector<double> out;
  out.reserve(lines.size());
  for (const StyledLine& line : lines) {
    auto w = measure_styled_chars(line.chars, measure);
    if (!w) return std::unexpected(std::move(w.error()));
    out.push_back(*w);
  }
  return out;
}

}  // namespace varnosta::edit
