#pragma once

#include "render/extracted_page_text.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Free terms found in page text whatever their letter case, across line
// breaks, hyphenated line ends and invisible formatting characters.
namespace tolvanesk::motor {

struct GlyphRange {
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const GlyphRange&, const GlyphRange&) = default;
};

// The term folded, without ignorable characters, its words joined by single
// spaces; empty when nothing is left.
std::u32string normalise_term(std::string_view term);

// The glyph ranges where the term occurs on the page, ascending, first < end,
// not overlapping.
std::vector<GlyphRange> find_term(std::string_view term, const varnosta::render::ExtractedPageText& page);

// The wide characters of the scripts that wrap lines without spaces.
bool is_wide_char(char32_t c);

}  // namespace tolvanesk::motor
