#pragma once

#include "fonts/parsed_font.hpp"
#include "fonts/script_runs.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Thai text shaped with a document's own font program under fixed budgets,
// and the checks and messages of Thai text drawn with the script faces.
namespace varnosta::fonts {

struct ThaiShapedGlyph {
  // The cluster's text on its first glyph, empty on the others.
  std::string text;
  double x = 0;
  double y = 0;
  std::uint32_t glyph = 0;
};

struct ThaiShapedRow {
  std::vector<ThaiShapedGlyph> glyphs;  // visual order
  double advance = 0;
};

inline constexpr std::size_t max_shaped_row_bytes = 262144;
inline constexpr std::size_t max_shaped_row_glyphs = 65534;

// One row of text shaped with a source font (em units); `full_font` says
// the bytes are the complete font rather than an embedded subset.
std::expected<ThaiShapedRow, std::string> shape_thai_text(std::span<const std::uint8_t> font,
                                                          std::string_view text, bool full_font);

// Whether the font's GPOS lists mark or mkmk for the Thai script.
bool has_thai_mark_positioning(const ParsedFont& font);
bool font_has_thai_mark_positioning(std::span<const std::uint8_t> font);

std::string thai_text_error_message(std::uint8_t kind, std::string_view text);
// The message of the first Thai line that does not shape, or none.
std::optional<std::string> check_thai_text(std::string_view text);
// The first character neither the standard font nor Thai shaping can draw.
std::optional<char32_t> first_undrawable_char(std::string_view text);
std::optional<char32_t> first_undrawable_char_in_lines(std::string_view text);

}  // namespace varnosta::fonts
