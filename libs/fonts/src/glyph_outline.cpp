/*
 * Collects glyph outlines as polygons measured in ems, and derives advances, bounds and Thai text
 * extents from them. A font draws into an OutlinePen, which scales the points and flattens curves;
 * finish_outline then closes the last contour, checks the limits and computes the bounds. The
 * public functions differ in how they find the glyph and its advance, and in whether a glyph
 * without an outline is an error or a blank. Failures carry a number: 0 for a script without a
 * face, 1 for unusable font data, 2 for an outline over the limits.
 */
#include "fonts/glyph_outline.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::fonts {

// A font of 1000 units per em gets the scale 0.001. Zero is mapped to 1.0 to avoid dividing by it.
OutlinePen::OutlinePen(double units_per_em, std::uint32_t budget)
    : scale_(units_per_em == 0 || units_per_em == 1 ? 1.0 : 1.0 / units_per_em), budget_(budget) {}

// The last point is kept in font units, unscaled, because the curve functions start from it, and
// it moves on even when the budget is spent. The budget covers the whole glyph: close() does not
// reset the count.
void OutlinePen::add(double x, double y) {
  last_x_ = x;
  last_y_ = y;
  if (added_ < budget_) {
    ++added_;
    current_.push_back({x * scale_, y * scale_});
  } else {
    over_budget_ = true;
  }
}

// Adds seven points at t = 1/8 to 7/8 and then the end point as given, so rounding in the formula
// cannot shift where the next segment starts. The start point is not added again, as it is already
// in the contour.
template <typename Point>
void OutlinePen::flatten(double x, double y, Point point) {
  for (int i = 1; i < 8; ++i) {
    const double t = i / 8.0;
    const auto [px, py] = point(t, 1 - t);
    add(px, py);
  }
  add(x, y);
}

// Closing first keeps the new contour from being joined to the one before it.
void OutlinePen::move_to(double x, double y) {
  close();
  add(x, y);
}

void OutlinePen::line_to(double x, double y) { add(x, y); }

void OutlinePen::quad_to(double cx, double cy, double x, double y) {
  // The start must be copied: add() overwrites last_x_ and last_y_ with each flattened point while
  // the formula still needs the original.
  const double sx = last_x_;
  const double sy = last_y_;
  // Start 0, control 10 and end 0 give 2 * 0.5 * 0.5 * 10 = 5 at the middle.
  flatten(x, y, [&](double t, double u) {
    return std::pair{u * u * sx + 2 * u * t * cx + t * t * x, u * u * sy + 2 * u * t * cy + t * t * y};
  });
}

void OutlinePen::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  const double sx = last_x_;
  const double sy = last_y_;
  // The four weights sum to 1; at the middle they are 1/8, 3/8, 3/8 and 1/8.
  flatten(x, y, [&](double t, double u) {
    return std::pair{u * u * u * sx + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * x,
                     u * u * u * sy + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * y};
  });
}

// Fewer than three points enclose no area, so such a contour is dropped, though its points stay
// counted in the budget. The clear() also gives the moved-from vector a known empty state, and
// makes a second call harmless.
void OutlinePen::close() {
  if (current_.size() >= 3) contours_.push_back(std::move(current_));
  current_.clear();
}

namespace {

// The outline the pen collected, checked against the limits.
std::expected<GlyphOutline, ScriptShapingFailure> finish_outline(OutlinePen& pen, double advance) {
  // No later move_to ends the last contour, so without this call it would be lost.
  pen.close();
  if (pen.over_budget() || pen.contours().size() > outline_contour_limit) {
    return std::unexpected(ScriptShapingFailure{2});
  }
  GlyphOutline outline;
  outline.contours = std::move(pen.contours());
  outline.advance = advance;
  // Inverted infinities let the first point set all four bounds.
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const auto& contour : outline.contours) {
    for (const OutlinePoint& p : contour) {
      // Tested before the minimum and maximum, since comparisons with NaN are false and would let
      // it slip past the bounds.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected(ScriptShapingFailure{1});
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  // Without contours the bounds would still be infinite, so a flat box as wide as the advance
  // takes their place.
  outline.bounds = outline.contours.empty() ? std::array<double, 4>{0, 0, advance, 0}
                                            : std::array<double, 4>{min_x, min_y, max_x, max_y};
  return outline;
}

}  // namespace

// The advance is in ems and stored as given. A glyph that does not draw is a failure here, unlike
// in outline_or_empty.
std::expected<GlyphOutline, ScriptShapingFailure> glyph_outline(const ParsedFont& font,
                                                                std::uint32_t glyph,
                                                                double advance) {
  OutlinePen pen(font.sfnt().units_per_em());
  if (font.draw_outline(glyph, pen) != OutlineResult::Drawn) {
    return std::unexpected(ScriptShapingFailure{1});
  }
  return finish_outline(pen, advance);
}

namespace {

// Uses the same rule as the pen's scale, so that advances and points share one unit.
double em_scale(const ParsedFont& font) {
  const std::uint16_t upem = font.sfnt().units_per_em();
  return upem == 0 || upem == 1 ? 1.0 : 1.0 / upem;
}

// The glyph's outline; a glyph without one (a space) is an empty outline.
std::expected<GlyphOutline, ScriptShapingFailure> outline_or_empty(const ParsedFont& font, std::uint32_t glyph,
                                                                   double advance) {
  OutlinePen pen(font.sfnt().units_per_em());
  // Any result but Drawn becomes a blank glyph with its advance; a drawn one can still fail in
  // finish_outline.
  if (font.draw_outline(glyph, pen) != OutlineResult::Drawn) {
    GlyphOutline empty;
    empty.advance = advance;
    empty.bounds = {0, 0, advance, 0};
    return empty;
  }
  return finish_outline(pen, advance);
}

}  // namespace

std::expected<GlyphOutline, ScriptShapingFailure> glyph_outline_with_advance(
    const ParsedFont& font, std::uint32_t glyph) {
  const SfntFont& sfnt = font.sfnt();
  const auto maxp = sfnt.table(tag_of("maxp"));
  // The glyph count ends at byte 6 of maxp, so a shorter table cannot vouch for the glyph number.
  if (!maxp || maxp->size() < 6 || glyph >= sfnt.glyph_count()) {
    return std::unexpected(ScriptShapingFailure{1});
  }
  // A missing advance counts as 0, which is allowed here; mapped_char_outline refuses it.
  const double advance = sfnt.advance(glyph).value_or(0) * em_scale(font);
  if (!std::isfinite(advance) || advance < 0 || advance > 8) {
    return std::unexpected(ScriptShapingFailure{1});
  }
  return outline_or_empty(font, glyph, advance);
}

std::expected<GlyphOutline, ScriptShapingFailure> load_bundled_face(ShapingScript script,
                                                                    std::uint32_t glyph) {
  const auto face = script_face(script);
  if (!face) return std::unexpected(ScriptShapingFailure{0});
  return glyph_outline_with_advance(face->font, glyph);
}

namespace {

// The outline of the glyph that the font's character map gives a
// character; a mapped glyph without an outline is empty when `empty_ok`.
std::expected<GlyphOutline, ScriptShapingFailure> mapped_char_outline(const ParsedFont& font, char32_t c,
                                                                      bool empty_ok) {
  const auto cmap = font.sfnt().unicode_cmap();
  if (!cmap) return std::unexpected(ScriptShapingFailure{1});
  const std::uint32_t glyph = cmap->glyph(c);
  // Glyph 0 means that the font does not map the character.
  if (glyph == 0) return std::unexpected(ScriptShapingFailure{1});
  const double advance = font.sfnt().advance(glyph).value_or(0) * em_scale(font);
  if (!std::isfinite(advance) || advance <= 0 || advance > 2) {
    return std::unexpected(ScriptShapingFailure{1});
  }
  return empty_ok ? outline_or_empty(font, glyph, advance) : glyph_outline(font, glyph, advance);
}

}  // namespace

std::expected<GlyphOutline, ScriptShapingFailure> char_outline(std::span<const std::uint8_t> bytes,
                                                               char32_t c) {
  const auto font = ParsedFont::parse(bytes);
  if (!font) return std::unexpected(ScriptShapingFailure{1});
  return mapped_char_outline(*font, c, false);
}

std::expected<GlyphOutline, ScriptShapingFailure> fallback_glyph_outline(const ParsedFont& font, char32_t c) {
  return mapped_char_outline(font, c, true);
}

// Shapes the text and gathers its clusters with the lowest and highest drawn edge. Text without a
// Thai character returns before any shaping, and one glyph that fails to load voids the whole
// result.
std::optional<ThaiGlyphs> collect_thai_glyphs(std::string_view text) {
  bool thai = false;
  for (std::size_t pos = 0; pos < text.size() && !thai;) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    thai = c >= 0x0E00 && c <= 0x0E7F;
  }
  if (!thai) return std::nullopt;
  const auto runs = shape_text_runs(text);
  if (!runs) return std::nullopt;
  ThaiGlyphs result;
  for (const ShapedRun& run : *runs) {
    const auto* clusters = std::get_if<std::vector<ShapedCluster>>(&run);
    if (clusters == nullptr) continue;
    for (const ShapedCluster& cluster : *clusters) {
      for (const ShapedGlyph& g : cluster.glyphs) {
        const auto outline = load_bundled_face(cluster.script, g.glyph);
        if (!outline) return std::nullopt;
        // Blank glyphs have a placeholder box at height 0 that would distort the extent.
        if (outline->contours.empty()) continue;
        // Bounds are min x, min y, max x, max y, and the glyph's own shift is added: -0.2 to 0.7
        // with a y of 0.1 gives -0.1 to 0.8.
        const double low = outline->bounds[1] + g.y;
        const double high = outline->bounds[3] + g.y;
        // The first drawn glyph sets both edges, so the initial values do not act as bounds.
        if (!result.drawn) {
          result.descent = low;
          result.ascent = high;
          result.drawn = true;
        } else {
          result.descent = std::min(result.descent, low);
          result.ascent = std::max(result.ascent, high);
        }
      }
      result.clusters.push_back(cluster);
    }
  }
  return result;
}

std::optional<std::pair<double, double>> thai_glyph_extent(std::string_view text) {
  const std::optional<ThaiGlyphs> glyphs = collect_thai_glyphs(text);
  // Thai text whose glyphs are all blank has no extent.
  if (!glyphs || !glyphs->drawn) return std::nullopt;
  return std::pair{glyphs->descent, glyphs->ascent};
}

// Accepts names that start with "Uni" and end with "-H", and compares whole pieces between
// hyphens: "UniJIS-UTF16-H" splits into "UniJIS", "UTF16" and "H", and the second decides.
std::optional<UnicodeCmapForm> unicode_cmap_encoding(std::string_view name) {
  if (!base::is_valid_utf8(name) || name.size() < 3 || !name.starts_with("Uni") ||
      !name.ends_with("-H")) {
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('-', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(start, end - start);
    if (piece == "UCS2") return UnicodeCmapForm::UCS2;
    if (piece == "UTF16") return UnicodeCmapForm::UTF16;
    if (piece == "UTF8") return UnicodeCmapForm::UTF8;
    if (piece == "UTF32") return UnicodeCmapForm::UTF32;
    // After the last piece end is the size, so start passes it and the loop stops.
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace varnosta::fonts
