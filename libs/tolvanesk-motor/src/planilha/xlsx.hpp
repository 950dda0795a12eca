#pragma once

#include "planilha/valor.hpp"

#include "package-writers/zip_archive_writer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The workbook package: SpreadsheetML parts written as text, byte for byte
// the same for the same sheets, stored in one ZIP archive.
namespace tolvanesk::motor::planilha {

// What a worksheet holds, as spreadsheets read it: rows, cells in a row and
// characters in a text cell; the writer leaves out what lies past them.
inline constexpr std::size_t max_rows = 1048576;
inline constexpr std::size_t max_cells = 16384;
inline constexpr std::size_t max_text_chars = 32767;

struct SheetContent {
  std::string name;
  std::vector<std::vector<TypedCell>> rows;  // a row may be empty
  bool header = false;                       // the first row is frozen
};

// How a part reaches the archive; the workbook fails with its error.
using ZipEntryAdder = std::function<varnosta::packages::ZipResult<void>(
    varnosta::packages::ZipArchiveWriter&, std::string_view, std::span<const std::uint8_t>)>;

// The deflated entry every export writes.
ZipEntryAdder default_zip_entry_adder();

struct StyleRegistry {
  bool month_first = false;
  std::vector<std::pair<std::uint32_t, std::string>> custom_formats;  // order of first use
  std::map<std::string, std::uint32_t, std::less<>> format_ids;
  std::vector<std::pair<std::uint32_t, bool>> cell_formats;  // (number format, bold)
  std::map<std::pair<std::uint32_t, bool>, std::size_t> cell_format_positions;
};

StyleRegistry new_style_registry(bool month_first);
std::uint32_t number_format_id(StyleRegistry& registry, std::string_view code);
std::size_t cell_format_index(StyleRegistry& registry, std::uint32_t id, bool bold);

// The format code of a typed value; empty for text and empty cells.
std::string number_format_code(const CellValue& value, bool month_first);

// "A", "Z", "AA", ... for a zero-based column.
std::string column_letters(std::uint64_t index);

// "&", "<", ">" and '"' as entities; tab and line feed kept; other control
// characters, U+FFFE and U+FFFF dropped.
void xml_escape_text(std::string& out, std::string_view text);

// Shortest decimal that reads back as the same value, never an exponent;
// both zeros are "0".
std::string plain_number(double value);

// The whole package.
varnosta::packages::ZipResult<std::vector<std::uint8_t>> write_xlsx_package(std::span<const SheetContent> sheets,
                                                                            std::string_view title, bool month_first,
                                                                            const ZipEntryAdder& add);

}  // namespace tolvanesk::motor::planilha
