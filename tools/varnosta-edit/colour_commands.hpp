#pragma once

#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// The commands of varnosta-edit over colour conversion and the records of
// page object extraction. Pages count from 1.
namespace varnosta::edit_tool {

// The pages (indices from 0; every page when none) converted; the document
// written to the path. The four counts as one JSON object; a conversion
// that rewrote nothing and converted no image is refused, nothing written.
std::expected<std::string, std::string> convert_colours_command(pdf::CosDocument& document,
                                                                const std::optional<std::vector<std::uint64_t>>& pages,
                                                                const edit::ColourConversionOptions& options,
                                                                const std::string& out_path);

// The page's text records (text, box, font, content part) and images
// (object, page box, visible box, stream, operation), one JSON object a
// line, then a line with the limit-reached flag.
std::expected<std::string, std::string> extract_records_json(const pdf::CosDocument& document, std::uint64_t page);

}  // namespace varnosta::edit_tool
