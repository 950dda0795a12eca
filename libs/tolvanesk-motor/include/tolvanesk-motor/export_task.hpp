#pragma once

#include "motor-protocol/protocol.hpp"
#include "package-writers/zip_entry_writer.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The export of one PDF to an office or web format or to a spreadsheet, as
// the engine worker runs it for the shell's export command.
namespace tolvanesk::motor {

// An exported file and the pages it holds only in part: their text went
// through forms nested past the reader's limits, an image of theirs did not
// fit the export's allowances, a content stream of theirs did not decode to
// its end, or a worksheet could not hold their text (a cell, a row, a sheet
// too long). Page indexes count from 0, ascending, each once.
struct ExportedFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> incomplete_pages;
  // The formats of text alone (RTF, Markdown, the workbook): the pages that
  // are only pictures (a scan without recognised text), which the file holds
  // nothing of. Counted as the incomplete pages are.
  std::vector<std::uint32_t> picture_pages;
  // The pages that show text of which none can be read (its font maps its
  // glyphs to no characters), which no format holds. Counted as above.
  std::vector<std::uint32_t> unreadable_pages;
};

// The checks and the conversion, the first failure deciding: a PDF over
// 200 MiB (grande-demais) or without "%PDF-" in its first 1024 bytes
// (nao-e-pdf); opened in a fresh session under document_file_name of the
// job's name (senha, ilegivel); found in it (falhou "o documento sumiu da
// sessão"); allowed to be copied (nao-permitido); then the writer of the
// format with the job's language (trimmed; blank is none). A crash that
// unwinds becomes `falhou` with its text. The packages' ZIP entries go
// through `write_entry` (the ZIP layer's own when empty); its error is the
// export's `falhou`, and nothing is delivered.
MotorResult<ExportedFile> run_export(ByteView pdf, const ExportJob& job,
                                                  const varnosta::packages::ZipEntryWriter& write_entry = {});

// The file whose bytes a caller holds shared (the worker's request): the
// same export, the document opened from that buffer rather than a copy.
using SharedFile = std::shared_ptr<const std::vector<std::uint8_t>>;
MotorResult<ExportedFile> run_export(SharedFile pdf, const ExportJob& job,
                                     const varnosta::packages::ZipEntryWriter& write_entry = {});

// The worker's report of an export: "{}" for a whole file; for one that
// left content out, `paginas_incompletas` (page numbers from 1) and the
// sentence that tells the person which pages, as a note in `avisos`; for
// pages that are only pictures in a text-only format, `paginas_so_imagem`,
// and for pages whose text cannot be read, `paginas_sem_texto_legivel`, each
// with a note of its own.
std::string export_report(const ExportedFile& file);

// The tables and text lines found on every page, one JSON line per page,
// after the same refusals as the export.
MotorResult<std::vector<std::string>> run_table_detection(ByteView pdf, std::string_view name);

}  // namespace tolvanesk::motor
