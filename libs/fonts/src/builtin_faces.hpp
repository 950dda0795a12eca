#pragma once

#include <cstdint>
#include <span>

namespace varnosta::fonts {

// The font files of Inter Regular and Inter SemiBold.
std::span<const std::uint8_t> inter_regular_data();
std::span<const std::uint8_t> inter_semibold_data();

}  // namespace varnosta::fonts
