#pragma once

#include "forms/exchange_error.hpp"

#include <cstddef>
#include <expected>
#include <string_view>

namespace varnosta::forms {

// The deepest nesting of elements the exchange reads XML with.
inline constexpr std::size_t exchange_xml_depth_limit = 1024;

// A scan of the bytes, well-formed or not, for elements nested past the
// limit, before any XML reader sees them: comments, CDATA sections,
// processing instructions and declarations count nothing, an end tag closes
// one open element, and a self-closing tag counts its depth without staying
// open.
std::expected<void, ExchangeError> check_xml_depth(std::string_view text);

}  // namespace varnosta::forms
