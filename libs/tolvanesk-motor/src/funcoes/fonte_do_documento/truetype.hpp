#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The TrueType writer of the document fonts: glyph outlines in a 1000-unit
// em, y up, become a complete font file with ten tables, quadratic outlines,
// one format 4 cmap and no hinting. The variation form of the operation reads
// its own fonts back, so the layout (cmap subtable at byte 20, long loca,
// one flag byte and 16-bit deltas per point, a full metric per glyph) is
// relied upon by the small readers below.
namespace tolvanesk::motor {

struct OutlinePoint {
  double x = 0;
  double y = 0;
  bool on_curve = true;
  friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

using GlyphContour = std::vector<OutlinePoint>;

struct BuiltGlyph {
  std::uint32_t code = 0;
  std::vector<GlyphContour> contours;
  double advance = 0;
  friend bool operator==(const BuiltGlyph&, const BuiltGlyph&) = default;
};

struct TrueTypeFontInfo {
  std::string family;
  double ascender = 0;
  double descender = 0;
  double x_height = 0;
  double cap_height = 0;
  bool bold = false;
  bool fixed_vertical_metrics = false;
};

struct GlyphBounds {
  bool has_points = false;
  double x_min = 0;
  double y_min = 0;
  double x_max = 0;
  double y_max = 0;
};

// Half up: the floor, plus one when the fraction is at least 0.5. A value
// that is not finite passes through.
double round_half_up(double v);

GlyphBounds glyph_bounds(std::span<const GlyphContour> contours);

std::vector<std::uint8_t> write_truetype_font(std::span<const BuiltGlyph> glyphs, const TrueTypeFontInfo& info);

// Glyph id of `code` in a format 4 subtable this writer made (segment deltas
// only); `segments` is half its segCountX2.
std::optional<std::uint16_t> built_font_glyph_id(std::span<const std::uint8_t> subtable, std::size_t segments,
                                                 std::uint32_t code);
std::optional<std::uint32_t> read_u32_be(std::span<const std::uint8_t> data, std::size_t pos);
std::optional<std::vector<std::uint16_t>> read_end_points(std::span<const std::uint8_t> glyph, std::size_t contours);

// A face as the document font builder assembles it, and its named file.
struct BuiltFont {
  std::vector<BuiltGlyph> ordem;
  std::string resumo;
  std::optional<std::string> apoio;
  std::array<double, 4> metricas{};  // ascender, descender, x-height, cap height
  std::uint64_t doDocumento = 0;
  bool negrito = false;
};

struct FontVariantMetrics {
  double ascendente = 0;
  double descendente = 0;
  double recuo = 0;
};

struct BuiltFontFile {
  std::string chave;
  std::string familia;
  std::vector<std::uint8_t> dados;
  std::vector<std::pair<std::uint32_t, double>> avancos;
  std::vector<std::pair<std::uint32_t, double>> esquerdas;
  double ascendente = 0;
  double descendente = 0;
  std::uint64_t doDocumento = 0;
  double espaco = 0;
  bool negrito = false;
};

// FNV-1a 32 of the bytes, in base 36 without leading zeros.
std::string base36_fnv(std::span<const std::uint8_t> bytes);
std::string base36_fnv(std::string_view text);
// Whole numbers below 1e21 as integers, anything else as the float's text.
std::string number_text(double v);
BuiltFontFile name_built_font(const BuiltFont& font, const std::optional<FontVariantMetrics>& variant, double espaco);
void set_ordem_glyph(std::vector<BuiltGlyph>& ordem, std::uint32_t code, std::vector<GlyphContour> contours,
                     double advance);

}  // namespace tolvanesk::motor
