/*
 * Gives the rest of the library read access to constant tables that the two .inc files define
 * inside an unnamed namespace, so other sources reach the data through these functions, which
 * return references or views without copying.
 */
#include "font_tables.hpp"

namespace varnosta::fonts::tables {
namespace {
#include "tables/standard_widths.inc"
#include "tables/glyph_tables.inc"
}  // namespace

const std::array<std::uint16_t, 256>& standard_width_row(std::uint8_t font) {
  return standard_widths[font];
}
const std::array<char32_t, 256>& win_ansi() { return win_ansi_unicode; }
const std::array<char32_t, 256>& standard_encoding() { return standard_encoding_unicode; }
const std::array<char32_t, 256>& mac_roman() { return mac_roman_unicode; }
std::span<const LatinGlyphName> latin_glyph_names() { return latin_glyph_names_table; }
std::span<const std::string_view> mac_glyph_names() { return mac_glyph_names_table; }

}  // namespace varnosta::fonts::tables
