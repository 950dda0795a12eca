#pragma once

#include <cstdint>
#include <string_view>

// Character classes of layout, over UTF-8 texts.
namespace varnosta::render::text {

// The next character of `s` from `at` (moved past it); U+FFFD for
// ill-formed bytes.
char32_t next_char(std::string_view s, std::size_t& at);

bool is_rtl_char(char32_t c);
bool is_mark(char32_t c);  // Bidi_Class NSM
bool is_white(char32_t c);
bool is_letter(char32_t c);
bool is_digit(char32_t c);
bool is_cluster_script(char32_t c);

bool has_rtl(std::string_view s);
bool is_blank(std::string_view s);
bool all_white(std::string_view s);  // non-empty, white space only
// Non-empty, every character a mark and none right-to-left.
bool is_plain_mark_text(std::string_view s);
bool has_printable_char(std::string_view s);
bool has_cluster_script(std::string_view s);
bool starts_white(std::string_view s);
bool ends_white(std::string_view s);

}  // namespace varnosta::render::text
