#include "tovrin-interpret/color.hpp"

namespace tovrin::interpret {

std::size_t InterpColorSpace::component_count() const {
  switch (family) {
    case ColorFamily::DeviceGray: return 1;
    case ColorFamily::DeviceRGB: return 3;
    case ColorFamily::DeviceCMYK: return 4;
    case ColorFamily::Pattern: return base ? base->component_count() : 0;
  }
  return 0;
}

ColorComponents InterpColorSpace::initial_color() const {
  ColorComponents c;
  switch (family) {
    case ColorFamily::DeviceGray: c.push_back(0); break;
    case ColorFamily::DeviceRGB:
      for (int k = 0; k < 3; ++k) c.push_back(0);
      break;
    case ColorFamily::DeviceCMYK:
      for (int k = 0; k < 3; ++k) c.push_back(0);
      c.push_back(1);
      break;
    case ColorFamily::Pattern: break;
  }
  return c;
}

std::string_view color_family_name(ColorFamily family) {
  switch (family) {
    case ColorFamily::DeviceGray: return "DeviceGray";
    case ColorFamily::DeviceRGB: return "DeviceRGB";
    case ColorFamily::DeviceCMYK: return "DeviceCMYK";
    case ColorFamily::Pattern: return "Pattern";
  }
  return "";
}

namespace {
ColorSpaceHandle make(ColorFamily family, ColorSpaceHandle base = nullptr) {
  auto space = std::make_shared<InterpColorSpace>();
  space->family = family;
  space->base = std::move(base);
  return space;
}
}  // namespace

ColorSpaceHandle new_device_gray() { return make(ColorFamily::DeviceGray); }
ColorSpaceHandle new_device_rgb() { return make(ColorFamily::DeviceRGB); }
ColorSpaceHandle new_device_cmyk() { return make(ColorFamily::DeviceCMYK); }
ColorSpaceHandle new_pattern_space_over_gray() { return make(ColorFamily::Pattern, new_device_gray()); }

std::optional<InterpColorSpace> color_space_from_name(std::string_view name) {
  if (name == "G" || name == "DeviceGray") return *new_device_gray();
  if (name == "RGB" || name == "DeviceRGB") return *new_device_rgb();
  if (name == "CMYK" || name == "DeviceCMYK" || name == "CalCMYK") return *new_device_cmyk();
  if (name == "Pattern") return InterpColorSpace{ColorFamily::Pattern, new_device_rgb()};
  return std::nullopt;
}

ColorSpaceHandle new_color_space_from_name(std::string_view name) {
  auto space = color_space_from_name(name);
  if (!space) return nullptr;
  return std::make_shared<const InterpColorSpace>(std::move(*space));
}

}  // namespace tovrin::interpret
