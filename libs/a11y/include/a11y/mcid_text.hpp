#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The text a page shows under each marked-content identifier, words
// separated by single spaces: a small text interpreter that follows the
// text and graphics state far enough to place glyphs, maps codes to Unicode
// through the page's fonts and decides from the glyph positions where words
// end. It draws nothing, does not enter form XObjects and changes nothing.
namespace varnosta::a11y {

// MCID -> text. Ordered, so that identifiers taken from a file cannot make
// the map slow.
using McidTextMap = std::map<std::int64_t, std::string>;

// Saved graphics states beyond this depth are only counted.
inline constexpr std::size_t mcid_text_state_limit = 256;
// An MCID's text stops growing once it holds more bytes than this.
inline constexpr std::size_t mcid_text_byte_limit = 1023;

// `page` is a page dictionary as the page list gives it (inherited
// Resources filled in). Never fails: what cannot be read adds no text.
McidTextMap collect_mcid_text(const pdf::CosDocument& document, const pdf::CosDictionary& page);

}  // namespace varnosta::a11y
