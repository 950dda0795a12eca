#pragma once

// Removed words in a field's rich value (RV, XHTML): the words are read
// from its text as a viewer shows it, markup between their letters
// included, and cut from the text nodes, the markup kept as it stands.
#include "redact/word_matcher.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::redact {

// The text a rich text shows: its text nodes and CDATA sections joined,
// character references decoded, tags, comments and processing
// instructions left out (the block tags, p, br, li, div, headings, lists,
// table cells and the like, stand for a space).
std::string rich_text_content(std::string_view xhtml);

// The texts a rich text may show: the text as an XML reader shows it, its
// attribute values and, where it holds markup this reader does not fully
// understand (a document type, an unknown entity, a stray & or ]]>), the
// text a lenient reader makes of its references. One that declares
// entities may show any text.
struct RichTextReadings {
  std::vector<std::string> texts;
  bool understood = true;
  bool declares_entities = false;
};
RichTextReadings rich_text_readings(std::string_view xhtml);

// Whether the rich text, its markup included, holds a removed word by any
// of its readings (a rich text that declares entities always may).
bool rich_text_holds_redacted_term(RedactedWordMatcher& matcher, std::string_view xhtml);

// The rich text with the removed words cut from its text nodes and
// attribute values; none when it holds none. Where words stand outside
// them (a comment) while the text left shows none, or where the cut would
// not read back as written, the result is that text, escaped, as one
// paragraph; an empty text when nothing is left. A word inside a longer
// word stays, as values keep it. Markup this reader does not fully
// understand goes whole (an empty text) when any reading holds a word.
std::optional<std::string> cut_rich_text(RedactedWordMatcher& matcher, std::string_view xhtml);

}  // namespace varnosta::redact
