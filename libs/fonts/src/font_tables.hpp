#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The constant tables written by tables/font_tables.py.
namespace varnosta::fonts::tables {

struct LatinGlyphName {
  std::string_view name;
  char32_t value;
};

// Widths by code of standard font 0 to 13.
const std::array<std::uint16_t, 256>& standard_width_row(std::uint8_t font);
// Unicode values by one-byte code, 0 where unassigned.
const std::array<char32_t, 256>& win_ansi();
const std::array<char32_t, 256>& standard_encoding();
const std::array<char32_t, 256>& mac_roman();
// Sorted by bytes.
std::span<const LatinGlyphName> latin_glyph_names();
// The 258 names of the standard Macintosh glyph order.
std::span<const std::string_view> mac_glyph_names();

}  // namespace varnosta::fonts::tables
