#pragma once

#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// varnosta-edit fix-hairlines: thin strokes of the chosen pages widened.
namespace varnosta::edit_tool {

// The pages (from 0; all when none are given) repaired with the options;
// prints the report as one JSON object (strokes_fixed, pages_changed,
// shared_resources_changed). Nothing fixed is refused with "no hairlines
// found on those pages"; on any refusal nothing is written.
std::expected<std::string, std::string> fix_hairlines_command(pdf::CosDocument& document,
                                                              const std::vector<std::uint64_t>& pages,
                                                              const edit::HairlineOptions& options,
                                                              const std::string& out_path);

}  // namespace varnosta::edit_tool
