#pragma once

#include "brenvik/open_error.hpp"
#include "render/extraction_session.hpp"
#include "render/inspect/inspection_report.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Inspecting the structure of a PDF file: the render-side syntax loader
// opens it and lists its pages; the object layer, or failing that the
// structure model, supplies its structure.
namespace varnosta::render {

struct InspectionContext;

// Both structure readers decode streams under this limit.
inline constexpr std::uint64_t inspection_decode_limit = 268435456;

// Which readers may supply the structure: `ModelOnly` skips the object
// layer (a seam for comparing the two readers).
enum class StructureReaders : std::uint8_t { ObjectLayerFirst, ModelOnly };

std::expected<InspectionReport, brenvik::OpenError> inspect_document(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, const std::optional<std::string_view>& password,
    StructureReaders readers = StructureReaders::ObjectLayerFirst);

// The pages `inspect_document` lists, with their labels by number only,
// and the same errors, without reading the document's structure.
std::expected<std::vector<PageInfo>, brenvik::OpenError> inspect_pages(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, const std::optional<std::string_view>& password);

// The pages as `inspect_pages` lists them, with the same errors, and the
// parse they were read from, for an extraction pool over the same bytes and
// password to read its pages from.
struct InspectedPages {
  std::vector<PageInfo> pages;
  ParsedDocument parse;
};
std::expected<InspectedPages, brenvik::OpenError> inspect_pages_for_reading(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
    const std::optional<std::string_view>& password);

// Fills the document-level sections of a report whose pages are listed.
void inspect_resources(InspectionContext& context, InspectionReport& report);

// The text of a caught exception: its what(), else "unknown panic".
std::string crash_text(const std::exception_ptr& crash);

}  // namespace varnosta::render
