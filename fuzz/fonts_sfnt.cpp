// Fuzzes the sfnt reader with what reads font files: the embedding checks,
// names, coverage, the legacy Thai glyph order, glyph outlines of the first
// glyphs and Thai shaping; and the names and strings of a CFF program, the
// input bare or the sfnt's CFF table.
#include "fonts/font_embedding.hpp"
#include "fonts/font_inspection.hpp"
#include "fonts/font_program.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/parsed_font.hpp"
#include "fonts/thai_shaping.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace varnosta::fonts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)check_font_for_embedding(bytes);
  (void)font_family_name(bytes);
  (void)font_covers_text(bytes, "Aa \xE0\xB8\x81");
  (void)has_unicode_mappings(bytes);
  (void)cff_program_strings(bytes);
  (void)rebuild_thai_glyph_map(bytes, {{0x0E01, 214}, {0x0E2D, 258}, {0x0E5B, 300}});
  const auto font = ParsedFont::parse(bytes);
  if (!font) return 0;
  (void)font->sfnt().loca();
  if (const auto cff = font->sfnt().table(tag_of("CFF "))) (void)cff_program_strings(*cff);
  (void)font->sfnt().layout_features(tag_of("GPOS"), tag_of("thai"), tag_of("dflt"));
  for (std::uint32_t glyph = 0; glyph < 8; ++glyph) (void)glyph_outline_with_advance(*font, glyph);
  (void)char_outline(bytes, U'A');
  (void)shape_thai_text(bytes, "\xE0\xB8\x81\xE0\xB9\x88 A", false);
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  (void)rebuild_cmap_table(copy, {{U'A', 1}, {U'B', 2}});
  return 0;
}
