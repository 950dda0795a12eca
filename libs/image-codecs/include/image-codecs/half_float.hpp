#pragma once

#include <cstdint>

namespace varnosta::image {

// IEEE half-precision conversions: the processor's F16C instructions when it
// has them, else an exact software conversion with the same results (round
// to nearest even when narrowing; infinities kept; NaN kept and made quiet;
// values too large become infinity).
float f16_to_f32(std::uint16_t half);
std::uint16_t f32_to_f16(float value);

}  // namespace varnosta::image
