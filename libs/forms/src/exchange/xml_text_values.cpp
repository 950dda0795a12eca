// The values of XML form data and of comma- or tab-separated text.
#include "base/utf8.hpp"
#include "exchange_internal.hpp"
#include "forms/exchange/import.hpp"
#include "forms/exchange/xml_depth.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml/xml_element.hpp"
#include "xml/xml_error.hpp"
#include "xml/xml_read_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace varnosta::forms {

namespace exchange_detail {

std::expected<xml::XmlElement, ExchangeError> read_exchange_xml(std::string_view text) {
  // The depth scan comes first, so a file nested past the limit is refused before the reader
  // builds its tree.
  if (auto checked = check_xml_depth(text); !checked) return std::unexpected(checked.error());
  auto root = xml::read_xml_document(text, xml::XmlReadOptions::for_form_data());
  if (!root) return std::unexpected(ExchangeError::unreadable(xml::fmt_xml_error(root.error())));
  return std::move(*root);
}

// Byte order marks at the start go in either mode; white space goes only when `spaces` is set, one
// decoded character at a time, so that multi-byte spaces are removed whole.
std::string_view trim_start(std::string_view text, bool spaces) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  while (spaces && !text.empty()) {
    std::size_t pos = 0;
    if (!base::is_white_space(base::decode_utf8_lossy(text, pos))) break;
    text.remove_prefix(pos);
  }
  return text;
}

std::expected<void, ExchangeError> read_text_form_data(pdf::CosDocument& working, std::string_view text,
                                                       ImportSummary& summary) {
  // The text is read in full before anything is applied, so a text that cannot be read leaves
  // `working` untouched.
  auto entries = read_text_form_values(text);
  if (!entries) return std::unexpected(std::move(entries.error()));
  apply_imported_values(working, *entries, summary);
  return {};
}

}  // namespace exchange_detail

namespace {

using exchange_detail::read_exchange_xml;
using exchange_detail::trim_start;

ExchangeError not_form_data() { return {ExchangeErrorKind::NotFormData, {}, {}}; }

// Only the direct children of the root become entries, one each, with repeated names kept as
// separate entries. Nested elements are not walked.
std::vector<ImportedEntry> xml_form_entries(const xml::XmlElement& root) {
  std::vector<ImportedEntry> out;
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* element = node.element();
    if (element == nullptr) continue;
    // A plain "original" attribute wins. Failing that, the first prefixed one counts, such as
    // "x:original", but not a namespace declaration that happens to bind the prefix "original".
    // With neither, the element's own local name is the field name.
    std::optional<std::string_view> name = xml::xml_attribute_value(element->attributes, "original");
    if (!name) {
      for (const xml::XmlAttribute& attribute : element->attributes) {
        if (!xml::is_xmlns_attribute(attribute.name) && xml::xml_local_name_eq("original", attribute.name)) {
          name = attribute.value;
          break;
        }
      }
    }
    const std::string_view field = name ? *name : xml::xml_local_name(element->name);
    out.push_back({std::string(field), {xml::xml_direct_text(*element)}});
  }
  return out;
}

// --- Comma-separated text ---------------------------------------------------------------

struct Row {
  std::vector<std::string> cells;
  // Tells a line holding just "" from an empty line: both give one empty cell, but only the empty
  // line may be skipped.
  bool quoted = false;
};

// Splits the whole text into rows in one pass. Inside quotes, commas and line breaks are cell text
// and a doubled quote stands for one, so "a""b",c gives the cells a"b and c.
std::vector<Row> comma_rows(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell.push_back('"');
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        cell.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      in_quotes = true;
      row.quoted = true;
    } else if (c == ',') {
      row.cells.push_back(std::move(cell));
      // A moved-from string has no promised content, so it is cleared before the next cell is
      // collected.
      cell.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // Steps onto the LF of a CR LF pair so that it does not end a second row. A CR without an LF
      // is ordinary cell text.
      if (c == '\r') ++i;
      row.cells.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row = Row{};
    } else {
      cell.push_back(c);
    }
  }
  // The last row has no line break to end it and is added here. A text that ends in a line break
  // therefore gets one more row with a single empty cell, which `blank` recognises.
  row.cells.push_back(std::move(cell));
  rows.push_back(std::move(row));
  return rows;
}

bool blank(const Row& row) { return row.cells.size() == 1 && row.cells.front().empty() && !row.quoted; }

// Which layout the first tab or line break outside quotes chooses.
bool tab_layout(std::string_view text) {
  bool in_quotes = false;
  // A quote opens a quoted cell only at the start of the text or straight after a comma; elsewhere
  // it is an ordinary character and hides no tab.
  bool field_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') ++i;
        else in_quotes = false;
      }
      field_start = false;
      continue;
    }
    if (c == '"' && field_start) {
      in_quotes = true;
      field_start = false;
      continue;
    }
    if (c == '\t') return true;
    if (c == '\r' || c == '\n') return false;
    field_start = c == ',';
  }
  // The quote was never closed, so the scan ran through the whole text without an answer. The
  // first line is then judged by itself, quotes ignored.
  if (in_quotes) {
    const std::string_view first_line = text.substr(0, text.find('\n'));
    return first_line.find('\t') != std::string_view::npos;
  }
  return false;
}

// A sign, digits with at most one point, an optional exponent; finite.
bool finite_decimal(std::string_view text) {
  // "-12.5e3" and ".5" pass; "1e", "1.2.3" and "5 " do not, as every character must be used up.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') ++digits;
    else if (text[i] == '.' && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++exponent;
    if (exponent == 0) return false;
  }
  if (i != text.size()) return false;
  const std::string copy(text);
  // The copy gives strtod the terminating null that a view lacks. A number too large for a double,
  // such as 1e999, becomes infinite and is refused.
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

// Takes off one leading apostrophe, and only where the text behind all the apostrophes and any
// spaces would start a formula. "'=A1" becomes "=A1" and "''=A1" becomes "'=A1", while "'-5" stays
// as it is because -5 is a plain number; "'-5+2" loses its apostrophe.
std::string undo_formula_guard(std::string_view cell) {
  if (!cell.starts_with('\'')) return std::string(cell);
  std::string_view rest = cell;
  while (rest.starts_with('\'')) rest.remove_prefix(1);
  rest = trim_start(rest, true);
  if (rest.empty()) return std::string(cell);
  const char c = rest.front();
  const bool guarded = c == '=' || c == '@' || ((c == '+' || c == '-') && !finite_decimal(rest));
  return std::string(guarded ? cell.substr(1) : cell);
}

std::expected<std::vector<ImportedEntry>, ExchangeError> read_tab_form_data(std::string_view text) {
  // The first line holds the names and the second the values; later lines are not read. Quotes
  // have no meaning in this layout.
  const std::size_t first_break = text.find('\n');
  if (first_break == std::string_view::npos) return std::unexpected(not_form_data());
  std::string_view names = text.substr(0, first_break);
  std::string_view values = text.substr(first_break + 1);
  values = values.substr(0, values.find('\n'));
  // CR LF files match as the comma layout reads them.
  if (names.ends_with('\r')) names.remove_suffix(1);
  // The CR is dropped only if an LF followed it. At the very end of the text a lone CR stays in
  // the value, just as `comma_rows` keeps it.
  if (values.ends_with('\r') && first_break + 1 + values.size() < text.size()) values.remove_suffix(1);
  std::vector<ImportedEntry> out;
  for (;;) {
    const std::size_t name_cut = names.find('\t');
    const std::size_t value_cut = values.find('\t');
    out.push_back({std::string(names.substr(0, name_cut)), {std::string(values.substr(0, value_cut))}});
    // Pairing ends with the shorter line: names a, b, c over values 1, 2 give a=1 and b=2, and c
    // gets no entry. The last pair is already stored, since `substr` with npos takes the rest of
    // the line.
    if (name_cut == std::string_view::npos || value_cut == std::string_view::npos) break;
    names.remove_prefix(name_cut + 1);
    values.remove_prefix(value_cut + 1);
  }
  return out;
}

std::expected<std::vector<ImportedEntry>, ExchangeError> read_text_form_values(std::string_view text) {
  // Only byte order marks go here. White space is trimmed just for the XML test, because in the
  // tab layout a leading tab means an empty first name.
  text = trim_start(text, false);
  if (trim_start(text, true).starts_with('<')) {
    auto root = read_exchange_xml(trim_start(text, true));
    if (!root) return std::unexpected(root.error());
    return xml_form_entries(*root);
  }
  if (tab_layout(text)) return read_tab_form_data(text);
  const std::vector<Row> rows = comma_rows(text);
  auto row = rows.begin();
  const auto next_nonblank_row = [&]() -> const Row* {
    while (row != rows.end() && blank(*row)) ++row;
    // Returns the row and moves past it, so the second call finds the next one. The pointers stay
    // valid because `rows` is const and not changed again.
    return row == rows.end() ? nullptr : &*row++;
  };
  const Row* names = next_nonblank_row();
  const Row* values = names != nullptr ? next_nonblank_row() : nullptr;
  // Two rows with content are needed; an empty text or a line of names alone is not form data.
  if (values == nullptr) return std::unexpected(not_form_data());
  // One column whose value holds commas: the line is the value.
  if (names->cells.size() == 1 && values->cells.size() >= 2) return read_tab_form_data(text);
  std::vector<ImportedEntry> out;
  // Surplus cells in the longer row are ignored.
  for (std::size_t i = 0; i < names->cells.size() && i < values->cells.size(); ++i) {
    out.push_back({undo_formula_guard(names->cells[i]), {undo_formula_guard(values->cells[i])}});
  }
  return out;
}

}  // namespace varnosta::forms
