#pragma once

// Character tests of the scanned-page and font operations.
namespace tolvanesk::motor {

// A Unicode letter (Lu, Ll, Lt, Lm, Lo) or decimal digit (Nd).
bool is_letter_or_digit(char32_t c);

}  // namespace tolvanesk::motor
