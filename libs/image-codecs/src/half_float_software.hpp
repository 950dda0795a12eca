#pragma once

#include <cstdint>

// The software half-float conversions and the F16C ones, apart, so that
// tests can hold them side by side.
namespace varnosta::image::detail {

float f16_to_f32_software(std::uint16_t half);
std::uint16_t f32_to_f16_software(float value);
bool have_f16c();
float f16_to_f32_f16c(std::uint16_t half);
std::uint16_t f32_to_f16_f16c(float value);

}  // namespace varnosta::image::detail
