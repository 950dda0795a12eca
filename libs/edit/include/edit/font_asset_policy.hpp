#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

// A user's font file loaded into a page, once it passes the asset policy:
// some families and every Adobe-authored font are refused, and the name
// table must declare an open licence.
namespace varnosta::edit {

// Nothing when the font passes; otherwise the refusal.
std::optional<std::string> check_font_asset_policy(std::span<const std::uint8_t> font);

// The policy, then the font embedded into the page's Font resources (the
// page stores a direct copy of its Resources); the embedding's resource name.
std::expected<std::string, EditError> load_document_font(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::span<const std::uint8_t> font);

}  // namespace varnosta::edit
