#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fourteen standard fonts of PDF: their names, their widths by one-byte
// code, WinAnsiEncoding, and the nearest standard font of any font name.
namespace varnosta::fonts {

// 0 to 13 in the order Helvetica, Helvetica-Bold, Helvetica-Oblique,
// Helvetica-BoldOblique, Times-Roman, Times-Bold, Times-Italic,
// Times-BoldItalic, Courier, Courier-Bold, Courier-Oblique,
// Courier-BoldOblique, Symbol, ZapfDingbats; 14 for none.
using StandardFont = std::uint8_t;
inline constexpr StandardFont helvetica = 0;
inline constexpr StandardFont times_roman = 4;
inline constexpr StandardFont courier = 8;
inline constexpr StandardFont symbol = 12;
inline constexpr StandardFont zapf_dingbats = 13;
inline constexpr StandardFont no_standard_font = 14;

// The BaseFont name of a standard font ("Helvetica-Bold"); empty for 14 and
// above.
std::string_view standard_font_name(StandardFont font);

// The width-table entry of a font and a code, in thousandths of the text
// size; 0 where the code selects no glyph (and for fonts 14 and above).
std::uint16_t standard_width(StandardFont font, std::uint8_t code);

// The character of a WinAnsiEncoding code; 0 where the code is unassigned.
char32_t win_ansi_char(std::uint8_t code);

// The advance of a UTF-8 text in a standard font (0 to 13) at a size, in
// points: its WinAnsiEncoding bytes measured with the font's row.
double standard_text_width(StandardFont font, std::string_view text, double size);

// One byte per character: a tab is a space, a character without a code "?".
std::string encode_win_ansi(std::string_view text);

// The WinAnsiEncoding code of a character, or none.
std::optional<std::uint8_t> win_ansi_code(char32_t c);

struct StandardFontMatch {
  StandardFont font = no_standard_font;
  // The family was guessed from a generic word ("serif", "mono", "roman").
  bool approximate = false;
  friend bool operator==(const StandardFontMatch&, const StandardFontMatch&) = default;
};

// The nearest standard font of a font name, or none.
std::optional<StandardFontMatch> standard_font_for_name(std::string_view name);

// The descriptor's /Flags as an unsigned 32-bit number (0 when absent or
// not a number within that range).
std::uint32_t font_descriptor_flags(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& descriptor);

// The numbers of an array (such as /Widths), elements that are not numbers
// counting 0; empty for no value or a value that is not an array.
std::vector<double> read_number_list(const pdf::CosDocument& document,
                                     const pdf::CosObject* value);

}  // namespace varnosta::fonts
