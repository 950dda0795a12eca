#pragma once

// Removed words in a field's rich value (RV, XHTML): the words are read
// from its text as a viewer shows it, markup between their letters
// included, and cut from the text nodes, the markup kept as it stands.
#include "redact/word_matcher.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnosta::redact {

// The text a rich text shows: its text nodes and CDATA sections joined,
// character references decoded, tags, comments and processing
// instructions left out (p, br, li and div stand for a space).
std::string rich_text_content(std::string_view xhtml);

// The rich text with the removed words cut from its text nodes; none when
// it holds none. Where words stand outside the text (an attribute, a
// comment) while the text left shows none, the result is that text,
// escaped, as one paragraph; an empty text when nothing is left. A word
// inside a longer word of the text stays, as values keep it.
std::optional<std::string> cut_rich_text(RedactedWordMatcher& matcher, std::string_view xhtml);

}  // namespace varnosta::redact
