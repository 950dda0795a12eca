#pragma once

#include "pdf/object.hpp"

#include <optional>
#include <string>
#include <string_view>

// The two conversions between a comment's plain text and its rich text
// (RC): one line as an XHTML paragraph, and a line comment's caption
// recovered from Contents or, failing that, from RC.
namespace varnosta::annot {

// "<p dir="ltr">" the line (trailing CRs dropped, & < > " escaped) "</p>"
std::string rich_text_paragraph(std::string_view line);
// The caption a line comment draws (Cap true, no measurement label): white
// space collapsed, control characters dropped, at most 256 characters.
std::optional<std::string> line_caption_text(const pdf::CosDictionary& line);

// The RC markup reduced to its text (at most its first 16384 characters;
// p, br, li and div become spaces) and its character references decoded.
std::string strip_rich_text_markup(std::string_view rich_text);
std::string decode_character_references(std::string_view text);

}  // namespace varnosta::annot
