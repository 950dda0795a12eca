#pragma once

#include "base/text_replace.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// Small text helpers of the dispatcher.
namespace tolvanesk::motor {

// The number of Unicode scalar values (ill-formed bytes count one each).
std::size_t count_chars(std::string_view text);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Whether the text is empty after trimming.
bool is_blank(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right.
using base::replace_all;

}  // namespace tolvanesk::motor
