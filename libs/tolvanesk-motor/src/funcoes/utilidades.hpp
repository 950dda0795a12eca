#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The motor's own white-space set and the small text and number helpers the
// text operations share.
namespace tolvanesk::motor {

// U+0009 to U+000D, U+0020, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF; not U+0085.
bool char_is_whitespace_motor(char32_t c);

// The text without leading and trailing motor white space.
std::string_view str_trim_motor(std::string_view text);

// The first character of the trimmed text; 0 when it is empty.
char32_t first_char(std::string_view text);

// The length in UTF-16 code units.
std::size_t utf16_length(std::string_view text);

// The trimmed text up to its first motor white space.
std::string_view first_word(std::string_view text);

// The text without trailing motor white space.
std::string_view trim_end_white_space(std::string_view text);

// The texts of a paragraph's lines, trimmed of motor white space, in order;
// the line whose running index (its position plus `first_index`) is 0 starts
// with U+2003 EM SPACE when `indent` is above 0: the paragraph's first-line
// indent, the advance a variant font gives that character.
std::vector<std::string> paragraph_line_texts(const std::vector<std::string_view>& texts, std::size_t first_index,
                                              double indent);

// The number of characters that are not motor white space.
std::size_t count_non_space_chars(std::string_view text);

// The words (split on Unicode white space) joined by single spaces.
std::string collapse_whitespace(std::string_view text);

// Every run of ASCII digits replaced by one "#", none after a "#".
std::string digits_to_hash_mask(std::string_view text);

// Rounded to `decimals` places, halves away from zero.
double round_half_away(double value, int decimals);

// For each integer v of [first, last): min(count - 1, floor(v / step)), a
// negative or NaN quotient counting as 0. `count` is at least 1.
std::vector<std::size_t> index_buckets(long long first, long long last, double step, std::size_t count);

}  // namespace tolvanesk::motor
