/*
 * Builds the table of named colours at compile time and hands out a view of it.
 */
#include "codecs/xpm/xpm_colours.hpp"

namespace varnosta::image {

namespace {

constexpr XpmNamedColour colour_table[] = {
#include "codecs/xpm/xpm_colour_names.inc"
};

}  // namespace

std::span<const XpmNamedColour> xpm_colour_table() { return colour_table; }

}  // namespace varnosta::image
