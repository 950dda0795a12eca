#pragma once

#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Plain text as a new document of US Letter pages: one font at 11 points,
// greedy word wrapping, a new page at every form feed and after 47 lines.
namespace varnosta::create {

// Helvetica with WinAnsiEncoding, or (with `builtin_face`) the built-in
// Inter Regular face embedded as a Type0 font. The title goes into the
// document information. Fails with a message and no document.
std::expected<pdf::CosDocument, std::string> text_to_pdf(std::string_view title, std::string_view text,
                                                         bool builtin_face);

// What writing the text changes that the person is to be told: its NUL
// characters (U+0000) and its other control characters that are not line
// or page breaks or tabs are drawn as blank spaces.
std::vector<std::string> text_notes(std::string_view text);

// The widest a line may be, in points.
inline constexpr double text_line_max_width = 468;

// The text cut into lines no wider than 468 points by `width`; every form
// feed-separated piece is followed by a line holding only U+000C.
std::vector<std::string> wrapped_text_lines(std::string_view text,
                                            const std::function<double(std::string_view)>& width);

// The lines of one page each, the form feed lines turned into page breaks.
std::vector<std::vector<std::string>> paginate_text_lines(const std::vector<std::string>& lines);

// A text file's bytes as UTF-8: a byte-order mark picks UTF-8 or UTF-16,
// valid UTF-8 stays, anything else is windows-1254 when it looks Turkish
// and windows-1252 otherwise. A soft hyphen (U+00AD) becomes the hyphen
// that WinAnsiEncoding draws for it, so that both faces show it alike.
std::string decode_text_file(std::span<const std::uint8_t> bytes);

// The text as a message shows it: quotes, backslash and control characters
// escaped, characters that do not print (and a combining mark at the very
// start) as \u{hex}.
std::string escape_text_for_message(std::string_view text);

}  // namespace varnosta::create
