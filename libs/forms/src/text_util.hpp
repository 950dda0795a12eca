#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode helpers of the forms code: White_Space from ICU, characters read
// from UTF-8 with ill-formed bytes as U+FFFD.
namespace varnosta::forms::detail {

bool is_unicode_space(char32_t c);
char32_t next_char(std::string_view text, std::size_t& pos);
// The characters of a UTF-8 text, as next_char reads them.
std::size_t char_count(std::string_view text);
std::string_view trim_space(std::string_view text);
bool is_blank(std::string_view text);
std::string without_space(std::string_view text);
void append_char(std::string& out, char32_t c);

}  // namespace varnosta::forms::detail
