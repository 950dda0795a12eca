#pragma once

#include "render/extracted_page_text.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for searching extracted page text: invisible characters,
// folding for comparison, and joining spans back into text.
namespace varnosta::render {

// U+00AD, U+200B, U+200C, U+200D, U+2060 and U+FEFF.
bool is_ignorable_char(char32_t c);

// U+FE00..U+FE0F and U+E0100..U+E01EF.
bool is_variation_selector(char32_t c);

// The text prepared for matching: Latin ligatures U+FB00..U+FB06 expanded,
// Hebrew and Arabic presentation forms (U+FB1D..U+FDFF, U+FE70..U+FEFC)
// read as the letters they stand for (their compatibility decomposition);
// unless keep_case, every sigma becomes U+03C3, every form of I becomes "i",
// and every other character its full lower-case mapping. Ignorable
// characters stay. Ill-formed UTF-8 reads as U+FFFD.
std::string fold_for_search(std::string_view text, bool keep_case = false);

// Steps back from `pos` (a byte offset just after a character) to the
// previous character that matters for matching: soft hyphens count, the
// other ignorable characters are passed over. Moves `pos` to the start of
// the character returned; nothing at the start of the text.
std::optional<char32_t> char_next_back(std::string_view text, std::size_t& pos);

// The maximal runs of characters that are not Unicode white space, as views
// into the text.
std::vector<std::string_view> collect_whitespace_pieces(std::string_view text);

// The texts of spans [start, end) joined: a line feed where the line id
// changes, else a space where the span has its space-before flag.
std::string join_span_text(const ExtractedPageText& page, std::size_t start, std::size_t end);

// One step of a walk over the spans after span `current`: 0 (and `stop`
// set) when span i is not on the current span's line, 1 when it holds a
// visible character, 2 otherwise.
int span_visible_on_line(const ExtractedPageText& page, std::size_t current, bool& stop,
                         std::size_t i);

// Whether the character has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace varnosta::render
