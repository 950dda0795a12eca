#pragma once

#include "fonts/sfnt_font.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Glyph names read as Unicode text, and the lookups that take a simple
// TrueType font's one-byte codes through its cmap subtables and glyph names
// to Unicode.
namespace varnosta::fonts {

// The text of a glyph name: Latin glyph names, uniXXXX... and uXXXX[XX]
// components joined by "_", anything after a full stop ignored.
std::optional<std::string> glyph_name_text(std::string_view name);
// The single character of glyph_name_text, or none.
std::optional<char32_t> glyph_name_char(std::string_view name);

// The value of a Latin glyph name (the 231 names of the Latin character
// set and nbspace and sfthyphen), or none.
std::optional<char32_t> latin_glyph_value(std::string_view name);
// The standard Macintosh glyph name of an index below 258.
std::string_view mac_glyph_name(std::uint32_t index);
// Mac OS Roman by code, 0 where unassigned (0xCA gives U+0020).
char32_t mac_roman_char(std::uint8_t code);
// StandardEncoding by code, 0 where unassigned.
char32_t standard_encoding_char(std::uint8_t code);

// The glyph of a one-byte code in a simple TrueType font: the (3,0) and
// (3,1) subtables at code, 0xF000, 0xF100 and 0xF200 + code when symbolic,
// otherwise the (0,0) and (1,0) subtables at the code.
std::optional<std::uint32_t> simple_truetype_glyph(const SfntFont& font, std::uint32_t code,
                                                   bool symbolic);

// The post table as the Unicode readers use it.
struct PostNames {
  // 0x00010000 or 0x00020000 (others name no glyph).
  std::uint32_t version = 0;
  // Version 2.0: the glyph name index of each glyph.
  std::vector<std::uint16_t> name_index;
  // Version 2.0: the font's own names, in order.
  std::vector<std::string> names;
};

std::optional<std::pair<std::uint32_t, std::string>> post_name_unicode(const SfntFont& font,
                                                                       const PostNames& post,
                                                                       std::uint32_t code);
std::optional<std::pair<std::uint32_t, std::string>> mac_order_unicode(const SfntFont& font,
                                                                       std::uint32_t code);

// Digit values two at a time into bytes; a last single digit is the high
// half of a last byte.
std::string pack_hex_digits(std::span<const std::uint8_t> digits);
// Bytes two at a time into 16-bit units, at most `max_units`.
std::vector<std::uint16_t> pack_be_u16(std::string_view bytes, std::size_t max_units);

}  // namespace varnosta::fonts
