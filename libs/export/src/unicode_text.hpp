#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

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

// Whether a paragraph of this text reads right to left: its first strong
// letter is Hebrew, Arabic or of another right-to-left script (the Unicode
// bidirectional algorithm's rule for a paragraph's direction). Left to
// right for a text without strong letters.
bool reads_right_to_left(std::string_view text);
// Whether the text holds a right-to-left letter.
bool has_right_to_left(std::string_view text);
// Whether the text holds a left-to-right letter or a digit.
bool has_left_to_right(std::string_view text);

// The text cut where it changes direction, as the bidirectional algorithm
// resolves it in a paragraph of the given direction: each stretch with
// whether it reads right to left (numbers in a right-to-left paragraph read
// left to right). A text without right-to-left letters in a left-to-right
// paragraph is one stretch.
std::vector<std::pair<std::string_view, bool>> direction_stretches(std::string_view text, bool right_to_left);

}  // namespace varnosta::exports::detail
