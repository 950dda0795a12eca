#pragma once

#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/shaped_type3.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Characters that a text's font cannot draw, drawn from a built-in face as
// Type 3 glyphs: the glyph procedures and the fonts with their ToUnicode
// maps (VNLatin, VNHebrew, VNJapanese under the keys VNLat, VNHe, VNJp).
namespace varnosta::fonts {

class ParsedFont;

struct FallbackGlyph {
  std::string procedure;  // content-stream bytes
  double advance = 0;     // em
  char32_t character = 0;
  std::uint8_t code = 0;  // 1 to 240 within its font
};

struct FallbackFontSet {
  // Resource names in the order written; a font's number is its position.
  std::vector<std::string> names;
  std::vector<std::pair<char32_t, double>> advances;
  // Character to (font number, code); a later glyph of one character wins.
  std::map<char32_t, std::pair<std::size_t, std::uint8_t>> code_map;
  // The face the glyphs came from, for messages and notes ("Inter").
  std::string name;
};

inline constexpr std::uint64_t max_fallback_glyphs_per_font = 240;

using FallbackProcedure = std::expected<std::optional<std::pair<std::string, double>>, std::string>;

// The procedure of a character from its outline (or the outline's failure).
FallbackProcedure fallback_procedure_of_outline(
    const std::expected<GlyphOutline, ScriptShapingFailure>& outline, std::string_view family, char32_t c);

// The glyph procedure of one character and its advance in em; none when
// the face has no usable glyph for it. Fails only for a glyph that is too
// complex.
std::expected<std::optional<std::pair<std::string, double>>, std::string> fallback_glyph_procedure(
    const BuiltinFace& face, char32_t c);
// The same with the face already parsed; `family` names it in the message.
std::expected<std::optional<std::pair<std::string, double>>, std::string> fallback_glyph_procedure(
    const ParsedFont& face, std::string_view family, char32_t c);

// The glyphs as Type 3 fonts of at most `per_font` glyphs each (clamped to
// 1..240), added to the Font resource dictionary under fresh names. The
// glyph procedures, ToUnicode maps and descriptors go where `place` puts
// them; the fonts themselves sit in the dictionary.
FallbackFontSet write_fallback_type3_fonts(pdf::CosDictionary& font_resources, const BuiltinFace& face,
                                           bool hebrew, std::span<const FallbackGlyph> glyphs,
                                           std::uint64_t per_font, const PlaceObject& place);

// The ToUnicode CMap text of one font's glyphs (codes 1.. in order).
std::string fallback_tounicode_text(std::span<const FallbackGlyph> glyphs);

}  // namespace varnosta::fonts
