#pragma once

#include "fonts/script_runs.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which built-in faces replacement text may draw its missing characters
// from, and the refusals of texts that none can draw.
namespace varnosta::edit {

struct FallbackFaces {
  std::vector<fonts::BuiltinFace> faces;
  // Hebrew text: the glyphs come from the first face, the fonts are VNHebrew.
  bool hebrew = false;
};

bool is_hebrew_char(char32_t c);
bool is_hebrew_point(char32_t c);
// U+3000 to U+30FF, U+3400 to U+4DBF, U+4E00 to U+9FFF, U+F900 to U+FAFF,
// U+FF00 to U+FFEF.
bool is_fallback_cjk_char(char32_t c);

// The build's optional faces (the Japanese face only for the serif class
// or a text with CJK characters), then Inter SemiBold or Regular; or the
// refusal of Hebrew text.
std::expected<FallbackFaces, std::string> fallback_faces_for_text(std::string_view text, std::uint8_t style_class,
                                                                  bool bold);
// The refusal for characters that no face of the list draws.
std::string explain_missing_glyphs(std::span<const char32_t> missing);
// The refusal for one character that the chosen face cannot draw.
std::string missing_fallback_glyph_error(const fonts::BuiltinFace& face, char32_t c);
std::string japanese_fallback_font_error();

// The faces to try for one character (its list for a one-character text).
std::expected<std::vector<fonts::BuiltinFace>, std::string> fallback_faces_for_char(char32_t c,
                                                                                    std::uint8_t style_class,
                                                                                    bool bold);
// The face for a character that no candidate face drew: the Japanese face
// for CJK, else the refusal.
std::expected<fonts::BuiltinFace, std::string> fallback_face_for_char(char32_t c);

}  // namespace varnosta::edit
