/*
 * Serialises paragraphs, runs and tables to RTF by appending to one string. write_rtf_document
 * writes the header tables, then passes each block to a helper that combines write_rtf_paragraph
 * for the layout with write_rtf_runs for the text, and all text goes through write_rtf_text for
 * escaping. The font and colour numbers in the runs come from the same RtfTables that the header
 * lists, so both must be given the same tables. Formatting is kept inside groups, so a run never
 * has to undo what the one before it set.
 */
#include "package-writers/rtf_writer.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace varnosta::packages {

namespace {

bool is_plain(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '\\' && c != '{' && c != '}'; }

void append_number(std::string& out, std::int64_t value) { out += std::to_string(value); }

// "\u", the UTF-16 code unit as a signed 16-bit number, and the fallback "?".
void append_unit(std::string& out, std::uint32_t unit) {
  out += "\\u";
  // The number is signed: U+20AC stays 8364, while the unit 0xD83D (55357) becomes -10179.
  append_number(out, unit >= 0x8000 ? static_cast<std::int64_t>(unit) - 65536 : unit);
  out += '?';
}

// Leaving out zero relies on the \pard that the callers in this file write first, which resets
// indents and spacing to their defaults.
void append_control(std::string& out, const char* word, std::int32_t value) {
  if (value == 0) return;
  out += '\\';
  out += word;
  append_number(out, value);
}

}  // namespace

void write_rtf_text(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII that needs no escape is copied in one piece.
    std::size_t plain_end = pos;
    while (plain_end < text.size() && is_plain(static_cast<unsigned char>(text[plain_end]))) {
      ++plain_end;
    }
    if (plain_end > pos) {
      out.append(text, pos, plain_end - pos);
      pos = plain_end;
      continue;
    }
    // Decoding moves pos past the sequence, which is what carries the loop forward here.
    char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      // The space after a control word ends it and is not shown; without it, a following letter
      // would be read as part of the word. Control symbols such as \~ need no such space.
      case U'\t': out += "\\tab "; break;
      case U'\n':
      case U'\v':
      case U'\u2028': out += "\\line "; break;
      case U'\f': out += "\\page "; break;
      case U'\x0E': out += "\\column "; break;
      case U'\\': out += "\\\\"; break;
      case U'{': out += "\\{"; break;
      case U'}': out += "\\}"; break;
      case U'\u00A0': out += "\\~"; break;
      case U'\u00AD': out += "\\-"; break;
      case U'\u2011': out += "\\_"; break;
      default:
        if (c < 0x20 || c == 0x7F) break;  // other controls are dropped
        if (c < 0x10000) {
          append_unit(out, static_cast<std::uint32_t>(c));
        } else {
          std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
          append_unit(out, 0xD800 + (v >> 10));
          append_unit(out, 0xDC00 + (v & 0x3FF));
        }
        break;
    }
  }
}

void write_rtf_paragraph(const RtfParagraph& paragraph, std::string& out) {
  if (paragraph.right_to_left) out += "\\rtlpar";
  // Levels 0 to 8 are written; a heading with a higher value keeps its other formatting but gets
  // no outline level.
  if (paragraph.heading && paragraph.outline_level < 9) {
    out += "\\outlinelevel";
    append_number(out, paragraph.outline_level);
  }
  switch (paragraph.alignment) {
    case RtfAlignment::Left: out += "\\ql"; break;
    case RtfAlignment::Centre: out += "\\qc"; break;
    case RtfAlignment::Right: out += "\\qr"; break;
    case RtfAlignment::Justified: out += "\\qj"; break;
    case RtfAlignment::None: break;
  }
  append_control(out, "li", paragraph.left_indent);
  append_control(out, "ri", paragraph.right_indent);
  append_control(out, "fi", paragraph.first_line_indent);
  append_control(out, "sb", paragraph.space_before);
  append_control(out, "sa", paragraph.space_after);
}

void write_rtf_runs(const RtfTables& tables, std::span<const RtfRun> runs, std::string& out) {
  std::string words;
  for (const RtfRun& run : runs) {
    words.clear();
    if (run.right_to_left) {
      words += "\\rtlch";
      if (run.bold) words += "\\ab";
      if (run.italic) words += "\\ai";
      if (run.size) {
        words += "\\afs";
        words += std::to_string(*run.size);
      }
    }
    if (run.bold) words += "\\b";
    if (run.italic) words += "\\i";
    if (run.underline) words += "\\ul";
    if (run.strike) words += "\\strike";
    if (run.vertical_position == RtfVerticalPosition::Superscript) words += "\\super";
    if (run.vertical_position == RtfVerticalPosition::Subscript) words += "\\sub";
    if (run.font) {
      auto number = tables.font_number(*run.font);
      // Font 0 is what \deff0 in the header already selects, so naming it would only add a group
      // to otherwise plain runs.
      if (number && *number != 0) {
        words += "\\f";
        words += std::to_string(*number);
      }
    }
    if (run.size) {
      words += "\\fs";
      words += std::to_string(*run.size);
    }
    if (run.colour) {
      if (auto position = tables.colour_position(*run.colour)) {
        words += "\\cf";
        // Number 0 is the automatic colour, so the first colour of the table is \cf1.
        words += std::to_string(*position + 1);
      }
    }
    // A plain run needs neither a group nor a separating space; a space written here would show up
    // in the text.
    if (words.empty()) {
      write_rtf_text(out, run.text);
      continue;
    }
    out += '{';
    out += words;
    // This space ends the last control word and is swallowed by the reader: bold "12" must be {\b
    // 12}, since {\b12} would read 12 as the number of \b.
    out += ' ';
    write_rtf_text(out, run.text);
    out += '}';
  }
}

namespace {

// A font name for the font table: controls (U+0000 to U+001F, U+007F to
// U+009F) removed, escaped, and every ";" (which ends an entry) as \'3b.
void append_font_name(std::string& out, std::string_view name) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = base::decode_utf8_lossy(name, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    base::append_utf8(kept, c);
  }
  std::string escaped;
  // Semicolons are replaced only after escaping: done earlier, the backslash of \'3b would itself
  // be escaped. The escapes contain no semicolon, so each one found here comes from the name.
  write_rtf_text(escaped, kept);
  for (char c : escaped) {
    if (c == ';') {
      out += "\\'3b";
    } else {
      out += c;
    }
  }
}

void append_paragraph_block(const RtfTables& tables, const RtfParagraph& paragraph,
                            std::string& out) {
  // Without \pard the paragraph would inherit the alignment, indents and spacing of the one
  // before.
  out += "\\pard";
  write_rtf_paragraph(paragraph, out);
  out += ' ';
  write_rtf_runs(tables, paragraph.runs, out);
  out += "\\par\n";
}

void append_table(const RtfTables& tables, const RtfTable& table, std::string& out) {
  for (const RtfTableRow& row : table.rows) {
    // A row without cells would have no \cellx to define it, so nothing is written for it.
    if (row.cells.empty()) continue;
    out += "\\trowd\\trgaph108";
    // Two passes over the cells: RTF wants the right edges of the whole row before the content of
    // its first cell.
    for (const RtfTableCell& cell : row.cells) {
      out += "\\cellx";
      append_number(out, cell.right_edge);
    }
    for (const RtfTableCell& cell : row.cells) {
      if (cell.paragraphs.empty()) {
        // A cell without paragraphs still ends with \cell, so the cells
        // after it stay in their columns.
        out += "\\pard\\intbl\\cell";
        continue;
      }
      for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
        // \par only separates the paragraphs within a cell; \cell ends the last one, so a \par
        // there would add an empty line.
        if (i > 0) out += "\\par";
        out += "\\pard\\intbl";
        write_rtf_paragraph(cell.paragraphs[i], out);
        out += ' ';
        write_rtf_runs(tables, cell.paragraphs[i].runs, out);
      }
      out += "\\cell";
    }
    out += "\\row\n";
  }
  // Ends the \intbl state, so what follows is outside the table. No space is needed, as the next
  // output begins with a backslash or is the closing brace.
  out += "\\pard";
}

}  // namespace

void write_rtf_document(const RtfTables& tables, std::span<const RtfBlock> blocks,
                        std::string& out) {
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  for (std::size_t i = 0; i < tables.fonts().size(); ++i) {
    out += "{\\f";
    // The position in the vector is the number font_number returns, so this order must not change.
    out += std::to_string(i);
    out += "\\fnil ";
    append_font_name(out, tables.fonts()[i]);
    out += ";}";
  }
  out += "}\n";
  if (!tables.colours().empty()) {
    // The semicolon directly after \colortbl is an empty entry, the automatic colour, and is why
    // runs use position + 1.
    out += "{\\colortbl;";
    for (const RtfColour& colour : tables.colours()) {
      out += "\\red";
      append_number(out, colour.red);
      out += "\\green";
      append_number(out, colour.green);
      out += "\\blue";
      append_number(out, colour.blue);
      out += ';';
    }
    out += "}\n";
  }
  for (const RtfBlock& block : blocks) {
    if (const auto* paragraph = std::get_if<RtfParagraph>(&block)) {
      append_paragraph_block(tables, *paragraph, out);
    } else {
      append_table(tables, std::get<RtfTable>(block), out);
    }
  }
  out += '}';
}

}  // namespace varnosta::packages
