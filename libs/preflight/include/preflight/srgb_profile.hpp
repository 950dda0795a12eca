#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnosta::preflight {

inline constexpr std::size_t srgb_profile_size = 2524;

// The sRGB output profile of the PDF/A conversion, built here byte for
// byte: ICC version 2.1, display class, RGB over XYZ, the sRGB primaries
// adapted to D50 and one 1024-entry tone curve shared by the channels.
std::vector<std::uint8_t> build_srgb_profile();

// Entry i of the tone curve.
std::uint16_t srgb_curve_entry(std::uint32_t i);

}  // namespace varnosta::preflight
