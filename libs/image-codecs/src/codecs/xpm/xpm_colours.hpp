#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnosta::image {

struct XpmNamedColour {
  std::string_view name;
  std::uint8_t r, g, b;
};

// The X11 colour names, lower case without spaces, sorted bytewise.
std::span<const XpmNamedColour> xpm_colour_table();

// A folded colour name: the table, then the four web names it lacks.
std::optional<std::array<std::uint8_t, 3>> xpm_named_colour(std::string_view name);

// An XPM colour value: "None", "#" with 3, 6 or 12 hex digits, or a name.
std::optional<std::array<std::uint8_t, 4>> parse_xpm_colour(std::string_view text);

}  // namespace varnosta::image
