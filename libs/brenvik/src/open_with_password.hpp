#pragma once

#include "brenvik/open_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <string_view>

namespace brenvik {

// Opens the bytes with the object layer, the password given or none, and
// turns its refusals into open errors: a wrong password counts only when a
// password was given; unsupported security reads "encryption not
// supported: {}"; everything else is not readable, with the object layer's
// text.
std::expected<varnosta::pdf::CosDocument, OpenError> open_with_password(
    const varnosta::pdf::SharedBuffer& bytes, const std::optional<std::string_view>& password);

}  // namespace brenvik
