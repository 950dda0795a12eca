// Fuzzed bytes as a text comment's DA, DS and RC strings and as a text to
// wrap: the style readers, the caption reader and the line breaker.
#include "annot/comment_text.hpp"
#include "annot/free_text_style.hpp"
#include "annot/rich_text.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size < 2) return 0;
  // The first two bytes choose the font size and the line width.
  const double font_size = 1 + data[0] % 64;
  const double width = data[1] * 2.0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "DA", pdf::CosObject::string(text));
  pdf::dict_set(dict, "DS", pdf::CosObject::string(text));
  pdf::dict_set(dict, "RC", pdf::CosObject::string(text));
  pdf::dict_set(dict, "Cap", pdf::CosObject::boolean(true));
  (void)annot::read_free_text_style(dict, static_cast<fonts::StandardFont>(data[0] % 15));
  (void)annot::read_da_stroke_colour(dict);
  (void)annot::read_da_font_name(dict);
  (void)annot::line_caption_text(dict);
  (void)annot::wrap_comment_text(text, font_size, width);
  (void)annot::wrap_text_in_font(text, static_cast<fonts::StandardFont>(data[1] % 12), font_size, width);
  return 0;
}
