#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Where laid-out text may break a line besides its spaces: between CJK
// characters and at Thai word boundaries, under the line-start and line-end
// rules; and the Unicode line breaks of a whole text.
namespace varnosta::edit {

// U+2E80..U+2FDF, U+3000..U+30FF, U+3190..U+31FF, U+3400..U+4DBF,
// U+4E00..U+9FFF, U+F900..U+FAFF, U+FE30..U+FE4F, U+FF00..U+FFEF,
// U+20000..U+3FFFD.
bool is_wide_cjk_char(char32_t c);

// Byte offsets, ascending, of the characters before which a line may break
// (never 0 or the text's length). Also the breaks of a long word
// (word_break_opportunities).
std::vector<std::size_t> line_break_opportunities(std::string_view text);

// The Unicode line-break opportunities strictly inside the text (with the
// dictionaries of Thai, Lao, Khmer and Burmese), as byte offsets.
std::vector<std::size_t> text_break_offsets(std::string_view text);

// The words a paragraph's writer cut at its rows' ends with a hyphen
// ("exam-" ending a row, "ple," starting the next: "example," cut after
// 4 bytes), read from its text (rows parted by line feeds): each whole word
// with its cuts, in order. A hyphen that follows no letter, a word that
// holds a hyphen before the cut, or a row after that starts with no
// letter, is no cut.
using WriterHyphenation = std::map<std::string, std::vector<std::size_t>, std::less<>>;
WriterHyphenation writer_hyphenation(std::string_view paragraph_text);

}  // namespace varnosta::edit
