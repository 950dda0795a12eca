#pragma once

#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"

#include <string_view>
#include <vector>

// Which of a paragraph's lines each character of a new text takes its look
// from, found by comparing the new text with the paragraph's own word by
// word.
namespace varnosta::edit {

// Sources that cover the new text from byte 0 to its end in order, no two
// neighbours naming the same line. Kept words keep the lines of their old
// characters; an inserted word takes the line of the text just before it;
// a changed word keeps the lines of the letters that stayed at its start
// and end. Past 64 word changes the texts are compared as one change. A
// text of 4,000,001 bytes or more (either one) gives one source with the
// paragraph's first line.
std::vector<StyleSource> word_diff_style_sources(const TextParagraph& paragraph, std::string_view new_text);

}  // namespace varnosta::edit
