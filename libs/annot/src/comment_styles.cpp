/*
 * Supplies the default look of new comments and the geometry of text box borders and callout
 * lines. The default style depends on the kind and, for text markup and stamps, on the style or
 * stamp number, so these have to be set first. The geometry functions put a rectangle's corners in
 * order before using them, and share one numbering of sides: 0 left, 1 right, 2 top, 3 bottom,
 * with y growing upwards.
 */
#include "annot/comment_styles.hpp"

#include "entry_numbers.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using entry_numbers::max_number;
using entry_numbers::min_number;

constexpr Colour red{0.89, 0.13, 0.13};
constexpr Colour black{0, 0, 0};
constexpr Colour yellow{1, 0.94, 0};
constexpr Colour blue{0, 0.47, 0.84};

Colour stamp_colour(StampKind kind) {
  switch (kind) {
    case 0: case 1: case 4: case 12: case 17: case 19: case 20:
      return {0.13, 0.55, 0.13};
    case 2: case 8: case 9: case 11: case 14: case 18:
      return {0.8, 0.1, 0.1};
    case 13: case 15: case 16:
      return {0.85, 0.35, 0.05};
    // Numbers not listed above, such as 3 or 10, take this blue.
    default:
      return {0.1, 0.3, 0.7};
  }
}

Colour markup_colour(MarkupStyle style) {
  switch (style) {
    case MarkupStyle::Underline:
      return blue;
    case MarkupStyle::Strikethrough:
      return red;
    case MarkupStyle::Squiggly:
      return {0.18, 0.62, 0.36};
    default:
      // A style past the four known ones takes the highlight's yellow.
      return yellow;
  }
}

// Accepts any two opposite corners: {200, 140, 100, 100} becomes {100, 100, 200, 140}.
Rect normalised(const Rect& r) {
  return {min_number(r[0], r[2]), min_number(r[1], r[3]), max_number(r[0], r[2]),
          max_number(r[1], r[3])};
}

}  // namespace

// Overwrites the style fields whatever they held, so a caller's own colours or widths have to be
// applied afterwards.
void default_annotation_style(NewAnnotation& request) {
  Colour colour = red;
  double width = 2;
  switch (request.kind) {
    case CommentKind::Note: colour = {1, 0.82, 0}; width = 1; break;
    case CommentKind::TextMarkup: colour = markup_colour(request.markup_style); width = 1; break;
    case CommentKind::Rectangle:
    case CommentKind::Oval:
    case CommentKind::Line:
    case CommentKind::Polygon:
    // These shapes keep the red and the width of 2 set before the switch. Pencil and StandardStamp
    // change just the colour and keep that width as well.
    case CommentKind::ConnectedLines: break;
    case CommentKind::FreehandHighlight: colour = yellow; width = 14; break;
    case CommentKind::Pencil: colour = {0, 0.4, 0.87}; break;
    case CommentKind::TextBox:
    case CommentKind::Typewriter:
    case CommentKind::TypedSignature:
    case CommentKind::PictureStamp: colour = black; width = 0; break;
    case CommentKind::FillSignMark:
    case CommentKind::InkSignature: colour = black; width = 1.5; break;
    case CommentKind::StandardStamp: colour = stamp_colour(request.stamp); break;
    case CommentKind::Redact: width = 1; break;
    case CommentKind::Callout: colour = black; width = 1; break;
    case CommentKind::InsertedText:
    case CommentKind::FileAttachment: colour = blue; width = 1; break;
  }
  request.colour = colour;
  request.width = width;
  request.opacity = request.kind == CommentKind::FreehandHighlight ? 0.35 : 1.0;
  request.fill = request.kind == CommentKind::Redact ? std::optional<Colour>(black) : std::nullopt;
  request.border_colour.reset();
  request.fill_opacity.reset();
  request.text_opacity.reset();
  request.border_shape = 0;
}

// Gives the box of the border drawn around a text rectangle, centred on it. Shape 0 is the
// rectangle itself, 1 an ellipse, and other values a circle.
Rect border_shape_box(const Rect& rect, std::uint8_t shape,
                      const std::optional<std::pair<double, double>>& text_size, double border_width) {
  const Rect r = normalised(rect);
  if (shape == 0) return r;
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  const double hw = (r[2] - r[0]) / 2;
  const double hh = (r[3] - r[1]) / 2;
  // The margin is the border width plus 1; a negative width counts as 0.
  const double m = std::max(border_width, 0.0) + 1;
  double rx = 0;
  double ry = 0;
  if (shape == 1) {
    // An ellipse with half axes √2 times those of the rectangle passes through its corners. For
    // 100 by 40 and a border of 1, rx is 50 · 1.414 + 2 = 72.7 and ry is 30.3.
    rx = hw * std::sqrt(2.0) + m;
    ry = hh * std::sqrt(2.0) + m;
  } else if (text_size) {
    // With a known text size the circle goes round the text but is no narrower than the rectangle:
    // text of 60 by 20 in that rectangle needs 31.6 + 2, so the half width of 50 wins.
    const double radius = std::hypot(text_size->first / 2, text_size->second / 2);
    rx = ry = std::max({hw, hh, m + radius});
  } else {
    rx = ry = std::hypot(hw, hh) + m;
  }
  return {cx - rx, cy - ry, cx + rx, cy + ry};
}

std::uint8_t rect_side_of_point(const Rect& rect, const Point& point) {
  const Rect r = normalised(rect);
  const auto [x, y] = point;
  if (std::isnan(x) || std::isnan(y)) return 3;
  // Points outside are judged by x first, so one both left of and above the rectangle gives 0.
  // Inside, an edge counts within 0.01, and a point near no edge gives 3.
  if (x < r[0]) return 0;
  if (x > r[2]) return 1;
  if (y > r[3]) return 2;
  if (y < r[1]) return 3;
  if (std::fabs(x - r[0]) <= 0.01) return 0;
  if (std::fabs(x - r[2]) <= 0.01) return 1;
  if (std::fabs(y - r[3]) <= 0.01) return 2;
  return 3;
}

// The knee lies 12 units out from the middle of the side: {100, 100, 200, 140} with side 1 gives
// (212, 120). Unknown sides count as left.
Point callout_knee(const Rect& rect, std::uint8_t side) {
  const Rect r = normalised(rect);
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  switch (side) {
    case 1: return {r[2] + 12, cy};
    case 2: return {cx, r[3] + 12};
    case 3: return {cx, r[1] - 12};
    default: return {r[0] - 12, cy};
  }
}

}  // namespace varnosta::annot
