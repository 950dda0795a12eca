/*
 * Writes sheets of typed cells as an XLSX workbook: each part is built as an XML string in memory,
 * then all are added to a ZIP archive. Worksheets must be rendered before the style and shared
 * string parts, because writing their cells fills the StyleRegistry and SharedStrings from which
 * those two are made. Cells refer to both by zero-based position, so entries are only appended,
 * never reordered. The parts refer to one another by sheet numbers and relationship ids counted
 * from 1, which several functions derive separately and must keep in step.
 */
#include "planilha/xlsx.hpp"

#include "export/package_parts.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace tolvanesk::motor::planilha {

namespace packages = varnosta::packages;

namespace {

constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view package_rel_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view types_ns = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view core_ns = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view extended_ns = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
// Ends in a slash: users append the last segment, such as "worksheet" or "styles".
constexpr std::string_view rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";


// Each distinct text is stored once, in order of first use, and `index` gives its position. Adding
// "Total", "Total" and "Sum" returns 0, 0 and 1, leaving two strings and three references.
struct SharedStrings {
  std::vector<std::string> strings;
  std::unordered_map<std::string, std::size_t> index;
  std::uint64_t references = 0;

  std::size_t add(std::string text) {
    ++references;
    // The map copies `text` as its key, so it is still whole when moved into the list below. The
    // size taken before that push is the position the new string will get.
    const auto [at, added] = index.try_emplace(text, strings.size());
    if (added) strings.push_back(std::move(text));
    return at->second;
  }
};

// Cuts after whole characters, never inside a UTF-8 sequence.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return std::string(text.substr(0, pos));
}

bool has_edge_white_space(std::string_view text) { return base::trim_white_space(text).size() != text.size(); }

// Builds the format code from how the number was written: two decimals with grouping give
// #,##0.00, and a percentage with one decimal gives 0.0%.
std::string number_code(const NumberValue& n, bool percent) {
  std::string code = n.grouping ? "#,##0" : "0";
  if (n.decimals > 0) code += "." + std::string(std::min<std::size_t>(n.decimals, 15), '0');
  if (percent) code += '%';
  // The quotes make the currency and its space literal text in the format, as in "R$ "#,##0.00. It
  // always stands in front, even if the cell had it behind the number.
  if (n.currency) return fmt::format("\"{} \"{}", *n.currency, code);
  // Excel's General shows an integer of more than 11 digits (an account,
  // a document or a bar code number) in scientific notation: such a one
  // keeps the format that shows every digit.
  if (code == "0" && std::fabs(n.value) >= 1e11) return code;
  // General has format id 0, so a plain integer that is not bold needs no style of its own.
  return code == "0" ? "General" : code;
}

// Appends one cell and, on the way, registers its format and its text. The order of calls
// therefore fixes the positions that the style and string parts must later reproduce.
void write_cell(std::string& out, StyleRegistry& styles, SharedStrings& strings, const TypedCell& cell,
                std::string_view reference) {
  const std::string code = number_format_code(cell.value, styles.month_first);
  const std::uint32_t id = code.empty() ? 0 : number_format_id(styles, code);
  const std::size_t s = cell_format_index(styles, id, cell.bold);
  const bool empty = std::holds_alternative<EmptyValue>(cell.value);
  // An empty cell without formatting is left out of the XML; an empty bold one is still written to
  // carry its style.
  if (empty && s == 0) return;
  out += "<c r=\"";
  out += reference;
  out += '"';
  if (s != 0) out += fmt::format(" s=\"{}\"", s);
  if (empty) {
    out += "/>";
    return;
  }
  if (const auto* text = std::get_if<TextValue>(&cell.value)) {
    // With t="s" the value is a position in the shared strings, not the text itself. The cut to
    // max_text_chars comes first, so texts that are equal up to the limit share one entry.
    out += fmt::format(" t=\"s\"><v>{}</v></c>", strings.add(first_chars(text->text, max_text_chars)));
    return;
  }
  double v = 0;
  if (const auto* n = std::get_if<NumberValue>(&cell.value)) v = n->value;
  // std::get_if matches the exact alternative, so a PercentageValue is not found as a NumberValue
  // even though it derives from it.
  if (const auto* p = std::get_if<PercentageValue>(&cell.value)) v = p->value;
  if (const auto* d = std::get_if<DateValue>(&cell.value)) v = d->serial;
  out += "><v>" + plain_number(v) + "</v></c>";
}

// The child elements stand in the order the SpreadsheetML schema prescribes: dimension, views, row
// format, columns, data, margins. A new element has to go in at its place in that sequence.
std::string worksheet(const SheetContent& sheet, bool first, StyleRegistry& styles, SharedStrings& strings) {
  std::string out;
  out.reserve(4096);
  const std::size_t rows = std::min(sheet.rows.size(), max_rows);
  std::size_t columns = 0;
  // Rows may differ in length; the widest counts, up to max_cells. Size, column widths and cells
  // all keep to the same two limits, so they agree with one another.
  for (std::size_t r = 0; r < rows; ++r) columns = std::max(columns, std::min(sheet.rows[r].size(), max_cells));
  out += declaration;
  out += fmt::format(R"(<worksheet xmlns="{}" xmlns:r="{}">)", main_ns, rel_ns);
  const bool dimension = rows > 0 && columns > 0;
  // Three columns and ten rows give A1:C10.
  if (dimension) out += fmt::format(R"(<dimension ref="A1:{}{}"/>)", column_letters(columns - 1), rows);
  out += "<sheetViews><sheetView";
  if (first) out += R"( tabSelected="1")";
  out += R"( workbookViewId="0")";
  // The header row is frozen only when there is at least one row below it to scroll.
  if (sheet.header && rows >= 2) {
    out += R"(><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
           R"(<selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView>)";
  } else {
    out += "/>";
  }
  out += R"(</sheetViews><sheetFormatPr defaultRowHeight="15"/>)";
  if (dimension) {
    out += "<cols>";
    for (std::size_t c = 0; c < columns; ++c) {
      std::uint64_t widest = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        if (c < sheet.rows[r].size()) widest = std::max(widest, sheet.rows[r][c].chars);
      }
      // Width follows the longest text of the column, with some padding: 10 characters give 13.0,
      // an empty column gets the minimum of 8 and 53 characters reach the maximum of 60.
      const double width = std::clamp(static_cast<double>(widest) * 1.1 + 2.0, 8.0, 60.0);
      out += fmt::format(R"(<col min="{0}" max="{0}" width="{1:.1f}" customWidth="1"/>)", c + 1, width);
    }
    out += "</cols>";
  }
  out += "<sheetData>";
  for (std::size_t r = 0; r < rows; ++r) {
    out += fmt::format(R"(<row r="{}">)", r + 1);
    const auto& row = sheet.rows[r];
    for (std::size_t c = 0; c < std::min(row.size(), max_cells); ++c) {
      // Letters come from the zero-based column and the row number counts from 1, so the first
      // cell is A1.
      write_cell(out, styles, strings, row[c], column_letters(c) + std::to_string(r + 1));
    }
    out += "</row>";
  }
  out += "</sheetData>";
  out += R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
  out += "</worksheet>";
  return out;
}

// Declares the type of each part by name. A part added to the package with a type other than plain
// XML needs an entry here too.
std::string content_types(std::size_t sheets) {
  std::string out(declaration);
  out += fmt::format(R"(<Types xmlns="{}">)", types_ns);
  out += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
         R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
         R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
         R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)";
  // Numbering from 1 matches the part names given in write_xlsx_package.
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += fmt::format(
        R"(<Override PartName="/xl/worksheets/sheet{}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)",
        i);
  }
  out += "</Types>";
  return out;
}

std::string package_relationships() {
  std::string out(declaration);
  out += fmt::format(R"(<Relationships xmlns="{}">)", package_rel_ns);
  out += fmt::format(R"(<Relationship Id="rId1" Type="{}officeDocument" Target="xl/workbook.xml"/>)", rel_type);
  // This type belongs to the package namespace and not under rel_type, so it is spelled out.
  out += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)";
  out += fmt::format(R"(<Relationship Id="rId3" Type="{}extended-properties" Target="docProps/app.xml"/>)", rel_type);
  out += "</Relationships>";
  return out;
}

std::string core_properties(std::string_view title) {
  std::string out(declaration);
  out += fmt::format(
      R"(<cp:coreProperties xmlns:cp="{}" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)",
      core_ns);
  out += "<dc:title>";
  // The title is free text and could otherwise break the markup with a "<" or "&".
  xml_escape_text(out, title);
  out += "</dc:title></cp:coreProperties>";
  return out;
}

std::string app_properties() {
  std::string out(declaration);
  out += fmt::format(R"(<Properties xmlns="{}"><Application>Tolvanesk</Application></Properties>)", extended_ns);
  return out;
}

std::string workbook(std::span<const SheetContent> sheets) {
  std::string out(declaration);
  out += fmt::format(R"(<workbook xmlns="{}" xmlns:r="{}">)", main_ns, rel_ns);
  out += R"(<bookViews><workbookView activeTab="0"/></bookViews><sheets>)";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    out += "<sheet name=\"";
    // Names are written as given, apart from the escaping, which also covers the double quote that
    // would end the attribute.
    xml_escape_text(out, sheets[i].name);
    // The same number serves as sheet id and relationship id; workbook_relationships must give
    // sheet i the same rId.
    out += fmt::format(R"(" sheetId="{0}" r:id="rId{0}"/>)", i + 1);
  }
  out += "</sheets></workbook>";
  return out;
}

std::string workbook_relationships(std::size_t sheets) {
  std::string out(declaration);
  out += fmt::format(R"(<Relationships xmlns="{}">)", package_rel_ns);
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += fmt::format(R"(<Relationship Id="rId{0}" Type="{1}worksheet" Target="worksheets/sheet{0}.xml"/>)", i,
                       rel_type);
  }
  // Styles and strings take the ids after the sheets: with three sheets they are rId4 and rId5.
  // Targets are relative to the xl folder.
  out += fmt::format(R"(<Relationship Id="rId{}" Type="{}styles" Target="styles.xml"/>)", sheets + 1, rel_type);
  out += fmt::format(R"(<Relationship Id="rId{}" Type="{}sharedStrings" Target="sharedStrings.xml"/>)", sheets + 2,
                     rel_type);
  out += "</Relationships>";
  return out;
}

std::string style_sheet(const StyleRegistry& styles) {
  std::string out(declaration);
  out += fmt::format(R"(<styleSheet xmlns="{}">)", main_ns);
  if (!styles.custom_formats.empty()) {
    out += fmt::format(R"(<numFmts count="{}">)", styles.custom_formats.size());
    for (const auto& [id, code] : styles.custom_formats) {
      out += fmt::format(R"(<numFmt numFmtId="{}" formatCode=")", id);
      xml_escape_text(out, code);
      out += "\"/>";
    }
    out += "</numFmts>";
  }
  // The order of the fonts is used below: 0 is regular and 1 is bold. Excel reserves the first two
  // fills for none and gray125, so both are present although cells use only the first.
  out += R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
         R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
         R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
         R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)";
  out += fmt::format(R"(<cellXfs count="{}">)", styles.cell_formats.size());
  // Written in registry order, since the s attribute of a cell is the position in this list.
  for (const auto& [id, bold] : styles.cell_formats) {
    out += fmt::format(R"(<xf numFmtId="{}" fontId="{}" fillId="0" borderId="0" xfId="0")", id, bold ? 1 : 0);
    if (id != 0) out += R"( applyNumberFormat="1")";
    if (bold) out += R"( applyFont="1")";
    out += "/>";
  }
  out += R"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
  return out;
}

// Has to run after the last worksheet is rendered. `count` is the number of cells that use a
// string and `uniqueCount` the number of entries.
std::string shared_strings(const SharedStrings& strings) {
  std::string out(declaration);
  out += fmt::format(R"(<sst xmlns="{}" count="{}" uniqueCount="{}">)", main_ns, strings.references,
                     strings.strings.size());
  for (const std::string& s : strings.strings) {
    // Without xml:space="preserve" a reader may drop the white space at the ends of the text.
    out += has_edge_white_space(s) ? R"(<si><t xml:space="preserve">)" : "<si><t>";
    xml_escape_text(out, s);
    out += "</t></si>";
  }
  out += "</sst>";
  return out;
}

// Only a view: the string must live, unchanged, for as long as the bytes are used.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Wraps add_package_file in the signature that write_xlsx_package expects, so that a caller can
// pass another function in its place.
ZipEntryAdder default_zip_entry_adder() {
  return [](packages::ZipArchiveWriter& archive, std::string_view name, std::span<const std::uint8_t> bytes) {
    return varnosta::exports::add_package_file(archive, name, bytes);
  };
}

StyleRegistry new_style_registry(bool month_first) {
  StyleRegistry r;
  r.month_first = month_first;
  // Registers the regular General format first, so that it gets position 0. Cells without an s
  // attribute use that entry, and write_cell relies on 0 meaning no formatting.
  cell_format_index(r, 0, false);
  return r;
}

// Returns the id of a format code, creating one at most once per code. The codes listed here have
// fixed ids in the file format and need no definition in the style sheet.
std::uint32_t number_format_id(StyleRegistry& registry, std::string_view code) {
  static constexpr std::pair<std::string_view, std::uint32_t> built_in[] = {
      {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}, {"0%", 9}, {"0.00%", 10}};
  for (const auto& [c, id] : built_in) {
    if (c == code) return id;
  }
  if (const auto at = registry.format_ids.find(code); at != registry.format_ids.end()) return at->second;
  // Ids below 164 are kept for built-in formats; the first custom code gets 164, the next 165. The
  // size must be read before the new entry is appended.
  const auto id = static_cast<std::uint32_t>(164 + registry.custom_formats.size());
  registry.format_ids.emplace(std::string(code), id);
  registry.custom_formats.emplace_back(id, std::string(code));
  return id;
}

// A cell format is a pair of number format id and boldness. A pair seen before returns its old
// position, so each pair is listed once.
std::size_t cell_format_index(StyleRegistry& registry, std::uint32_t id, bool bold) {
  const auto [at, added] = registry.cell_format_positions.try_emplace({id, bold}, registry.cell_formats.size());
  if (added) registry.cell_formats.emplace_back(id, bold);
  return at->second;
}

// Text and empty cells give an empty code, which write_cell turns into id 0. The convention
// affects only the order of day and month; number codes are the same for both.
std::string number_format_code(const CellValue& value, bool month_first) {
  if (const auto* p = std::get_if<PercentageValue>(&value)) return number_code(*p, true);
  if (const auto* n = std::get_if<NumberValue>(&value)) return number_code(*n, false);
  if (const auto* d = std::get_if<DateValue>(&value)) {
    std::string code = month_first ? "mm/dd/yyyy" : "dd/mm/yyyy";
    if (d->has_time) code += " hh:mm";
    return code;
  }
  return {};
}

std::string column_letters(std::uint64_t index) {
  std::string out;
  // Letters have no zero digit, hence the n - 1 in each step: 0 is A, 25 is Z, 26 is AA and 27 is
  // AB.
  for (std::uint64_t n = index + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

// Appends text fit for both element content and double-quoted attributes.
void xml_escape_text(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\t': case U'\n': out += static_cast<char>(c); break;
      default:
        // XML 1.0 does not allow these characters, not even escaped, so they are dropped. A
        // carriage return goes too, while tab and line feed were kept above.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
        if (c == base::replacement_char) {
          base::append_utf8(out, c);  // ill-formed bytes never reach the part
        } else {
          // Valid characters are copied as their original bytes.
          out.append(text.substr(start, pos - start));
        }
    }
  }
}

std::string plain_number(double value) {
  // XML cell values have no form for infinity or NaN, so they become 0; the test for zero also
  // turns -0 into "0".
  if (value == 0 || !std::isfinite(value)) return "0";
  char buffer[400];
  // Writes the shortest digits that read back as the same double, without an exponent and
  // independent of the locale: 0.1 stays "0.1". The largest double has 309 digits before the
  // point, which the buffer holds.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

packages::ZipResult<std::vector<std::uint8_t>> write_xlsx_package(std::span<const SheetContent> sheets,
                                                                  std::string_view title, bool month_first,
                                                                  const ZipEntryAdder& add) {
  StyleRegistry styles = new_style_registry(month_first);
  SharedStrings strings;
  std::vector<std::string> worksheets;
  worksheets.reserve(sheets.size());
  // Only the first sheet is marked as selected, in line with activeTab 0 in the workbook part.
  for (std::size_t i = 0; i < sheets.size(); ++i) worksheets.push_back(worksheet(sheets[i], i == 0, styles, strings));
  // Owns the XML of each part until the archive is finished, as bytes_of hands out mere views.
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("[Content_Types].xml", content_types(sheets.size()));
  parts.emplace_back("_rels/.rels", package_relationships());
  parts.emplace_back("docProps/core.xml", core_properties(title));
  parts.emplace_back("docProps/app.xml", app_properties());
  parts.emplace_back("xl/workbook.xml", workbook(sheets));
  parts.emplace_back("xl/_rels/workbook.xml.rels", workbook_relationships(sheets.size()));
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    // The file number must match the targets in workbook_relationships and the names in
    // content_types.
    parts.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", i + 1), std::move(worksheets[i]));
  }
  parts.emplace_back("xl/styles.xml", style_sheet(styles));
  parts.emplace_back("xl/sharedStrings.xml", shared_strings(strings));
  packages::ZipArchiveWriter archive = packages::zip_writer_new();
  for (const auto& [name, text] : parts) {
    // The first part that cannot be added ends the work; its error is returned and no archive is
    // produced.
    if (auto added = add(archive, name, bytes_of(text)); !added) return std::unexpected(std::move(added.error()));
  }
  return packages::zip_writer_finish(std::move(archive));
}

}  // namespace tolvanesk::motor::planilha
