#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <string>
#include <string_view>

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

// What an edit of a text box's style changes in the text: its size, its
// colour, or neither (a change of the border colour).
struct RichTextChange {
  bool size = false;
  bool colour = false;
};
// A style change written into the text box's rich text without rebuilding
// it from Contents: every font-size (and the size of a font shorthand) or
// every color that DS and the style attributes of RC declare takes the
// style's, so RC keeps its paragraphs and spans, their bold and italic.
// DS is written anew when it holds no value to change. Without RC both are
// written from Contents (set_rich_text). False when RC is there but can't
// be changed soundly (a stream, markup it can't follow, a font shorthand
// without a size it can read): RC then stays as it was.
bool restyle_rich_text(pdf::CosDictionary& dict, const TextStyle& style, RichTextChange change);
inline constexpr std::string_view kept_rich_text_notice =
    "kept a text box's rich text as it was: its markup could not be changed soundly, so readers that "
    "draw the box from it show the earlier size or colour";

}  // namespace varnosta::annot
