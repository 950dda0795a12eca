#pragma once

// A page that redaction marks cover whole keeps none of its own actions
// (its AA: what it does when opened or closed) whose script, address or
// file name says a removed word; those that say none stay.
#include "pdf/document.hpp"
#include "redact/overlay.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace varnosta::redact::detail {

// The number of page actions removed. Nothing is removed when the removed
// texts are not all known.
std::expected<std::uint64_t, RedactionError> drop_whole_page_scripts(pdf::CosDocument& document,
                                                                     std::span<const PageGroup> groups,
                                                                     std::span<const std::string> removed,
                                                                     bool complete);

}  // namespace varnosta::redact::detail
