#pragma once

#include "xfa_commands.hpp"

#include <cstdint>
#include <istream>
#include <span>
#include <string_view>

// The layout side of varnosta-xfa: date patterns, picture probes, measuring
// and data lookups, printed so that tests can hold them against outside
// tools and hand computations.
namespace varnosta::xfa_tool {

// `af-date format|parse VALUE PATTERN`: the value written in (or read from)
// the pattern. A VALUE of "-" reads values one a line from `in` and prints
// one line each (an empty line where a value does not read).
Listing af_date_listing(std::string_view mode, std::string_view value, std::string_view pattern, std::istream& in);

// `probe PICTURE`: the picture's kind, pixel size, JPEG facts and the
// offset a BMP's pixel data gets once corrected, as JSON.
Listing probe_listing(std::span<const std::uint8_t> bytes);

// `data FILE PATH`: for the SOM path, as JSON, the data path, the data value
// text, the bound text, and the instance count when the path names a
// subform of the template.
Listing data_listing(std::string_view text, std::string_view path);

// `measure FILE`: every template item, walking from the root subform at the
// width of the first content area: SOM path, kind, and the (w, h) it
// measures at its parent's content width, tab-separated.
Listing measure_listing(std::string_view text);

}  // namespace varnosta::xfa_tool
