/*
 * Fits the frame of a text box around its text area and stores the result. Rect, VNBorderShape and
 * RD are written together, with RD holding the distance from the frame to the box on each side.
 * For shape 2 the text is wrapped and measured first, because the frame then depends on the size
 * of the text.
 */
#include "annot/text_box_frame.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_styles.hpp"
#include "annot/comment_text.hpp"
#include "annot/free_text_style.hpp"
#include "entry_numbers.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace varnosta::annot {
namespace {

using entry_numbers::max_number;
using entry_numbers::min_number;

// Orders the corners: {200, 300, 100, 100} becomes {100, 100, 200, 300}.
Rect normalised(const Rect& r) {
  return {min_number(r[0], r[2]), min_number(r[1], r[3]), max_number(r[0], r[2]),
          max_number(r[1], r[3])};
}

}  // namespace

double text_box_inner_width(const pdf::CosDictionary& dict, const Rect& box) {
  const Rect b = normalised(box);
  const int rotation = read_text_rotation(dict);
  // After a quarter turn the lines run along the height of the box.
  return rotation == 90 || rotation == 270 ? b[3] - b[1] : b[2] - b[0];
}

std::pair<double, double> text_block_size(const pdf::CosDictionary& dict, double width) {
  std::string text;
  if (const pdf::CosObject* contents = dict.get("Contents")) {
    if (const pdf::CosString* s = contents->as_string()) text = pdf::decode_text_string(s->bytes);
  }
  const double size = read_da_text_style(dict).size;
  const std::vector<std::string> lines = wrap_comment_text(text, size, std::max(width, 1.0));
  double widest = 0;
  for (const std::string& line : lines) {
    widest = std::max(widest, comment_text_width(line, fonts::helvetica, size));
  }
  const auto [ascent, descent] = line_block_extent(lines);
  const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  // With an ascent of 0.9 and a descent of 0.3 the first term is zero, so three lines at size 10
  // are 36 high. Empty text still counts as one line.
  return {widest, (ascent - 0.9 + descent - 0.3) * size + n * size * 1.2};
}

void set_text_box_frame(pdf::CosDictionary& dict, const Rect& box, std::uint8_t shape,
                        double border_width) {
  if (shape > 2) shape = 0;
  const Rect b = normalised(box);
  std::optional<std::pair<double, double>> text_size;
  if (shape == 2) {
    // Each side loses the border and 2 more units: a width of 100 with a border of 1 leaves 94.
    const double inner = text_box_inner_width(dict, b) - 2 * (std::max(border_width, 0.0) + 2);
    text_size = text_block_size(dict, inner);
  }
  const Rect frame = border_shape_box(b, shape, text_size, border_width);
  pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(frame)));
  // Both entries go, so nothing of an earlier shape remains.
  if (shape == 0) {
    pdf::dict_remove(dict, "VNBorderShape");
    pdf::dict_remove(dict, "RD");
    return;
  }
  pdf::dict_set(dict, "VNBorderShape", pdf::CosObject::name(shape == 2 ? "Circle" : "Oval"));
  const std::array<double, 4> rd = {std::max(0.0, b[0] - frame[0]), std::max(0.0, b[1] - frame[1]),
                                    std::max(0.0, frame[2] - b[2]), std::max(0.0, frame[3] - b[3])};
  pdf::dict_set(dict, "RD", pdf::CosObject::array(reals_array(rd)));
}

}  // namespace varnosta::annot
