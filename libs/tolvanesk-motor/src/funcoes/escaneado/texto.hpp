#pragma once

#include <string>
#include <string_view>

// Clean-up of the text of one recognised line.
namespace tolvanesk::motor {

// The line's text with the usual recognition spacing faults mended: a blank
// after , : ; before a letter, after a sentence's full stop, between a
// lowercase letter and capitals, after R$, US$ and € before an amount, before
// a comma or bracket that opens a number after a word; " · " around a middle
// dot, " – " for a dash between words or before a short capital word (DA,
// DE, DO, DAS, DES, DOS); runs of white space made one blank; both ends
// trimmed. Never joins or splits lines, and leaves a hyphen at the end.
std::string normalise_line_text(std::string_view text);

}  // namespace tolvanesk::motor
