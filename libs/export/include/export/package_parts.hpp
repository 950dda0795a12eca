#pragma once

#include "edit/export_page_object.hpp"
#include "export/writers.hpp"
#include "package-writers/opc_package.hpp"
#include "package-writers/zip_archive_writer.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the DOCX and PPTX writers share of their packages: the core
// properties, media naming and content types, the package relationships and
// the unit of DrawingML geometry.
namespace varnosta::exports {

inline constexpr std::string_view core_properties_relationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view core_properties_content_type =
    "application/vnd.openxmlformats-package.core-properties+xml";

inline constexpr std::string_view office_relationship_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// docProps/core.xml holding the title alone.
std::string write_core_properties(std::string_view title);

// The content type of an image by its format name (ASCII case ignored);
// application/octet-stream for a name not known.
std::string_view image_mime_type(std::string_view format);

// Points to EMU, 12700 a point, rounded half away from zero.
std::int64_t points_to_emu(double points);

// "image{n}.{format}".
std::string media_file_name(std::uint64_t n, std::string_view format);

// An empty package whose _rels/.rels points at the main part (rId1) and at
// docProps/core.xml (rId2).
packages::OpcPackage start_office_package(std::string_view main_part);

// The package's bytes, or the ZIP layer's message as the export's error:
// an export never delivers an empty package as a success. The entries go
// through `write_entry` (the ZIP layer's own when empty).
std::expected<std::vector<std::uint8_t>, ExportError> package_bytes(packages::OpcPackage&& package,
                                                                    const packages::ZipEntryWriter& write_entry = {});

// An image's encoded bytes; empty when it has none.
std::span<const std::uint8_t> image_bytes(const edit::ExportImage& image);

// One deflated entry of a ZIP archive the caller writes itself (the
// spreadsheet export's workbook parts), or the ZIP layer's error.
packages::ZipResult<void> add_package_file(packages::ZipArchiveWriter& archive, std::string_view name,
                                           std::span<const std::uint8_t> bytes);

}  // namespace varnosta::exports
