#include "funcoes/fonte_do_documento/estilo.hpp"

#include <unicode/uchar.h>

namespace tolvanesk::motor {

double class_scale(const StyleScales& scales, char32_t ch) {
  switch (u_charType(static_cast<UChar32>(ch))) {
    case U_DECIMAL_DIGIT_NUMBER: return scales.digit;
    case U_UPPERCASE_LETTER: return scales.cap;
    case U_LOWERCASE_LETTER: return scales.x;
    default: return (scales.x + scales.cap) / 2;
  }
}

std::vector<GlyphContour> scale_outline(std::vector<GlyphContour> outline, double sx, double sy) {
  for (auto& contour : outline)
    for (auto& p : contour) {
      p.x *= sx;
      p.y *= sy;
    }
  return outline;
}

}  // namespace tolvanesk::motor
