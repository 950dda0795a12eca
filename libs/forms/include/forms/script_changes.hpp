#pragma once

#include "forms/field_edit_records.hpp"
#include "forms/form_error.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a script did to fields, carried into the document.
namespace varnosta::forms {

// None for transparent (T); an RGB colour otherwise.
std::expected<std::optional<RgbColour>, FormError> parse_script_colour(std::span<const std::string> entries);

std::expected<void, FormError> apply_script_field_changes(pdf::CosDocument& document,
                                                          std::span<const ScriptFieldChange> changes,
                                                          std::string_view source_name,
                                                          std::optional<pdf::CosObjectId> source_id,
                                                          const ScriptHost& host);

}  // namespace varnosta::forms
