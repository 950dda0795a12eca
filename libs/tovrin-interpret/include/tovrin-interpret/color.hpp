#pragma once

#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Colour spaces as the graphics state holds them: shared, immutable
// values. This build knows the device families and the Pattern space over
// one of them.
namespace tovrin::interpret {

// The families in the order of the colour-space variants; those after
// Pattern are not read by this build yet.
enum class ColorFamily : std::uint8_t { DeviceCMYK, DeviceGray, DeviceRGB, Pattern };

struct InterpColorSpace;
using ColorSpaceHandle = std::shared_ptr<const InterpColorSpace>;
using ColorComponents = syntax::SmallVector<float, 4>;

struct InterpColorSpace {
  ColorFamily family = ColorFamily::DeviceGray;
  // A Pattern space: the space of uncoloured patterns' components.
  ColorSpaceHandle base;

  // Components of a colour in this space (a Pattern space: those of its
  // underlying space).
  std::size_t component_count() const;
  // The colour a space starts with when it is set: black for the device
  // families, no components for a Pattern space.
  ColorComponents initial_color() const;
};

// A colour value as devices and conversions take it.
struct InterpColor {
  ColorSpaceHandle space;
  ColorComponents components;
  float alpha = 1;
};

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

}  // namespace tovrin::interpret
