#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <string>

// The rich text (RC) and default style (DS) of text boxes, typewriter text
// and callouts, made from Contents, Q and the text's style.
namespace varnosta::annot {

struct TextStyle {
  double size = 12;
  Colour colour{0, 0, 0};
  // 0 to 11: Helvetica, Times and Courier with their bold, italic and bold
  // italic faces; any other value is Helvetica.
  std::uint8_t font = 0;
};

// "#RRGGBB" of the colour clamped to 0..1.
std::string css_hex_colour(const Colour& colour);
// Writes DS, then RC, in place of earlier values.
void set_rich_text(pdf::CosDictionary& dict, const TextStyle& style);

}  // namespace varnosta::annot
