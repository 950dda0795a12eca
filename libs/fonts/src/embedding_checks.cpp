/*
 * Decides whether a font file may be embedded whole in a PDF, reads its naming strings and tests
 * which characters of a text it can show. The embedding check returns no value for success and a
 * user-facing message for the first test that fails, so cheap structural tests come before the
 * walks over the character map. Reading the family name runs that check first, so a name is only
 * given for a font that passed it. The two text tests do not run it; they need just a font that
 * parses.
 */
#include "base/utf8.hpp"
#include "cff_open.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_inspection.hpp"
#include "fonts/sfnt_font.hpp"

namespace varnosta::fonts {
namespace {

// 16 * 1024 * 1024 bytes; a file of exactly this size still passes.
constexpr std::size_t max_font_bytes = 16777216;
// Reaching this count is already a refusal, so at most 65534 mappings pass.
constexpr std::uint32_t max_mappings = 65535;

// Takes the first English record with this id, or else the first record with it in any language.
// The choice is final: if the chosen text is unreadable, empty or over 128 bytes, no other record
// is tried.
std::optional<std::string> name_text(const SfntFont& font, std::uint16_t id) {
  const std::vector<NameRecord> records = font.name_records();
  const NameRecord* chosen = nullptr;
  for (const NameRecord& r : records) {
    if (r.name_id != id) continue;
    if (r.english()) {
      chosen = &r;
      break;
    }
    if (chosen == nullptr) chosen = &r;
  }
  if (chosen == nullptr) return std::nullopt;
  auto text = chosen->text();
  if (!text || text->empty() || text->size() > 128) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> check_font_for_embedding(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > max_font_bytes) return "the selected font exceeds 16 MiB";
  const auto font = SfntFont::parse(bytes);
  if (!font) return "select a standalone TrueType/OpenType font (not a font collection)";
  // Sixteen bytes is the length of the fvar header; a shorter table does not count as a variable
  // font.
  if (const auto fvar = font->table(tag_of("fvar")); fvar && fvar->size() >= 16) {
    return "select a static instance of this variable font before embedding";
  }
  bool outlines = font->has_table(tag_of("glyf"));
  if (!outlines) {
    const auto cff = font->table(tag_of("CFF "));
    outlines = cff && cff_table_opens(*cff);
  }
  const auto head = font->table(tag_of("head"));
  const auto hhea = font->table(tag_of("hhea"));
  if (!outlines || !head || head->size() < 54 || !hhea || hhea->size() < 36 ||
      !font->has_table(tag_of("hmtx"))) {
    return "the selected font has no usable TrueType/CFF outlines and metrics";
  }
  // Any one of the three fsType bits refuses the font: 0x0002 restricted, 0x0004 preview and
  // print, 0x0200 bitmaps only. A value of 0x0008 (editable) has none of them and passes.
  if (const auto os2 = font->table(tag_of("OS/2")); os2 && os2->size() >= 78) {
    const std::uint16_t fs_type = read_u16(*os2, 8).value_or(0);
    if ((fs_type & (0x0002 | 0x0004 | 0x0200)) != 0) {
      return "this font's embedding permissions prohibit editable outline embedding";
    }
  }
  const auto cmap = font->unicode_cmap();
  if (font->units_per_em() == 0 || !cmap) {
    return "the selected font has no Unicode mapping or valid units per em";
  }
  std::uint32_t count = 0;
  // Returning false ends the walk, so a huge map is counted no further than the limit.
  cmap->for_each([&count](char32_t, std::uint32_t) { return ++count < max_mappings; });
  if (count == 0) return "the selected font has no Unicode mapping or valid units per em";
  if (count >= max_mappings) return "the selected font has too many Unicode mappings for one PDF font";
  const std::uint32_t glyphs = font->glyph_count();
  bool outside = false;
  // The walk has to stop at the first glyph out of range, because the next call would overwrite
  // the flag.
  cmap->for_each([&](char32_t, std::uint32_t glyph) {
    outside = glyph >= glyphs;
    return !outside;
  });
  if (outside) return "the selected font maps Unicode to a glyph outside its program";
  return std::nullopt;
}

std::expected<std::pair<std::string, std::string>, std::string> font_family_name(
    std::span<const std::uint8_t> bytes) {
  if (auto message = check_font_for_embedding(bytes)) return std::unexpected(*message);
  const auto font = SfntFont::parse(bytes);
  if (!font) return std::unexpected(font.error());
  const auto family = name_text(*font, 1);
  if (!family) return std::unexpected(std::string("the font has no family name"));
  auto postscript = name_text(*font, 6);
  // Without a usable PostScript name the family name serves with its spaces removed: "Noto Sans"
  // gives "NotoSans".
  if (!postscript) {
    postscript = *family;
    std::erase(*postscript, ' ');
  }
  return std::pair{*family, *postscript};
}

// True when each character except line breaks maps to a glyph other than 0. Empty text is covered
// by any font that parses. The decoder moves pos forward itself, which is why the loop has no
// increment.
bool font_covers_text(std::span<const std::uint8_t> bytes, std::string_view text) {
  const auto font = SfntFont::parse(bytes);
  if (!font) return false;
  const auto cmap = font->unicode_cmap();
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == U'\n' || c == U'\r') continue;
    if (!cmap || cmap->glyph(c) == 0) return false;
  }
  return true;
}

bool font_draws_text(std::span<const std::uint8_t> bytes, std::string_view text) {
  const auto font = SfntFont::parse(bytes);
  if (!font) return false;
  const auto cmap = font->unicode_cmap();
  // A glyf program's glyph without contours draws nothing: the outlines a
  // subset dropped. Blank and invisible characters need none.
  const std::vector<std::uint32_t> loca = font->has_table(tag_of("glyf")) ? font->loca() : std::vector<std::uint32_t>{};
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == U'\n' || c == U'\r') continue;
    const std::uint32_t glyph = cmap ? cmap->glyph(c) : 0;
    if (glyph == 0) return false;
    // Blankness excuses only a missing outline: such a character has already needed a nonzero
    // glyph above. For a font without a glyf table loca stays empty, and the outline test is
    // skipped for all characters.
    const bool blank = base::is_white_space(c) || c == 0x00AD || (c >= 0x200B && c <= 0x200F) ||
                       (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F);
    if (!blank && !loca.empty() && !glyph_has_outline(loca, glyph)) return false;
  }
  return true;
}

}  // namespace varnosta::fonts
