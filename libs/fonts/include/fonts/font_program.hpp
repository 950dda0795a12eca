#pragma once

#include "fonts/pdf_font.hpp"
#include "fonts/sfnt_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The font programs embedded in a document, returned for reuse as sfnt
// fonts that a shaping engine can drive with Unicode characters: unchanged,
// or with a Unicode cmap rebuilt from what the PDF knows.
namespace varnosta::fonts {

using GlyphMap = std::map<char32_t, std::uint32_t>;
using GlyphCidMap = std::map<std::uint32_t, std::uint16_t>;

struct ThaiPresentationForm {
  std::uint32_t glyph = 0;
  char32_t private_use = 0;
  char32_t thai = 0;
};
// The 27 presentation forms of the legacy Thai glyph layout, glyphs 342..368.
const std::array<ThaiPresentationForm, 27>& thai_presentation_forms();

std::optional<pdf::ByteBuffer> read_embedded_font_program(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& font,
                                                          pdf::DecodeBudget& budget);
std::optional<pdf::ByteBuffer> load_embedded_font_program(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& font);

// The character-to-glyph map of a composite Identity-H font, and the
// glyph-to-CID map behind it.
std::optional<std::pair<GlyphMap, GlyphCidMap>> read_cid_glyph_map(
    const pdf::CosDocument& document, const pdf::CosDictionary& font,
    std::span<const std::uint8_t> program, const PdfFont& pdf_font, pdf::DecodeBudget& budget);

// The Thai part of a composite font's map (U+0E01..U+0E5B) checked against
// the legacy THSarabunPSK glyph order (U+0E01..U+0E3A at code point - 3371,
// U+0E3F..U+0E5B at code point - 3375, the presentation forms at glyphs
// 342..368), with the program's outlined forms added at U+F700 + row; none
// when the map or the program does not follow that order.
std::optional<GlyphMap> rebuild_thai_glyph_map(std::span<const std::uint8_t> program, const GlyphMap& thai);

// Writes a format 12 Unicode cmap of the map into the program (the bytes
// change in place); false when refused, the bytes then being unusable.
bool rebuild_cmap_table(pdf::ByteBuffer& program, const GlyphMap& map);

bool has_unicode_mappings(std::span<const std::uint8_t> program);
bool program_covers_glyph_map(const UnicodeCmap& cmap, const GlyphMap& map);
std::uint32_t sfnt_checksum(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::fonts
