#pragma once

#include "edit/export_page_object.hpp"
#include "package-writers/zip_entry_writer.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The writers of the office and web exports, over the page objects of a
// document. A package that cannot be written is an error, never an empty
// success.
namespace varnosta::exports {

struct ExportError {
  std::string message;

  friend bool operator==(const ExportError&, const ExportError&) = default;
};

using ExportBytes = std::expected<std::vector<std::uint8_t>, ExportError>;

// "export to office and web formats is not available in this build": the
// answer for a kind of export this build does not know.
ExportError export_not_available();

// A Word document whose text is marked with the language. The package's
// entries go through `write_entry` (the ZIP layer's own when empty). The
// pages whose pictures a Word document could not all carry (past 1000
// pictures or 512 MiB of them) are appended to `pages_left_out`, when given.
ExportBytes write_docx(std::span<const edit::ExportPageObject> pages, std::string_view title,
                       std::optional<std::string_view> language, const packages::ZipEntryWriter& write_entry = {},
                       std::vector<std::uint32_t>* pages_left_out = nullptr);

// A PowerPoint presentation, one slide a page; its entries as for write_docx.
ExportBytes write_pptx(std::span<const edit::ExportPageObject> pages, std::string_view title,
                       const packages::ZipEntryWriter& write_entry = {});

// One HTML page: with its inline style sheet (flag 0), or without it (1).
ExportBytes write_html(std::span<const edit::ExportPageObject> pages, std::string_view title, std::uint8_t style_sheet,
                       std::optional<std::string_view> language);

}  // namespace varnosta::exports
