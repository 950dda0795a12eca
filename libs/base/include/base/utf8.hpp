#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 helpers shared by every reader that turns file bytes into text.
namespace base {

inline constexpr char32_t replacement_char = U'\uFFFD';

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes one character at `pos` and advances it. An ill-formed sequence
// yields U+FFFD for its maximal subpart (the longest prefix of a valid
// sequence, at least one byte), the rule of the Unicode standard.
char32_t decode_utf8_lossy(std::string_view bytes, std::size_t& pos);

// The bytes as text with every ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a scalar value; surrogates and values above
// U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Whether the scalar value has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Whether nothing but Unicode white space is left of the text (ill-formed
// bytes count as U+FFFD, which is not white space).
bool is_blank(std::string_view bytes);

// The text without the Unicode white space at both ends (ill-formed bytes
// count as U+FFFD, which is kept).
std::string_view trim_white_space(std::string_view bytes);

// Whether both have the same length and equal bytes once A to Z are mapped
// onto a to z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// The bytes with A to Z mapped onto a to z, every other byte as it is.
std::string ascii_lower(std::string_view bytes);

}  // namespace base
