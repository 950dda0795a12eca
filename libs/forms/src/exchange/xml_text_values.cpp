// The values of XFDF, XML form data and comma- or tab-separated text, and
// the front that tells the kinds of data apart.
#include "base/utf8.hpp"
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

namespace {

constexpr std::size_t xfdf_field_depth = 64;

constexpr std::array<std::string_view, 17> comment_elements = {
    "text",      "freetext",  "line",  "square", "circle", "polygon",        "polyline", "highlight", "underline",
    "squiggly",  "strikeout", "stamp", "caret",  "ink",    "fileattachment", "sound",    "redact"};

ExchangeError not_form_data() { return {ExchangeErrorKind::NotFormData, {}, {}}; }

// The depth scan, then the XML reader with the exchange's limits: no
// document type, hence no external entities; nothing is ever fetched.
std::expected<xml::XmlElement, ExchangeError> read_exchange_xml(std::string_view text) {
  if (auto checked = check_xml_depth(text); !checked) return std::unexpected(checked.error());
  auto root = xml::read_xml_document(text, xml::XmlReadOptions::for_form_data());
  if (!root) return std::unexpected(ExchangeError::unreadable(xml::fmt_xml_error(root.error())));
  return std::move(*root);
}

const xml::XmlElement* first_child(const xml::XmlElement& element, std::string_view local) {
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (child != nullptr && xml::xml_local_name_eq(local, child->name)) return child;
  }
  return nullptr;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::expected<void, ExchangeError> read_xfdf_fields(const xml::XmlElement& element, const std::string& parent,
                                                    std::size_t depth, std::vector<ImportedEntry>& out) {
  if (depth > xfdf_field_depth) {
    return std::unexpected(ExchangeError::unreadable(fmt::format("XFDF fields nest more than {} deep", xfdf_field_depth)));
  }
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* field = node.element();
    if (field == nullptr || !xml::xml_local_name_eq("field", field->name)) continue;
    const std::optional<std::string_view> name = xml::xml_attribute_value(field->attributes, "name");
    if (!name) continue;
    std::string full = parent.empty() ? std::string(*name) : parent + "." + std::string(*name);
    std::vector<std::string> values;
    bool container = false;
    for (const xml::XmlNode& child_node : field->children) {
      const xml::XmlElement* child = child_node.element();
      if (child == nullptr) continue;
      if (xml::xml_local_name_eq("value", child->name)) values.push_back(xml::xml_direct_text(*child));
      else if (xml::xml_local_name_eq("value-richtext", child->name) || xml::xml_local_name_eq("field", child->name))
        container = true;
    }
    if (!values.empty() || !container) out.push_back({full, std::move(values)});
    if (auto nested = read_xfdf_fields(*field, full, depth + 1, out); !nested) return nested;
  }
  return {};
}

// U+FEFF at the start dropped, then leading Unicode white space.
std::string_view trim_start(std::string_view text, bool spaces) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  while (spaces && !text.empty()) {
    std::size_t pos = 0;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                       c == 0x3000;
    if (!space) break;
    text.remove_prefix(pos);
  }
  return text;
}

std::vector<ImportedEntry> xml_form_entries(const xml::XmlElement& root) {
  std::vector<ImportedEntry> out;
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* element = node.element();
    if (element == nullptr) continue;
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
  bool quoted = false;
};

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
      cell.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      row.cells.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row = Row{};
    } else {
      cell.push_back(c);
    }
  }
  row.cells.push_back(std::move(cell));
  rows.push_back(std::move(row));
  return rows;
}

bool blank(const Row& row) { return row.cells.size() == 1 && row.cells.front().empty() && !row.quoted; }

// Which layout the first tab or line break outside quotes chooses.
bool tab_layout(std::string_view text) {
  bool in_quotes = false;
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
  if (in_quotes) {
    const std::string_view first_line = text.substr(0, text.find('\n'));
    return first_line.find('\t') != std::string_view::npos;
  }
  return false;
}

// A sign, digits with at most one point, an optional exponent; finite.
bool finite_decimal(std::string_view text) {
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
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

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
  const std::size_t first_break = text.find('\n');
  if (first_break == std::string_view::npos) return std::unexpected(not_form_data());
  std::string_view names = text.substr(0, first_break);
  std::string_view values = text.substr(first_break + 1);
  values = values.substr(0, values.find('\n'));
  // CR LF files match as the comma layout reads them.
  if (names.ends_with('\r')) names.remove_suffix(1);
  if (values.ends_with('\r') && first_break + 1 + values.size() < text.size()) values.remove_suffix(1);
  std::vector<ImportedEntry> out;
  for (;;) {
    const std::size_t name_cut = names.find('\t');
    const std::size_t value_cut = values.find('\t');
    out.push_back({std::string(names.substr(0, name_cut)), {std::string(values.substr(0, value_cut))}});
    if (name_cut == std::string_view::npos || value_cut == std::string_view::npos) break;
    names.remove_prefix(name_cut + 1);
    values.remove_prefix(value_cut + 1);
  }
  return out;
}

std::expected<ReadValues, ExchangeError> read_xfdf_values(std::string_view text) {
  auto root = read_exchange_xml(text);
  if (!root) return std::unexpected(root.error());
  if (xml::xml_local_name(root->name) != "xfdf") return std::unexpected(not_form_data());
  ReadValues read;
  if (const xml::XmlElement* annots = first_child(*root, "annots")) {
    for (const xml::XmlNode& node : annots->children) {
      const xml::XmlElement* comment = node.element();
      if (comment == nullptr) continue;
      const std::string kind = ascii_lower(xml::xml_local_name(comment->name));
      read.comments_seen += std::find(comment_elements.begin(), comment_elements.end(), kind) != comment_elements.end();
    }
  }
  if (const xml::XmlElement* fields = first_child(*root, "fields")) {
    if (auto done = read_xfdf_fields(*fields, "", 0, read.entries); !done) return std::unexpected(done.error());
  }
  return read;
}

std::expected<std::vector<ImportedEntry>, ExchangeError> read_text_form_values(std::string_view text) {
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
    return row == rows.end() ? nullptr : &*row++;
  };
  const Row* names = next_nonblank_row();
  const Row* values = names != nullptr ? next_nonblank_row() : nullptr;
  if (values == nullptr) return std::unexpected(not_form_data());
  // One column whose value holds commas: the line is the value.
  if (names->cells.size() == 1 && values->cells.size() >= 2) return read_tab_form_data(text);
  std::vector<ImportedEntry> out;
  for (std::size_t i = 0; i < names->cells.size() && i < values->cells.size(); ++i) {
    out.push_back({undo_formula_guard(names->cells[i]), {undo_formula_guard(values->cells[i])}});
  }
  return out;
}

std::expected<ImportSummary, ExchangeError> exchange_fdf(pdf::CosDocument& document,
                                                         std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ReadValues read;
  if (raw.starts_with("%FDF")) {
    auto fdf = read_fdf_values(bytes);
    if (!fdf) return std::unexpected(fdf.error());
    read = std::move(*fdf);
  } else {
    const std::string decoded = base::utf8_lossy(raw);
    const std::string_view trimmed = trim_start(decoded, true);
    std::expected<std::vector<ImportedEntry>, ExchangeError> entries;
    if (trimmed.starts_with('<')) {
      auto xfdf = read_xfdf_values(trimmed);
      if (xfdf) {
        read = std::move(*xfdf);
      } else if (xfdf.error().kind == ExchangeErrorKind::NotFormData) {
        entries = read_text_form_values(trimmed);
      } else {
        return std::unexpected(xfdf.error());
      }
    } else {
      entries = read_text_form_values(decoded);
    }
    if (!entries) return std::unexpected(entries.error());
    if (!entries->empty()) read.entries = std::move(*entries);
  }
  // The working copy: the caller's document changes only on success.
  pdf::CosDocument working = document;
  ImportSummary summary;
  apply_imported_values(working, read.entries, summary);
  const bool matched = summary.fields_filled != 0 || !summary.refused_fields.empty();
  if (read.comments_seen != 0) {
    if (!matched) {
      return std::unexpected(ExchangeError::unreadable("importing comments is not available in this build"));
    }
    summary.warnings.push_back(fmt::format("{} comment{} not imported: importing comments is not available in this build",
                                           read.comments_seen, read.comments_seen == 1 ? " was" : "s were"));
  }
  if (!matched) return std::unexpected(ExchangeError{ExchangeErrorKind::NothingMatches, {}, {}});
  document = std::move(working);
  return summary;
}

}  // namespace varnosta::forms
