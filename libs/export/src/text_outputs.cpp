/*
 * Turns the exported pages into a Markdown or an RTF document. Both writers walk the items of
 * reconstruct_layout in order and handle text blocks, tables and page breaks; a block's spans
 * point back into the same pages by page and run index. styled_pieces cuts each span into looks.
 * Markdown then escapes them and joins neighbours that look alike, while RTF cuts them further
 * where the direction changes. Markdown parts are joined as strings, whereas RTF collects all
 * blocks first, because its tables are built from them before the document is written.
 */
#include "export/text_outputs.hpp"

#include "export/text_helpers.hpp"
#include "unicode_text.hpp"

#include "base/utf8.hpp"
#include "package-writers/rtf_block.hpp"
#include "package-writers/rtf_tables.hpp"
#include "package-writers/rtf_writer.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::exports {

namespace {

using detail::first_char;
using detail::is_white_space;
using detail::last_char;

bool is_alphanumeric(char32_t c) {
  if (detail::is_alphabetic(c)) return true;
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// a: the character inside the emphasis by the delimiter; b: the one outside
// (0 for none).
bool boundary_ok(char32_t a, char32_t b) {
  if (b == 0 || is_white_space(b)) return true;
  // A neighbouring star would merge with the delimiter into a longer run and change its meaning.
  if (a == 0 || b == U'*') return false;
  if (is_alphanumeric(a)) return true;
  // With punctuation inside, CommonMark needs white space or punctuation outside: stars between
  // ')' and 'b' would not close, so that pair gives false.
  return is_ascii_punctuation(b);
}

// A stretch of one look; its text is already escaped, so like neighbours can be joined by
// appending.
struct Piece {
  std::string text;
  bool bold = false;
  bool italic = false;
};

std::string block_markdown(std::span<const ExportPageObject> pages, const ExportBlock& block) {
  std::vector<Piece> pieces;
  for (const ExportSpan& span : block.spans) {
    const ExportTextItem& r = pages[span.page].texts[span.run];
    for (const StyledText& styled : styled_pieces(r, span.text)) {
      std::string text = escape_markdown_text(styled.text);
      if (text.empty()) continue;
      // Headings drop bold, so pieces that differ in bold alone join into one.
      const bool bold = block.heading_level == 0 && styled.bold;
      if (!pieces.empty() && pieces.back().bold == bold && pieces.back().italic == styled.italic) {
        pieces.back().text += text;
      } else {
        pieces.push_back({std::move(text), bold, styled.italic});
      }
    }
  }
  std::string line;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    const bool open_ok = boundary_ok(first_char(p.text), last_char(line));
    bool close_ok = true;
    if (i + 1 < pieces.size()) {
      const Piece& next = pieces[i + 1];
      // Two emphasised pieces that touch would put a closing and an opening delimiter side by
      // side, so the first takes tags: bold "ab" before italic "cd" gets strong tags, and "cd",
      // now preceded by '>', can use stars.
      close_ok = (!next.bold && !next.italic) || is_white_space(first_char(next.text))
                     ? boundary_ok(last_char(p.text), first_char(next.text))
                     : false;
    }
    line += markdown_emphasis(p.text, p.bold, p.italic, open_ok, close_ok);
  }
  const std::string_view trimmed = detail::trim(line);
  if (trimmed.empty()) return {};
  std::string out(trimmed);
  if (block.heading_level >= 1) {
    return fmt::format("{} {}", std::string(std::min<std::size_t>(block.heading_level, 6), '#'), out);
  }
  std::size_t digits = 0;
  while (digits < out.size() && out[digits] >= '0' && out[digits] <= '9') ++digits;
  // A leading "12." or "12)" would start a numbered list, so a backslash goes before the mark.
  // Headings have returned above, as their text follows the # marks.
  if (digits > 0 && digits < out.size() && (out[digits] == ')' || out[digits] == '.')) {
    out.insert(digits, 1, '\\');
  } else if (!out.empty() && (out[0] == '+' || out[0] == '-')) {
    out.insert(0, 1, '\\');
  }
  return out;
}

std::string table_markdown(const ExportTable& table) {
  std::uint64_t columns = 0;
  for (const auto& row : table.rows) {
    std::uint64_t sum = 0;
    for (const ExportCell& cell : row) {
      // A span of 0 counts as one column and one above 63 as 63. The loop below that adds the
      // empty cells uses the same cap, so no row outgrows columns and resize only pads.
      const std::uint64_t n = cell.column_span == 0 ? 1 : std::min<std::uint64_t>(cell.column_span, 63);
      sum = sum > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max() : sum + n;
    }
    columns = std::max(columns, sum);
  }
  if (columns == 0) return {};
  std::string out;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::vector<std::string> cells;
    for (const ExportCell& cell : table.rows[r]) {
      // Both sides are fit for stars, since the row puts a space around each cell.
      cells.push_back(markdown_emphasis(escape_markdown_text(cell.text), cell.bold, cell.italic, true, true));
      if (cell.column_span >= 2) {
        for (std::uint64_t k = 1; k < std::min<std::uint64_t>(cell.column_span, 63); ++k) cells.emplace_back();
      }
    }
    cells.resize(columns);
    std::string line = "| ";
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) line += " | ";
      line += cells[k];
    }
    line += " |";
    if (r > 0) out += '\n';
    out += line;
    // Markdown takes the first row as the header, and the line of dashes must follow it directly.
    if (r == 0) {
      out += "\n|";
      for (std::uint64_t k = 0; k < columns; ++k) out += " --- |";
    }
  }
  return out;
}

std::optional<packages::RtfColour> rtf_colour(const std::array<double, 3>& colour) {
  const auto b = hex_colour(colour);
  if (b[0] == 0 && b[1] == 0 && b[2] == 0) return std::nullopt;
  return packages::RtfColour{b[0], b[1], b[2]};
}

// Rounds to whole half points: 10.25 gives 20.5 and then 21. The negated test also sends NaN to 0,
// and the upper limit keeps the cast within range.
std::uint32_t half_points(double size) {
  const double v = std::round(size * 2);
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(v);
}

packages::RtfRun rtf_run(std::string_view text, double size, const std::array<double, 3>& colour, bool bold,
                         bool italic) {
  packages::RtfRun run;
  // Cleaning drops form feeds from the text, so the ones write_rtf puts in later stand for page
  // breaks alone.
  run.text = xml_safe_text(text);
  run.size = half_points(size);
  run.colour = rtf_colour(colour);
  run.bold = bold;
  run.italic = italic;
  return run;
}

// The text in one look as RTF runs of one direction each, in a paragraph
// of that direction.
void append_directed_runs(std::vector<packages::RtfRun>& runs, const packages::RtfRun& look, bool rtl_paragraph) {
  // Empty text still gives one run, whereas direction_stretches would give none.
  if (look.text.empty() || (!rtl_paragraph && !detail::has_right_to_left(look.text))) {
    runs.push_back(look);
    return;
  }
  for (const auto& [stretch, rtl] : detail::direction_stretches(look.text, rtl_paragraph)) {
    packages::RtfRun run = look;
    run.text = std::string(stretch);
    run.right_to_left = rtl;
    runs.push_back(std::move(run));
  }
}

// A paragraph that reads right to left is marked so and set against the
// right edge, as Word writes one (RTF's alignment words name the sides).
void set_direction(packages::RtfParagraph& p, std::string_view text) {
  p.right_to_left = detail::reads_right_to_left(text);
  if (p.right_to_left) p.alignment = packages::RtfAlignment::Right;
}

packages::RtfParagraph page_break_paragraph() {
  packages::RtfParagraph p;
  packages::RtfRun run;
  run.text = "\f";
  p.runs.push_back(std::move(run));
  return p;
}

// Twentieths of a point, so 72 gives 1440. Clamping comes before the cast because an out-of-range
// conversion is undefined.
std::int32_t twips(double points) {
  const double v = std::round(20 * points);
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// Tabs and line ends become spaces, so the text stays within its line or table row. Marks that
// matter only at the start of a line, such as + or "1.", are left to block_markdown.
std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == U'\t' || c == U'\n' || c == U'\r') {
      out.push_back(' ');
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == 0xFFFE || c == 0xFFFF) continue;
    switch (c) {
      case U'!': case U'#': case U'&': case U'*': case U'<': case U'>': case U'[': case U'\\': case U']':
      case U'_': case U'`': case U'|': case U'~': out.push_back('\\'); break;
      default: break;
    }
    base::append_utf8(out, c);
  }
  return out;
}

std::string markdown_emphasis(std::string_view text, bool bold, bool italic, bool open_ok, bool close_ok) {
  const std::string_view start_trimmed = detail::trim_start(text);
  // Delimiters go around the trimmed core, as stars with white space just inside them don't count
  // as emphasis.
  const std::string_view core = detail::trim_end(start_trimmed);
  if (core.empty() || (!bold && !italic)) return std::string(text);
  const std::string_view lead = text.substr(0, text.size() - start_trimmed.size());
  const std::string_view trail = start_trimmed.substr(core.size());
  std::string_view open;
  std::string_view close;
  // White space moved outside makes that side fit, whatever the caller found. One unfit side
  // switches both to tags, since a star can't be closed by a tag.
  if ((open_ok || !lead.empty()) && (close_ok || !trail.empty())) {
    open = close = bold && italic ? "***" : bold ? "**" : "*";
  } else if (bold && italic) {
    open = "<strong><em>";
    close = "</em></strong>";
  } else if (bold) {
    open = "<strong>";
    close = "</strong>";
  } else {
    open = "<em>";
    close = "</em>";
  }
  return fmt::format("{}{}{}{}{}", lead, open, core, close, trail);
}

std::string write_markdown(std::span<const ExportPageObject> pages) {
  std::vector<std::string> parts;
  for (const ExportItem& item : reconstruct_layout(pages)) {
    std::string part;
    if (const auto* block = std::get_if<ExportBlock>(&item)) part = block_markdown(pages, *block);
    if (const auto* table = std::get_if<ExportTable>(&item)) part = table_markdown(*table);
    // The blank line put before it when the parts are joined matters: dashes right under a
    // paragraph would turn that into a heading.
    if (std::holds_alternative<PageBreak>(item)) part = "---";
    if (!part.empty()) parts.push_back(std::move(part));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += parts[i];
  }
  out += '\n';
  return out;
}

std::string write_rtf(std::span<const ExportPageObject> pages) {
  std::vector<packages::RtfBlock> blocks;
  // A page break waits here for the next item, so that a paragraph can carry it in its first run.
  // Break, break, paragraph gives one paragraph for the first break and then the text paragraph
  // starting with a form feed.
  bool pending = false;
  for (const ExportItem& item : reconstruct_layout(pages)) {
    if (const auto* block = std::get_if<ExportBlock>(&item)) {
      if (block->spans.empty()) continue;
      packages::RtfParagraph p;
      std::string text;
      // The whole block decides the direction, and before any run is cut, since the runs are split
      // for that direction.
      for (const ExportSpan& span : block->spans) text += span.text;
      set_direction(p, text);
      for (const ExportSpan& span : block->spans) {
        const ExportTextItem& r = pages[span.page].texts[span.run];
        for (const StyledText& styled : styled_pieces(r, span.text)) {
          packages::RtfRun look = rtf_run(styled.text, styled.font_size, r.colour, styled.bold, styled.italic);
          if (styled.position != 0) {
            look.vertical_position = styled.position > 0 ? packages::RtfVerticalPosition::Superscript
                                                         : packages::RtfVerticalPosition::Subscript;
          }
          append_directed_runs(p.runs, look, p.right_to_left);
        }
      }
      if (pending) {
        p.runs.front().text.insert(0, 1, '\f');
        pending = false;
      }
      blocks.emplace_back(std::move(p));
    } else if (const auto* table = std::get_if<ExportTable>(&item)) {
      if (pending) {
        blocks.emplace_back(page_break_paragraph());
        pending = false;
      }
      std::vector<std::int32_t> bounds;
      // The left edge of each later column serves as the right edge of the one before, so the
      // first is skipped; last_column_right supplies the last bound.
      for (std::size_t j = 1; j < table->column_edges.size(); ++j) bounds.push_back(twips(table->column_edges[j]));
      if (!table->column_edges.empty()) bounds.push_back(twips(last_column_right(*table, word_cell_padding)));
      packages::RtfTable t;
      for (const auto& row : table->rows) {
        packages::RtfTableRow out_row;
        std::uint64_t c = 0;
        for (const ExportCell& cell : row) {
          c += std::max<std::uint64_t>(cell.column_span, 1);
          packages::RtfTableCell out_cell;
          packages::RtfParagraph p;
          set_direction(p, cell.text);
          append_directed_runs(p.runs, rtf_run(cell.text, cell.font_size, cell.colour, cell.bold, cell.italic),
                               p.right_to_left);
          out_cell.paragraphs.push_back(std::move(p));
          const std::size_t n = bounds.size();
          // c counts the columns up to and including this cell: spans 2 and 1 take bounds[1] and
          // bounds[2]. Cells past the last bound share it.
          out_cell.right_edge =
              n == 0 ? 0 : bounds[std::max<std::uint64_t>(std::min<std::uint64_t>(c, n), 1) - 1];
          out_row.cells.push_back(std::move(out_cell));
        }
        t.rows.push_back(std::move(out_row));
      }
      blocks.emplace_back(std::move(t));
    } else if (std::holds_alternative<PageBreak>(item)) {
      if (pending) {
        blocks.emplace_back(page_break_paragraph());
      } else {
        pending = true;
      }
    }
  }
  // A break at the very end has no paragraph to carry it.
  if (pending) blocks.emplace_back(page_break_paragraph());
  std::string out;
  packages::write_rtf_document(packages::build_rtf_tables(blocks), blocks, out);
  return out;
}

}  // namespace varnosta::exports
