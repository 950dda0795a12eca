#pragma once

#include "tovrin-interpret/function.hpp"

#include "tovrin-syntax/page.hpp"
#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <base/siphash.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// Colour spaces as the graphics state holds them: shared, immutable
// values read from names and arrays, with their conversions to 8-bit sRGB.
namespace tovrin::interpret {

struct RunLimits;

class InterpObjectCache;
class InterpIccProfile;
using CacheKey = base::SipHash128;

// The families, in the order of the colour-space variants.
enum class ColorFamily : std::uint8_t {
  DeviceCMYK,
  DeviceGray,
  DeviceRGB,
  Pattern,
  Indexed,
  IccBased,
  CalGray,
  CalRgb,
  Lab,
  Separation,
  DeviceN,
};

struct InterpColorSpace;
using ColorSpaceHandle = std::shared_ptr<const InterpColorSpace>;
using ColorComponents = syntax::SmallVector<float, 4>;
using IccProfileHandle = std::shared_ptr<const InterpIccProfile>;

struct IndexedParams {
  // hival + 1 colours of the base's component count, one after another,
  // each component a lookup byte / 255; colours from `entries` on are zeros.
  std::vector<float> lookup;
  std::uint64_t entries = 0;
  bool incomplete = false;
  bool lookup_missing = false;
  std::uint8_t hival = 0;
};

struct IccParams {
  IccProfileHandle profile;
};

struct CalGrayParams {
  std::array<float, 3> white{1, 1, 1};
  std::array<float, 3> black{0, 0, 0};
  float gamma = 1;
};

struct CalRgbParams {
  std::array<float, 3> white{1, 1, 1};
  std::array<float, 3> black{0, 0, 0};
  std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> gamma{1, 1, 1};
};

struct LabParams {
  std::array<float, 4> range{-100, 100, -100, 100};
  std::array<float, 3> white{1, 1, 1};
};

struct SeparationParams {
  std::optional<InterpFunction> tint;
  bool is_none = false;
  bool is_all = false;
};

struct DeviceNParams {
  std::optional<InterpFunction> tint;
  std::uint8_t components = 1;
  bool all_none = false;
};

struct InterpColorSpace {
  ColorFamily family = ColorFamily::DeviceGray;
  // Pattern and Indexed: the underlying space; Separation and DeviceN: the
  // alternate.
  ColorSpaceHandle base;
  std::variant<std::monostate, IndexedParams, IccParams, CalGrayParams, CalRgbParams, LabParams, SeparationParams,
               DeviceNParams>
      params;

  // Components of a colour in this space (a Pattern space: those of its
  // underlying space).
  std::size_t component_count() const;
  // The colour a space starts with when it is set.
  ColorComponents initial_color() const;

  const IndexedParams* indexed() const { return std::get_if<IndexedParams>(&params); }
  const IccParams* icc() const { return std::get_if<IccParams>(&params); }
  const CalGrayParams* cal_gray() const { return std::get_if<CalGrayParams>(&params); }
  const CalRgbParams* cal_rgb() const { return std::get_if<CalRgbParams>(&params); }
  const LabParams* lab() const { return std::get_if<LabParams>(&params); }
  const SeparationParams* separation() const { return std::get_if<SeparationParams>(&params); }
  const DeviceNParams* device_n() const { return std::get_if<DeviceNParams>(&params); }
  // The space with Pattern bases followed.
  const InterpColorSpace& underlying() const;
};

// A colour value as devices and conversions take it.
struct InterpColor {
  ColorSpaceHandle space;
  ColorComponents components;
  float alpha = 1;
};

enum class DeviceKind : std::uint8_t { Gray, Rgb, Cmyk, Other };

std::string_view color_family_name(ColorFamily family);
inline std::size_t color_space_component_count(const InterpColorSpace& space) { return space.component_count(); }
inline ColorComponents initial_color(const InterpColorSpace& space) { return space.initial_color(); }

ColorSpaceHandle new_device_gray();
ColorSpaceHandle new_device_rgb();
ColorSpaceHandle new_device_cmyk();
// A Pattern space over DeviceGray.
ColorSpaceHandle new_pattern_space_over_gray();
// The space of a bare name: "G"/"DeviceGray", "RGB"/"DeviceRGB",
// "CMYK"/"DeviceCMYK"/"CalCMYK", "Pattern" (over a new DeviceRGB); else
// none.
std::optional<InterpColorSpace> color_space_from_name(std::string_view name);
ColorSpaceHandle new_color_space_from_name(std::string_view name);

// Nesting deeper than this (bases, alternates, ICC Alternates) gives none.
inline constexpr std::uint32_t color_space_max_depth = 31;

// Reads a name or an array as a colour space; none when it is not one.
// The cache shares ICC profiles; it may be null (then nothing is shared).
std::optional<InterpColorSpace> read_color_space(const syntax::SyntaxObject& object, InterpObjectCache* cache,
                                                 std::uint32_t depth);
ColorSpaceHandle new_color_space_shared(const syntax::SyntaxObject& object, InterpObjectCache* cache,
                                        std::uint32_t depth);
// As new_color_space_shared at depth 0, with the lookup of an Indexed
// array tolerated when missing (the spaces of cs, CS and images).
ColorSpaceHandle new_color_space_lenient(const syntax::SyntaxObject& object, InterpObjectCache* cache);

std::optional<InterpColorSpace> read_indexed_space(const syntax::SyntaxArray& array, InterpObjectCache* cache,
                                                   std::uint32_t depth, bool tolerant);
std::optional<InterpColorSpace> read_separation(const syntax::SyntaxArray& array, InterpObjectCache* cache,
                                                std::uint32_t depth);
std::optional<InterpColorSpace> read_device_n(const syntax::SyntaxArray& array, InterpObjectCache* cache,
                                              std::uint32_t depth);
InterpColorSpace read_cal_gray(const syntax::SyntaxDict& dict);
InterpColorSpace read_cal_rgb(const syntax::SyntaxDict& dict);
InterpColorSpace read_lab(const syntax::SyntaxDict& dict);

DeviceKind device_kind_of_name(std::string_view name);
DeviceKind device_kind_of_object(const syntax::SyntaxObject& object);

// An Indexed array whose hival is missing, not a number, negative (below
// -1 after truncation), infinite or NaN.
bool indexed_hival_unusable(const syntax::SyntaxObject& object);

// The DefaultGray/RGB/CMYK spaces of one run of the content loop, each
// looked up once, when first needed.
class InterpDefaultSpaces {
 public:
  InterpDefaultSpaces(const syntax::SyntaxResources& resources, InterpObjectCache* cache)
      : resources_(&resources), cache_(cache) {}

  struct Entry {
    ColorSpaceHandle space;
    CacheKey key;
  };
  // The accepted Default space of the kind (Gray, Rgb or Cmyk), or none.
  std::optional<Entry> get(DeviceKind kind);

 private:
  struct Slot {
    bool looked = false;
    std::optional<Entry> entry;
  };
  const syntax::SyntaxResources* resources_;
  InterpObjectCache* cache_;
  std::array<Slot, 3> slots_;
};

inline std::optional<InterpDefaultSpaces::Entry> default_color_space(InterpDefaultSpaces& spaces, DeviceKind kind) {
  return spaces.get(kind);
}
// The Default space of the kind when there is one, else a new device space
// (G, g, RG, rg, K, k).
ColorSpaceHandle device_color_space_for_kind(InterpDefaultSpaces& spaces, DeviceKind kind);
// The colour space a CS or cs operand names: a device or Pattern name
// (replaced by its Default space), else the resources' ColorSpace entry
// built once per object cache; none when not found or not readable.
ColorSpaceHandle resolve_color_space_operand(std::string_view name, const syntax::SyntaxResources& resources,
                                             InterpDefaultSpaces& defaults, InterpObjectCache* cache);

// A name in the resources' ColorSpace category, through the parent chain.
std::optional<syntax::SyntaxObject> find_color_space_resource(const syntax::SyntaxResources& resources,
                                                              std::string_view name);

// ---- Conversion to 8-bit sRGB ----

using Rgba = std::array<float, 4>;
using Cmyk = std::array<float, 4>;

// truncate(min(255, max(0, v × 255 + 0.5))); NaN gives 0.
std::uint8_t to_byte(float v);

// The conversions that take components set the colour flag of `limits`
// where a tint transform fails and the alternate's initial colour stands in.

// One colour: RGBA with every value a multiple of 1/255; none on failure.
std::optional<Rgba> convert_color_components(RunLimits& limits, const InterpColorSpace& space,
                                             std::span<const float> components, float alpha);
// convert_color_components with the colour's alpha; opaque black on failure.
Rgba color_to_rgba(RunLimits& limits, const InterpColor& color);
// A run of colours (components one colour after another) into RGB triples
// from the start of `out`; as many colours as both hold.
bool convert_components_to_rgb8(RunLimits& limits, const InterpColorSpace& space,
                                std::span<const float> components, std::span<std::uint8_t> out,
                                bool from_lookup = false);
// The same for 8-bit components: DeviceGray, DeviceRGB, DeviceCMYK and
// ICCBased (and Pattern spaces over them) only; false for other families.
bool convert_bytes_to_rgb8(const InterpColorSpace& space, std::span<const std::uint8_t> components,
                           std::span<std::uint8_t> out);
// A row of samples of a space into RGB: bytes where the family converts
// bytes; else the bytes as components: indices for Indexed, L*, a*, b* by
// the default ranges for a Lab-data profile, v / 255 otherwise. `out`
// holds three bytes per pixel.
bool color_convert_row(RunLimits& limits, const InterpColorSpace& space,
                       std::span<const std::uint8_t> samples, std::span<std::uint8_t> out);
// A row of C, M, Y, K bytes through the built-in CMYK transform.
bool color_convert_row(std::span<const std::uint8_t> cmyk, std::span<std::uint8_t> rgb);
// Gray values (one byte per pixel) of a row: RGB converted, then
// 0.3 r + 0.59 g + 0.11 b rounded.
bool color_convert_row_to_gray(RunLimits& limits, const InterpColorSpace& space,
                               std::span<const std::uint8_t> samples, std::span<std::uint8_t> gray);

// The last colour color_to_cmyk inverted (its clamped sRGB bits) and the
// answer, for a caller that inverts runs of like colours to keep.
struct CmykInverseMemo {
  bool filled = false;
  std::array<std::uint32_t, 3> target{};
  Cmyk result{};
};

// The CMYK in 0..1 that the built-in profile turns into the colour's sRGB
// value; a memo given answers the colour it last held without the search
// (the answer is the same) and keeps the new one.
std::optional<Cmyk> color_to_cmyk(RunLimits& limits, const InterpColor& color,
                                  CmykInverseMemo* memo = nullptr);

}  // namespace tovrin::interpret
