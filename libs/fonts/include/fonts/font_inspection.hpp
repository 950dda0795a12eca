#pragma once

#include "fonts/pdf_font.hpp"
#include "fonts/sfnt_font.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Small inspections of the font programs embedded in a document.
namespace varnosta::fonts {

// Walks CIDToGIDMap data (16-bit big-endian glyph ids by CID).
struct CidGlyphCursor {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;
  std::uint32_t next_cid = 0;
};

// Glyph g has outline data when loca entries g and g + 1 exist and
// entry g is below entry g + 1.
bool glyph_has_outline(std::span<const std::uint32_t> loca, std::uint64_t glyph);

// The next CID, at most 65535, whose glyph has outline data; none once the
// data is used up.
std::optional<std::uint32_t> next_cid_with_outline(CidGlyphCursor& cursor,
                                                   std::span<const std::uint32_t> loca);

// The decoded FontFile2 of the font's descriptor (16 MiB budget and cap).
std::optional<pdf::ByteBuffer> read_font_file2(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& font);

using ProbeTable = std::array<std::pair<std::uint32_t, char32_t>, 17>;

// Whether each probe code's text is exactly its character, and a range
// 255..511 has the single destination unit `unit`.
bool unicode_map_matches_probe(const UnicodeMap& map, const ProbeTable& table,
                               std::uint16_t unit);

// Whether (character, glyph) entries for U+0E01..U+0E5B follow the known
// legacy Thai glyph layout.
bool follows_thai_glyph_layout(const std::map<char32_t, std::uint32_t>& entries);

// Whether a program's Unicode map sends a Thai character to one of the
// presentation glyphs 342..368.
bool maps_thai_to_presentation_glyph(const UnicodeCmap& cmap);

// The names a CFF program carries as text: the fonts' names of its Name
// INDEX and the strings of its String INDEX (full and family names, notice,
// copyright, glyph names), which font lists and a byte search read. As many
// as read when an index after them does not; none for a CFF2 program.
std::vector<std::span<const std::uint8_t>> cff_program_strings(std::span<const std::uint8_t> cff);

// The text of a font program that does not parse.
std::string font_read_error_text(std::string_view reader_error);

// "the Thai source glyph map cannot be rebuilt safely"
std::string thai_glyph_map_error();

}  // namespace varnosta::fonts
