/*
 * Matches annotation subtype names and builds the matrix that turns an annotation's rectangle by
 * quarter turns.
 */
#include "tovrin-interpret/annotation.hpp"

#include "tovrin-syntax/typed_access.hpp"

#include <array>
#include <cmath>

namespace tovrin::interpret {

bool is_known_annotation_subtype(std::string_view name) {
  // The stated size has to equal the number of names: a spare slot would hold an empty view,
  // making an empty name known.
  static constexpr std::array<std::string_view, 28> known = {
      "3D",       "Ink",       "Line",      "Link",      "Text",      "Caret",      "Movie",
      "Popup",    "Sound",     "Stamp",     "Circle",    "Redact",    "Screen",     "Square",
      "Widget",   "TrapNet",   "Polygon",   "Squiggly",  "PolyLine",  "FreeText",   "Highlight",
      "RichMedia", "StrikeOut", "Underline", "Watermark", "Projection", "PrinterMark", "FileAttachment"};
  for (std::string_view k : known) {
    if (k == name) return true;
  }
  return false;
}

bool annotation_honours_no_rotate(const syntax::SyntaxDict& annotation) {
  auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(annotation, "Subtype");
  return !(subtype && (*subtype == "Link" || *subtype == "Widget"));
}

// The turn pivots on the corner (least x, greatest y), which the offsets hold in place. One turn
// of the rect 0,0,10,20 gives {0, 1, -1, 0, 20, 20}, mapping (0, 20) to itself.
Matrix rotation_quadrant_matrix(std::uint8_t quarter_turns, const Rect& rect) {
  if (quarter_turns % 4 == 0) return Matrix::identity();
  const double cos = quarter_turns % 4 == 2 ? -1 : 0;
  const double sin = quarter_turns % 4 == 1 ? 1 : quarter_turns % 4 == 3 ? -1 : 0;
  double x = std::fmin(rect.x0, rect.x1);
  double y = std::fmax(rect.y0, rect.y1);
  // fmin alone would hide a NaN in x0 by returning x1.
  if (std::isnan(rect.x0) || std::isnan(rect.x1)) x = rect.x0;
  if (std::isnan(rect.y0) || std::isnan(rect.y1)) y = rect.y0;
  return Matrix{cos, sin, -sin, cos, x - (cos * x - sin * y), y - (cos * y + sin * x)};
}

}  // namespace tovrin::interpret
