#pragma once

#include "funcoes/fonte_do_documento/truetype.hpp"

#include <base/siphash.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// The fallback (apoio) TrueType font: its check, its Unicode map, and the
// metrics and outlines of its characters for the document font builder.
namespace tolvanesk::motor {

// Hash of glyph ids and characters, which come from the file.
struct SipU32Hash {
  base::SipKey key = base::random_sip_key();
  std::size_t operator()(std::uint32_t v) const;
};

template <typename V>
using U32Map = std::unordered_map<std::uint32_t, V, SipU32Hash>;

struct GlyphPoint {
  double x = 0;
  double y = 0;
  bool on_curve = true;
  bool contour_end = false;
  friend bool operator==(const GlyphPoint&, const GlyphPoint&) = default;
};

struct PathElement {
  enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, Close };
  Kind kind = Kind::Close;
  double x = 0, y = 0;    // the end point (MoveTo, LineTo, QuadTo)
  double cx = 0, cy = 0;  // QuadTo's control point
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct GlyphMetrics {
  double advance = 0;
  double ink_left = 0;
  double ink_right = 0;
  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

// The parsed font. It borrows the file's bytes, which must outlive it. The
// caches fill on lookup; one thread uses a font at a time.
struct FallbackFont {
  std::vector<std::uint64_t> glyph_offsets;
  std::vector<double> advances;
  std::span<const std::uint8_t> glyf;
  U32Map<std::uint32_t> cmap;
  double scale = 0;
  double ascender = 0;
  double descender = 0;
  mutable U32Map<std::optional<std::vector<GlyphPoint>>> points_cache;
  mutable U32Map<std::optional<GlyphMetrics>> metrics_cache;
  mutable U32Map<std::optional<std::vector<GlyphContour>>> outline_cache;
};

struct CheckedFallbackFont {
  double ascent = 0;
  double descent = 0;
  FallbackFont font;
  std::string key;
  double x_height = 0;
  double cap_height = 0;
};

std::expected<CheckedFallbackFont, std::string> check_fallback_font(std::span<const std::uint8_t> bytes,
                                                                    std::string key, std::optional<double> ascent,
                                                                    std::optional<double> descent, double x_height,
                                                                    double cap_height);
std::expected<U32Map<std::uint32_t>, std::string> read_fallback_cmap(std::span<const std::uint8_t> cmap);

// The n + 1 glyph data offsets of a loca table, or nothing when an entry
// lies outside it.
std::optional<std::vector<std::uint64_t>> read_loca_offsets(std::span<const std::uint8_t> loca, bool long_form,
                                                            std::uint64_t glyphs);

std::optional<std::vector<GlyphPoint>> read_simple_glyph(std::span<const std::uint8_t> glyph, std::size_t contours);
std::vector<GlyphPoint> transform_points(std::vector<GlyphPoint> points, double a, double b, double c, double d,
                                         double e, double f);
std::optional<std::vector<GlyphPoint>> fallback_glyph_points(const FallbackFont& font, std::uint32_t glyph,
                                                             unsigned depth, std::vector<std::uint32_t>& reading);
std::vector<PathElement> glyph_path(const FallbackFont& font, std::uint32_t glyph);
std::optional<GlyphMetrics> fallback_glyph_metrics(const FallbackFont& font, char32_t ch);
std::optional<std::vector<GlyphContour>> fallback_glyph_outline(const FallbackFont& font, char32_t ch);

std::optional<double> optional_finite_number(const nlohmann::json& value, std::string_view key);

}  // namespace tolvanesk::motor
