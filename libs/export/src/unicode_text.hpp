#pragma once

#include <cstddef>
#include <string_view>

// Character questions of the layout passes, answered by ICU.
namespace varnosta::exports::detail {

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_cjk(char32_t c);

// The text without white space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::size_t char_count(std::string_view text);
// The first or last character; 0 for an empty text.
char32_t first_char(std::string_view text);
char32_t last_char(std::string_view text);
// The byte length of the last character (0 for an empty text).
std::size_t last_char_size(std::string_view text);

}  // namespace varnosta::exports::detail
