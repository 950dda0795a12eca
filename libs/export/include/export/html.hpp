#pragma once

#include "export/layout.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The pieces of the HTML writer.
namespace varnosta::exports {

// <em> inside <strong> around text that is not blank.
std::string html_emphasis(std::string_view escaped, bool bold, bool italic);

// ` style="color:#RRGGBB"`; empty for black and in the plain page.
std::string html_colour_attribute(const std::array<double, 3>& colour, bool plain);

// The whole page; `plain` leaves out the style sheet and every colour.
std::string html_page(std::span<const ExportPageObject> pages, std::string_view title, bool plain,
                      std::optional<std::string_view> language);

}  // namespace varnosta::exports
