#pragma once

#include <string_view>

namespace base {

// The letters a Latin typographic ligature (U+FB00 to U+FB06) stands for, as
// its compatibility decomposition gives them; empty for other characters.
inline std::string_view latin_ligature_letters(char32_t c) {
  switch (c) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: return "st";
    case 0xFB06: return "st";
    default: return {};
  }
}

}  // namespace base
