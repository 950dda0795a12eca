#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

// Subsets of TrueType font programs for embedding: the glyph outlines of
// chosen glyphs kept (with the glyphs their composites are built from),
// every other glyph left empty so that glyph ids stay as they are, advance
// widths replaced where asked, and the tables a PDF reader does not use
// (layout, kerning, bitmaps, signatures) left out.
namespace varnosta::fonts {

// `advances`: glyph id -> advance in font units.
std::expected<std::vector<std::uint8_t>, std::string> subset_truetype(
    std::span<const std::uint8_t> font, const std::set<std::uint32_t>& keep,
    const std::map<std::uint32_t, std::uint16_t>& advances);

}  // namespace varnosta::fonts
