#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace brenvik {

// PDFDocEncoding: the code point of each byte, 0 where the byte is left
// undefined (0x00 to 0x17, 0x7F, 0x9F and 0xAD).
const std::array<std::uint16_t, 256>& pdfdoc_code_points();

// The byte whose code point is `unit`, if any.
std::optional<std::uint8_t> pdfdoc_byte_for(std::uint16_t unit);

}  // namespace brenvik
