#pragma once

#include "fonts/parsed_font.hpp"
#include "fonts/script_runs.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Glyphs as closed polygons in em units, read under a point budget.
namespace varnosta::fonts {

struct OutlinePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

struct GlyphOutline {
  std::vector<std::vector<OutlinePoint>> contours;
  double advance = 0;
  // min x, min y, max x, max y; 0, 0, advance, 0 without contours.
  std::array<double, 4> bounds{};
};

inline constexpr std::uint32_t outline_point_budget = 4096;
inline constexpr std::size_t outline_contour_limit = 256;

// Collects one glyph's outline: points in font units are scaled as they are
// added, curves become 8 segments each, contours of fewer than 3 points are
// dropped, and points past the budget are dropped and remembered.
class OutlinePen {
 public:
  explicit OutlinePen(double units_per_em, std::uint32_t budget = outline_point_budget);
  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double cx, double cy, double x, double y);
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void close();

  bool over_budget() const { return over_budget_; }
  std::uint32_t points_added() const { return added_; }
  std::vector<std::vector<OutlinePoint>>& contours() { return contours_; }

 private:
  void add(double x, double y);
  // The points at t = 1/8 .. 7/8 of a curve, then its end point.
  template <typename Point>
  void flatten(double x, double y, Point point);
  std::vector<std::vector<OutlinePoint>> contours_;
  std::vector<OutlinePoint> current_;
  double scale_ = 1;
  std::uint32_t added_ = 0;
  std::uint32_t budget_ = outline_point_budget;
  bool over_budget_ = false;
  // The last point given, in font units (the start of the next curve).
  double last_x_ = 0;
  double last_y_ = 0;
};

std::expected<GlyphOutline, ScriptShapingFailure> glyph_outline(const ParsedFont& font,
                                                                std::uint32_t glyph,
                                                                double advance);
std::expected<GlyphOutline, ScriptShapingFailure> glyph_outline_with_advance(
    const ParsedFont& font, std::uint32_t glyph);
// The glyph of a script face.
std::expected<GlyphOutline, ScriptShapingFailure> load_bundled_face(ShapingScript script,
                                                                    std::uint32_t glyph);
// The glyph that a font file's character map gives a character.
std::expected<GlyphOutline, ScriptShapingFailure> char_outline(std::span<const std::uint8_t> font,
                                                               char32_t c);
// The same for the fallback fonts of rewritten text, on a parsed font: a
// mapped glyph without an outline (a space) is an empty outline with its
// advance instead of a failure.
std::expected<GlyphOutline, ScriptShapingFailure> fallback_glyph_outline(const ParsedFont& font, char32_t c);
// The Thai runs of a text shaped with the Thai face, and how far their
// glyphs reach below and above the baseline as factors of the font size.
struct ThaiGlyphs {
  // The shaped clusters of the text's Thai runs, in order; every cluster is
  // drawn with the one Thai face.
  std::vector<ShapedCluster> clusters;
  double descent = 0;  // the lowest point, negative below the baseline
  double ascent = 0;   // the highest point
  // Whether any glyph has an outline (descent and ascent are 0 otherwise).
  bool drawn = false;
};
// None when the text holds no Thai character (U+0E00 to U+0E7F) or when it
// does not shape.
std::optional<ThaiGlyphs> collect_thai_glyphs(std::string_view text);

// The lowest and highest extent (em units from the baseline) of the Thai
// glyphs a text shapes into.
std::optional<std::pair<double, double>> thai_glyph_extent(std::string_view text);

enum class UnicodeCmapForm : std::uint8_t { UCS2 = 0, UTF16 = 1, UTF8 = 2, UTF32 = 3 };
// The Unicode form named by a predefined horizontal CMap name
// (UniGB-UCS2-H), or none.
std::optional<UnicodeCmapForm> unicode_cmap_encoding(std::string_view name);

}  // namespace varnosta::fonts
