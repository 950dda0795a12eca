#pragma once

#include "fonts/shaped_type3.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The writing services that every text-drawing part shares: shaped runs as
// codes of the shaped Type 3 fonts, literal strings, the checks of what the
// standard fonts can draw, the VNUndrawn marker, and inline streams made
// indirect.
namespace varnosta::fonts {

// The font selected in the text object being written.
struct TextFontState {
  bool shaped = false;
  std::uint32_t index = 0;
  friend bool operator==(const TextFontState&, const TextFontState&) = default;
};

// Appends the clusters of one shaped run, each at its own text matrix;
// returns the pen x after the run.
double write_text_line(const ShapedFontSet& fonts, std::string& out,
                       std::span<const ShapedCluster> clusters, TextFontState& current, double x,
                       double baseline, double size, double char_spacing, double word_spacing);

// "(" the bytes with LF, CR, "(", ")" and "\" escaped ")".
std::string pdf_literal_string(std::string_view bytes);

// The first character WinAnsiEncoding cannot encode; tab, LF and CR allowed.
std::optional<char32_t> first_non_win_ansi_char(std::string_view text);
// The same with only tab allowed.
std::optional<char32_t> first_non_win_ansi_char_in_line(std::string_view text);
// Whether the text needs shaping or bidirectional layout.
bool has_complex_script_chars(std::string_view text);
// The character as messages quote it: NUL, tab, line feed, carriage
// return, quotes and backslash as C escapes; a character that is not
// printable (Cc, Cf, Cs, Co, Cn, Zl, Zp), or a grapheme extender above
// U+02FF, as \u{hex}; any other as itself. `escape_other_spaces` escapes
// the space separators other than U+0020 too.
std::string escaped_message_char(char32_t c, bool escape_other_spaces = false);
// "the standard fonts can't draw "x" (U+XXXX) in PLACE; only Western
// European characters can be written there for now"
std::string format_escaped_char_message(std::string_view place, char32_t c);

// The character a dictionary's VNUndrawn entry records, or none.
std::optional<char32_t> read_undrawn_marker(const pdf::CosDictionary& dictionary);
// Sets VNUndrawn to the character, or removes it for none.
void write_undrawn_marker(pdf::CosDictionary& dictionary, std::optional<char32_t> c);

// Streams held directly in a dictionary (up to 8 levels below it) become
// indirect objects, inner streams first.
void make_dict_streams_indirect(pdf::CosDocument& document, pdf::CosDictionary& dictionary,
                                unsigned depth);
void make_streams_indirect(pdf::CosDocument& document, pdf::CosObject& object, unsigned depth);

}  // namespace varnosta::fonts
