#pragma once

#include "fonts/standard_fonts.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Measuring and breaking the texts that comments show, in the standard
// fonts, with Thai runs measured by their shaped advances.
namespace varnosta::annot {

// The width in points of a text in a standard font (0 to 13) at a size.
double comment_text_width(std::string_view text, fonts::StandardFont font, double size);
// The widest of the text's lines (cut at line feeds); 0 for an empty text.
double widest_line_width(std::string_view text, fonts::StandardFont font, double size);
// The text broken into lines no wider than `max_width` in Helvetica: at
// spaces, and inside a word too wide for a line between characters (a Thai
// letter keeps its marks); at least one line.
std::vector<std::string> wrap_comment_text(std::string_view text, double size, double max_width);
// The same with the widths of another standard font.
std::vector<std::string> wrap_text_in_font(std::string_view text, fonts::StandardFont font,
                                           double size, double max_width);
// The ascent and descent factors (fractions of the font size) of a block
// of lines: 0.9 and 0.3, raised by the Thai glyphs of the first and last line.
std::pair<double, double> line_block_extent(const std::vector<std::string>& lines);

}  // namespace varnosta::annot
