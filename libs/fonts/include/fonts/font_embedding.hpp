#pragma once

#include "pdf/document.hpp"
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

// Embedding whole TrueType and OpenType font programs as Type0 fonts, the
// checks that come first, and the reuse of fonts and programs already
// embedded.
namespace varnosta::fonts {

// One code of a font to be embedded (the mapping at position i gets code
// i + 1): the text it stands for and the glyph it draws.
struct FontMapping {
  std::string text;
  std::uint32_t glyph = 0;
};

// Nothing when the program can be embedded; otherwise the message of the
// first check that fails.
std::optional<std::string> check_font_for_embedding(std::span<const std::uint8_t> font);

// (family name, PostScript name) of a program that passes the checks.
std::expected<std::pair<std::string, std::string>, std::string> font_family_name(
    std::span<const std::uint8_t> font);

// Whether the font maps every character of the text (line breaks aside)
// to a glyph other than 0.
bool font_covers_text(std::span<const std::uint8_t> font, std::string_view text);
// The same, and each glyph of a visible character has an outline: what a
// subset program can draw of the text, read from the program itself.
bool font_draws_text(std::span<const std::uint8_t> font, std::string_view text);

// The mapping of one character of a font's Unicode map.
FontMapping font_mapping_for_char(char32_t c, std::uint32_t glyph);

// Embeds the program as a Type0 font with these codes and registers it in
// the font resource dictionary; returns its resource name. On error nothing
// has changed.
std::expected<std::string, std::string> embed_font(pdf::CosDocument& document,
                                                   pdf::CosDictionary& font_resources,
                                                   std::span<const std::uint8_t> font,
                                                   std::string_view family,
                                                   std::span<const FontMapping> mappings);

// embed_font with one code per character of the font's Unicode map.
std::expected<std::string, std::string> check_and_embed_font(pdf::CosDocument& document,
                                                             pdf::CosDictionary& font_resources,
                                                             std::span<const std::uint8_t> font,
                                                             std::string_view family);

// The searches of one embed_font call, sharing their decodes.
struct FontProgramMatch {
  std::span<const std::uint8_t> program;
  std::map<pdf::CosObjectId, bool> results;
  std::uint32_t decodes = 0;
};

inline constexpr std::uint32_t max_program_decodes = 16;

// A VNFull resource entry that equals the font about to be written.
std::optional<std::string> find_reusable_font(const pdf::CosDocument& document,
                                              const pdf::CosDictionary& font_resources,
                                              std::string_view cleaned_name,
                                              FontProgramMatch& match,
                                              std::span<const std::uint8_t> glyph_map_data,
                                              std::string_view unicode_cmap);

// A font program stream written earlier with exactly these bytes.
std::optional<pdf::CosObjectId> find_font_program(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& font_resources,
                                                  FontProgramMatch& match);

}  // namespace varnosta::fonts
