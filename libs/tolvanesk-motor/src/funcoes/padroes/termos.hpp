#pragma once

#include "render/extracted_page_text.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Free terms found in page text whatever their letter case (and, unless
// asked otherwise, their accents), across line breaks, hyphenated line ends
// and invisible formatting characters.
namespace tolvanesk::motor {

struct GlyphRange {
  std::size_t first = 0;
  std::size_t end = 0;
  friend bool operator==(const GlyphRange&, const GlyphRange&) = default;
};

// The text without the accents of letters: decomposed, the combining
// diacritical marks dropped, and the few letters that carry their stroke in
// themselves (ø, ł, đ, ħ, ŧ) read as their base letter. Marks that are
// letters' vowels in other scripts stay.
std::u32string fold_accents(std::u32string_view text);

// The term folded, without ignorable characters, its words joined by single
// spaces; empty when nothing is left.
std::u32string normalise_term(std::string_view term, bool ignore_accents = false);

// The glyph ranges where the term occurs on the page, ascending, first < end,
// not overlapping. With `ignore_accents`, "Joao" finds "João" and the other
// way round; a glyph that draws only the accent of the letter before it
// belongs to the range of that letter. Letters set apart one by one, about
// evenly and less than 0.4 em apart, are also read as the word they spell,
// as the readers that lay out lines read them, and so are letters typed
// with a space glyph between where those readers read them so; glyphs a
// tenth of an em apart or more, where the page's text has no space, are
// also read as two words, as those readers read them. `glyph_height_em`
// is how many ems tall the page's glyph quads are.
std::vector<GlyphRange> find_term(std::string_view term,
                                  const varnosta::render::ExtractedPageText& page,
                                  bool ignore_accents = false, double glyph_height_em = 1.0);

// find_term for each of the terms, in their order, the page read once for
// all of them.
std::vector<std::vector<GlyphRange>> find_terms(std::span<const std::string> terms,
                                                const varnosta::render::ExtractedPageText& page,
                                                bool ignore_accents = false,
                                                double glyph_height_em = 1.0);

// The wide characters of the scripts that wrap lines without spaces.
bool is_wide_char(char32_t c);

}  // namespace tolvanesk::motor
