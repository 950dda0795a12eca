#pragma once

#include "tolvanesk-motor/motor_request.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Entry points of the fuzz targets into readers that are internal to the
// dispatcher. Each checks what it can of its result and aborts on a broken
// promise.
namespace tolvanesk::motor {

// Runs the operation as run_operation does, but finds no office converter,
// so that nothing outside the process is ever started.
MotorResult<MotorOutput> run_operation_without_office_for_testing(const MotorRequest& request);

// Parses the text as JSON (nesting bounded) and reads it as one of the
// scanned-page records, picked by `which`.
void read_records_for_testing(std::string_view json_text, std::uint8_t which);

// Parses the text as JSON options (nesting bounded) and reads them with the
// option reader of one of the operations after the twenty, picked by
// `which`, for a document of `pages` pages with a first-level bookmark on
// every fifth page.
void read_tool_options_for_testing(std::string_view json_text, std::uint8_t which, std::uint32_t pages);

// Parses the text as JSON options and reads them with the option reader of
// preparar-formulario for a document of `pages` pages, checking that every
// edit it makes names a page of the document.
void read_form_options_for_testing(std::string_view json_text, std::uint32_t pages);
// Parses the text as JSON options (nesting bounded) and reads them with the
// option reader of editar-comentarios, for a document of `pages` pages
// turned in turn by 0, 90, 180 and 270 degrees, with a second file or none.
void read_comment_options_for_testing(std::string_view json_text, bool with_file, std::uint32_t pages);

// Reads the bytes as a font catalogue.
void read_catalogue_for_testing(std::span<const std::uint8_t> bytes);

// Searches a page made of the text (one glyph per character, lines at line
// feeds) for every kind of personal data and for the text's first line as a
// term.
void find_personal_data_for_testing(std::string_view page_text);

// Checks the bytes as a fallback font and, when they pass, reads the
// metrics and outline of every character its map gives.
void read_fallback_font_for_testing(std::span<const std::uint8_t> bytes);

// Reads the glyphs of the characters of `ordem` (UTF-8) from the bytes as a
// font of the document font writer.
void read_built_font_for_testing(std::span<const std::uint8_t> bytes, std::string_view ordem);

// Makes a glyph list of the bytes, writes it as a font, and checks that the
// font opens and reads back to the rounded glyphs.
void write_font_for_testing(std::span<const std::uint8_t> bytes);

// Decodes page records from the bytes (text runs with boxes, sizes, angles
// and flags; ruled rectangles; page sizes), exports their tables as a
// workbook and reads the archive back.
void export_tables_for_testing(std::span<const std::uint8_t> bytes);

// Types the text as a cell in both conventions and checks the value's
// promises.
void type_cell_for_testing(std::string_view text);

// Summarises the font that object 2 of the PDF `file` is (its descriptor
// holding `program` as a font file), and analyses `program` as each
// program kind.
void summarise_font_for_testing(std::span<const std::uint8_t> file, std::span<const std::uint8_t> program);

}  // namespace tolvanesk::motor
