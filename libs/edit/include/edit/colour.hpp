#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Colour spaces as colour conversion reads them: a coarse model in which
// ICC-based spaces stand for the device space of the same component count
// (calibrated ones too, whose colours are told as the renderer draws them), DeviceN is a Separation of several components and only
// exponential and calculator tint transforms are kept. Reading never fails: whatever cannot
// be read is DeviceGray. Every colour is judged by its sRGB value; a space
// whose colours cannot be told that way says so (colour_space_evaluable).
namespace tovrin::interpret {
struct InterpColorSpace;
}

namespace varnosta::edit {

enum class ColourSpaceKind : std::uint8_t { DeviceGray, DeviceRGB, DeviceCMYK, Lab, Indexed, Separation, Pattern };

// A calculator (FunctionType 4) program as read once, with its Domain and
// Range; defined where it is run.
struct CalculatorTint;

// A FunctionType 2 function: C0 + x^N × (C1 − C0); or, when `calculator`
// is set, a FunctionType 4 function of all the components.
struct TintTransform {
  std::vector<double> c0;
  std::vector<double> c1;
  double n = 1.0;
  std::shared_ptr<const CalculatorTint> calculator;
};

struct ColourSpace {
  ColourSpaceKind kind = ColourSpaceKind::DeviceGray;
  // Lab: a_min, a_max, b_min, b_max and the white point X, Y, Z.
  std::array<double, 4> range{-100, 100, -100, 100};
  std::array<double, 3> white_point{0.9505, 1.0, 1.089};
  // Indexed: the palette bytes, shared because it never changes once read.
  std::shared_ptr<const std::vector<std::uint8_t>> lookup;
  std::uint32_t highest_index = 0;
  // The Indexed base, or the Separation alternate.
  std::shared_ptr<const ColourSpace> base;
  // Separation and DeviceN.
  std::optional<TintTransform> tint;
  // A tint transform is given but is not one that is evaluated here.
  bool tint_unknown = false;
  std::uint32_t component_count = 1;
  // CalGray and CalRGB (kind DeviceGray, DeviceRGB): the space as the
  // renderer reads it, which tells their colours.
  std::shared_ptr<const tovrin::interpret::InterpColorSpace> calibrated;
};

using SharedColourSpace = std::shared_ptr<const ColourSpace>;

// Nesting at which a space reads as DeviceGray.
inline constexpr std::uint32_t colour_space_depth_limit = 5;
// The largest palette or form stream decoded for colour conversion.
inline constexpr std::uint64_t colour_decode_limit = 268435456;

// Palette streams already decoded, by object: one conversion decodes each
// once, however many forms and streams select its space.
struct PaletteCache {
  std::map<pdf::CosObjectId, std::shared_ptr<const std::vector<std::uint8_t>>> streams;
};

// The space a colour space operand or value stands for; `resources` is the
// ColorSpace dictionary in force (possibly empty); depth is 0 at the top.
ColourSpace parse_colour_space(const pdf::CosDocument& document, const pdf::CosObject& value,
                               const pdf::CosDictionary& resources, std::uint32_t depth = 0,
                               PaletteCache* palettes = nullptr);

// The sRGB triple (each in 0..1) of the components in the space; missing
// components count as 0.
std::array<double, 3> colour_to_rgb(const ColourSpace& space, std::span<const double> components);

// Whether colour_to_rgb tells the space's colours: not for a Separation or
// DeviceN whose tint transform is neither exponential nor a calculator (a
// sampled or stitching function is not evaluated here, and the ink's
// colour is then unknown), nor for an Indexed space over one. An ink with
// no function at all is read as a grey of its tint.
bool colour_space_evaluable(const ColourSpace& space);

// The work of telling one colour of the space: 1, plus the instructions of
// every calculator tint transform on the way to a device space (a
// calculator has no loops, so it runs each at most once).
std::uint64_t colour_space_work(const ColourSpace& space);
// The most work one content stream or one image may spend telling colours;
// a space that would need more is left as it is.
inline constexpr std::uint64_t colour_work_limit = std::uint64_t{1} << 28;

// Whether the value is the name CMYK or DeviceCMYK, or an array of just one
// such name.
bool is_cmyk_colour_space_name(const pdf::CosDocument& document, const pdf::CosObject& value);

// The device space a colour space operand stands for when it names one,
// directly or through a resource of `resources` (the ColorSpace dictionary
// in force); none for any other space, ICC-based ones too.
std::optional<ColourSpaceKind> device_space_named(const pdf::CosDocument& document, const pdf::CosObject& value,
                                                  const pdf::CosDictionary& resources);

// The space that colours of a device space mean under the ColorSpace
// dictionary in force: its DefaultGray, DefaultRGB or DefaultCMYK, when
// that is a space of as many components (not Pattern nor Indexed); none
// when the device space means itself.
std::optional<ColourSpace> default_colour_space(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                                ColourSpaceKind device, PaletteCache* palettes = nullptr);

// The Integers and Reals among a resolved array's resolved elements; empty
// when the value is not an array.
std::vector<double> array_numbers(const pdf::CosDocument& document, const pdf::CosObject& value);

// The stream's data through its filters, strictly and within the colour
// decode limit; none when a filter fails, the data is damaged or too large.
std::optional<pdf::ByteBuffer> decode_for_colours(const pdf::CosDocument& document, const pdf::CosStream& stream);

}  // namespace varnosta::edit
