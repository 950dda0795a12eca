/*
 * Sorts a code point by its ICU general category; anything past 0x10FFFF is turned away first,
 * being no Unicode code point at all.
 */
#include "funcoes/escaneado/caracteres.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace tolvanesk::motor {

bool is_letter_or_digit(char32_t c) {
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER: return true;
    default: return false;
  }
}

}  // namespace tolvanesk::motor
