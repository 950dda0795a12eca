#pragma once

// The word characters of the redaction patterns.
namespace varnosta::redact {

// ASCII letters and digits; above U+00A9 the Unicode letters (Alphabetic) and
// numbers (Nd, Nl, No) outside the scripts written without spaces between
// words (Thai, Lao, Myanmar, Khmer, Hangul, CJK, fullwidth forms, planes 2
// and 3). Everything else, the underscore included, is not.
bool is_word_char(char32_t c);

}  // namespace varnosta::redact
