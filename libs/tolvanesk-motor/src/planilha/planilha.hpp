#pragma once

#include "motor-protocol/motor_error.hpp"

#include "edit/export_page_object.hpp"
#include "engine/session_document.hpp"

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

// The workbook of the tables found on the pages, its texts marked with the
// language. The table detection and the workbook writer are not in this
// build: the answer is `falhou` "tables to spreadsheet is not available in
// this build".
MotorResult<std::vector<std::uint8_t>> export_tables_xlsx(std::span<const varnosta::edit::ExportPageObject> pages,
                                                          std::string_view title,
                                                          std::optional<std::string_view> language);

}  // namespace tolvanesk::motor
