#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The text with every ECMAScript escape read as a string literal reads it,
// wherever it stands (in a literal, a template or a name, which may also
// hold \u escapes): \uXXXX (a surrogate pair as one character, a lone
// surrogate as U+FFFD), \u{...} up to U+10FFFF, \xXX, the single-character
// escapes (\n, \t, \' ...), the legacy octal escapes (\0 to \377) and line
// continuations (a backslash before a line end stands for nothing). An
// escape that does not end properly ("\x4", "\u{110000}") stays as written.
// The result is UTF-8 where the text was.
std::string decode_script_escapes(std::string_view text);

// One such escape, whose backslash is at `at`: appends what it stands for
// to `out` and answers the position after it, or none (appending nothing)
// when it does not end properly.
std::optional<std::size_t> read_script_escape(std::string_view text, std::size_t at,
                                              std::string& out);

}  // namespace base
