#pragma once

#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/export_task.hpp"
#include "planilha/tabelas.hpp"
#include "planilha/xlsx.hpp"

#include "edit/export_page_object.hpp"
#include "engine/session_document_fwd.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Tables to spreadsheet: the XLSX workbook of the tables found on a
// document's pages, and the two small pieces the export shares with it.
namespace tolvanesk::motor {

// The title given to exported files: the title the session read from the
// document information (even an empty one), else the file name the document
// was opened under with every trailing ".pdf" removed (letter case as
// written).
std::string output_file_name(const varnosta::engine::SessionDocument& document);

// The text of a crash caught at the edge of a task: its own text when it
// carries one, otherwise "erro inesperado no motor".
std::string unexpected_engine_error(const std::exception_ptr& payload);

// The identity of a piece of running text: its text with digit runs
// masked, and its height in steps of 3 points.
struct RunningTextKey {
  std::string mask;
  std::int64_t bucket = 0;
  friend auto operator<=>(const RunningTextKey&, const RunningTextKey&) = default;
};

// The key of a run in the top or bottom tenth of the page; none elsewhere
// or for a run without text.
std::optional<RunningTextKey> running_text_key(const varnosta::edit::ExportPageObject& page,
                                               const varnosta::edit::ExportTextItem& run);

// Per page, one flag per text run: true for the running heads and feet,
// the runs whose key occurs on at least half the pages (and at least two).
std::vector<std::vector<bool>> running_text_flags(std::span<const varnosta::edit::ExportPageObject> pages);

// The page's sheet label words in the export language.
struct SheetWords {
  std::string_view table;
  std::string_view text;
  std::string_view page;
  std::string_view page_abbreviation;
};
SheetWords sheet_words(std::optional<std::string_view> language);

// The sheets of the workbook: one per table (tables continued on the next
// page joined, the 201st and later appended to the 200th), then the text
// outside the tables; with the pages whose text the sheets hold only in
// part (page indexes, ascending, each once): a text longer than a cell
// holds, also once joined across a page break (every page it joins), a row
// of more cells than a row holds, rows past a sheet's last row.
struct WorkbookSheets {
  std::vector<planilha::SheetContent> sheets;
  std::vector<std::uint32_t> cut_pages;
};
WorkbookSheets assemble_sheets(std::span<const planilha::PageTables> pages, std::optional<std::string_view> language,
                               bool month_first);

// Sheet names as spreadsheets accept them: forbidden characters as spaces,
// at most 31 characters, unique regardless of letter case.
std::vector<std::string> unique_sheet_names(std::span<const std::string> proposed);

// The workbook of the detected pages, with the pages its sheets hold only
// in part (assemble_sheets); fails with the ZIP layer's error.
varnosta::packages::ZipResult<ExportedFile> write_xlsx_workbook_file(
    std::span<const planilha::PageTables> pages, std::string_view title, std::optional<std::string_view> language,
    const planilha::ZipEntryAdder& add = planilha::default_zip_entry_adder());

// Its bytes alone.
varnosta::packages::ZipResult<std::vector<std::uint8_t>> write_xlsx_workbook(
    std::span<const planilha::PageTables> pages, std::string_view title, std::optional<std::string_view> language,
    const planilha::ZipEntryAdder& add = planilha::default_zip_entry_adder());

// The workbook of the tables found on the pages, its sheets named in the
// language, with the pages a worksheet cannot hold whole (assemble_sheets);
// `falhou` with the ZIP layer's message when the package cannot be written.
MotorResult<ExportedFile> export_tables_xlsx(
    std::span<const varnosta::edit::ExportPageObject> pages, std::string_view title,
    std::optional<std::string_view> language,
    const planilha::ZipEntryAdder& add = planilha::default_zip_entry_adder());

}  // namespace tolvanesk::motor
