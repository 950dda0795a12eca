#pragma once

#include "pdf/object.hpp"
#include "brenvik/inspection_report.hpp"
#include "brenvik/open_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

// Inspecting a file's structure.
//
// This is the simple form, over the object layer: the structure model
// replaces it. It reads the page list (through the page tree, or by a scan
// for page objects when the tree yields none), the Info strings and custom
// properties, the optional-content groups and the object layer's notices;
// comments and form fields are left to the structure model.
namespace brenvik {

inline constexpr std::uint64_t inspection_decode_limit = 1073741824;

// The report of the bytes opened with the password (none: without one).
std::expected<InspectionReport, OpenError> inspect_document(
    const varnosta::pdf::SharedBuffer& bytes, const std::optional<std::string_view>& password);

}  // namespace brenvik
