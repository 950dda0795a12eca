#pragma once

#include "fonts/fallback_type3.hpp"
#include "fonts/text_lines.hpp"
#include "forms/appearance.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How an appearance draws the characters its field font cannot: each from
// the Type 3 font of the first bundled face that has a glyph for it. Values,
// list options and button captions are all drawn so.
namespace varnosta::forms::detail {

// Whether a character belongs to a right-to-left script (Hebrew, Arabic and
// the like). Appearances are drawn glyph by glyph from left to right and
// unjoined, from the fallback faces and from the field font alike, which
// shows such a text reversed and broken apart: these are told as undrawn,
// whichever font holds their glyphs.
bool right_to_left_char(char32_t c);
std::optional<char32_t> first_right_to_left_char(std::string_view text);

// The fallback fonts for the characters of a text that the field font
// cannot draw. Characters no face draws, and right-to-left ones, stay out
// of the map.
struct FallbackDrawing {
  std::vector<fonts::FallbackFontSet> sets;
  // Character to (set, font number within the set, code, advance in em).
  struct Glyph {
    std::size_t set = 0;
    std::size_t font = 0;
    std::uint8_t code = 0;
    double advance = 0;
  };
  std::map<char32_t, Glyph> glyphs;
};

// Writes the fonts `text` needs besides `font` into `font_resources`.
FallbackDrawing add_fallback_fonts(const AppearanceFont& font, std::string_view text,
                                   pdf::CosDictionary& font_resources);

// Draws `segment` from `x` at baseline `y` in size `size`: each run of the
// field font by `field_run` (which writes it and moves `x` past it), each
// character `fallback` holds from its fallback font. After a fallback glyph
// `current` is marked shaped, so that the next field run selects the field
// font again.
void draw_with_fallback(const FallbackDrawing& fallback, std::string_view segment, double& x,
                        double y, double size, std::string& content, fonts::TextFontState& current,
                        const std::function<void(std::string_view, double&)>& field_run);

// The width of `text` in size `size` as draw_with_fallback draws it.
double fallback_text_width(const AppearanceFont& font, const FallbackDrawing& fallback,
                           std::string_view text, double size);

}  // namespace varnosta::forms::detail
