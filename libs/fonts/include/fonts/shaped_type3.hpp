#pragma once

#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/object.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Shaped clusters drawn as the glyphs of Type 3 fonts, 240 clusters a font,
// each glyph filling the outlines of its cluster, with a ToUnicode map back
// to the cluster's text.
namespace varnosta::fonts {

// Two clusters are one when script, text, glyphs (ids and the bits of their
// offsets) and the bits of the advance are equal.
struct ClusterKey {
  std::uint8_t script = 0;
  std::string text;
  std::vector<std::array<std::uint64_t, 3>> glyphs;
  std::uint64_t advance = 0;
  friend auto operator<=>(const ClusterKey&, const ClusterKey&) = default;
};
ClusterKey cluster_key(const ShapedCluster& cluster);

inline constexpr std::uint32_t clusters_per_type3_font = 240;

// The fonts written for a text's clusters: resource name i draws cluster
// numbers 240i to 240i + 239.
struct ShapedFontSet {
  std::vector<std::string> names;
  std::map<ClusterKey, std::uint32_t> numbers;

  std::optional<std::uint32_t> number_of(const ShapedCluster& cluster) const;
};

using OutlineMap = std::map<std::pair<ShapingScript, std::uint32_t>, GlyphOutline>;

// Where a newly built object goes: the value the receiving dictionary
// stores (the object itself, or a reference to it once stored).
using PlaceObject = std::function<pdf::CosObject(pdf::CosObject)>;
pdf::CosObject place_object_inline(pdf::CosObject object);

// The descriptor of a Type 3 font whose glyphs come from a face: its
// name, family and flags, upright.
pdf::CosDictionary type3_descriptor(std::string_view font_name, std::string_view family, std::int64_t flags);

// A Type 3 font of the codes 1 to `last_char` in a 1000-unit em: the glyph
// names in `differences` (from code 1), their procedures in `procs`, their
// widths, and the text each code stands for. `name` (the font's /Name)
// is left out when empty.
pdf::CosDictionary type3_font(std::string_view name, pdf::CosObject descriptor, pdf::CosArray font_box,
                              std::int64_t last_char, pdf::CosArray widths, pdf::CosArray differences,
                              pdf::CosDictionary procs, pdf::CosObject to_unicode);

struct ShapedFontFailure {
  ScriptShapingFailure failure;
  ShapedCluster cluster;
};

// Numbers the distinct clusters, loads their outlines from the script faces
// and writes the fonts into the resource dictionary under fresh names
// (prefix and number). On failure nothing has been written.
std::expected<ShapedFontSet, ShapedFontFailure> write_shaped_glyph_fonts(
    std::span<const ShapedCluster> clusters, const pdf::CosDictionary* further_names,
    pdf::CosDictionary& font_resources, std::string_view prefix, const PlaceObject& place);

// One font for up to 240 distinct clusters, codes 1.. in order.
pdf::CosDictionary write_shaped_type3_font(std::span<const ShapedCluster> clusters,
                                           const OutlineMap& outlines, const PlaceObject& place);

struct ShapedLines {
  std::vector<std::vector<ShapedRun>> lines;
  ShapedFontSet font_set;
};

// Shapes the Thai lines of a text into inline Type 3 fonts; a line that does
// not shape, and every line when the fonts cannot be written, stays one
// plain run.
ShapedLines add_thai_type3_font(std::span<const std::string> lines,
                                pdf::CosDictionary& font_resources);

// The short decimal form of content streams: three decimals at most,
// trailing zeros and point removed, tiny values and minus zero as 0.
std::string short_decimal(double value);

}  // namespace varnosta::fonts
