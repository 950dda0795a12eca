#pragma once

// Removed words in the fonts' ToUnicode maps: a map can give a glyph the
// text of a whole word (a logo, a ligature, a hostile font), and the map
// stays with the font after the glyph leaves the page. Entries of glyphs no
// remaining content shows leave the map; what cannot leave is counted.
#include "pdf/document.hpp"
#include "redact/redaction_error.hpp"
#include "redact/word_matcher.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::redact {

// The texts a ToUnicode map gives its codes, as UTF-8, one per single
// entry, range or array element, in the order written; only those of more
// than one character, the ones that can spell a word.
std::vector<std::string> font_map_word_texts(std::string_view cmap);

// Whether a ToUnicode stream gives some code a text holding a removed word;
// one that cannot be read does, as does one with more codes of several
// characters than are read one by one (over a million, or a range of more
// than 65,536 codes).
bool font_map_holds_words(const pdf::CosDocument& document, const pdf::CosObject& value,
                          RedactedWordMatcher& matcher);

struct FontMapCut {
  std::uint64_t entries_dropped = 0;
  std::uint64_t maps_changed = 0;
  friend bool operator==(const FontMapCut&, const FontMapCut&) = default;
};

// Drops, from the ToUnicode maps of the document's fonts, the codes whose
// text holds a removed word and that no remaining content shows in any font
// that uses the map (pages, their annotations' appearances, forms): their
// single entries go, and the ranges that give them a text are split around
// them. Codes are told apart in each font's code space (its encoding CMap
// for a composite font); a map used by a font whose CMap cannot be read is
// left for the count. Nothing changes when the removed texts are not all
// known.
std::expected<FontMapCut, RedactionError> drop_unshown_font_map_words(pdf::CosDocument& document,
                                                                      std::span<const std::string> removed,
                                                                      bool complete);

}  // namespace varnosta::redact
