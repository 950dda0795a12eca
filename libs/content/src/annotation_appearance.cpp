/*
 * Decides whether an annotation is seen on screen or in print, finds the stream that draws it, and
 * works out the matrix that puts that drawing on the page. normal_appearance gives the stream's
 * object id, and appearance_placement reads BBox and Matrix from the dictionary passed as the
 * appearance. No state is kept between calls, and an unusable Rect or BBox gives no placement.
 */
#include "content/annotation_appearance.hpp"

#include "content/operands.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace varnosta::content {

namespace {

std::optional<std::vector<double>> numbers_of(const pdf::CosDocument& document, const pdf::CosObject* value,
                                              std::size_t count) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosArray* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr || array->size() != count) return std::nullopt;
  std::vector<double> out = object_numbers(*array, document);
  // object_numbers leaves out what is not a number, so a shorter list betrays a bad entry: [0 0 /A
  // 10] gives three values and is refused for a count of 4.
  if (out.size() != count) return std::nullopt;
  return out;
}

}  // namespace

bool annotation_shown(const pdf::CosDictionary& annotation) {
  const pdf::CosObject* f = annotation.get("F");
  const std::int64_t* flags = f != nullptr ? f->as_integer() : nullptr;
  // A missing or non-integer F counts as shown. Either of the flags Hidden (2) and NoView (32)
  // hides the annotation: F 4 is shown, F 36 is not.
  return flags == nullptr || (*flags & (2 | 32)) == 0;
}

bool annotation_prints(const pdf::CosDictionary& annotation) {
  return (pdf::dict_get_integer(annotation, "F").value_or(0) & 4) != 0;
}

std::optional<pdf::CosObjectId> normal_appearance(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& annotation) {
  pdf::SharedObject ap_holder;
  const pdf::CosDictionary* apd = pdf::resolve_to_dictionary(document, annotation.get("AP"), ap_holder);
  const pdf::CosObject* n = apd != nullptr ? apd->get("N") : nullptr;
  if (n == nullptr) return std::nullopt;
  const auto stream_id = [&](const pdf::CosObject& value) -> std::optional<pdf::CosObjectId> {
    const pdf::CosObjectId* id = value.as_reference();
    if (id == nullptr) return std::nullopt;
    const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
    if (!object || object->as_stream() == nullptr) return std::nullopt;
    return *id;
  };
  // N is either the stream itself or a dictionary of streams by state; only the second form needs
  // AS to choose.
  if (auto id = stream_id(*n)) return id;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *n);
  const pdf::CosDictionary* states = resolved ? resolved->as_dictionary() : nullptr;
  const auto as = pdf::dict_get_name(annotation, "AS");
  if (states == nullptr || !as) return std::nullopt;
  const pdf::CosObject* state = states->get(*as);
  return state != nullptr ? stream_id(*state) : std::nullopt;
}

std::optional<Matrix> appearance_placement(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& annotation,
                                                    const pdf::CosDictionary& appearance, std::int64_t rotation) {
  const auto rect = numbers_of(document, annotation.get("Rect"), 4);
  const auto bbox = numbers_of(document, appearance.get("BBox"), 4);
  if (!rect || !bbox) return std::nullopt;
  const std::vector<double> m =
      numbers_of(document, appearance.get("Matrix"), 6).value_or(std::vector<double>{1, 0, 0, 1, 0, 0});
  double min_x = std::numeric_limits<double>::max(), min_y = min_x;
  double max_x = -std::numeric_limits<double>::max(), max_y = max_x;
  const auto& b = *bbox;
  for (const auto& [x, y] : {std::pair{b[0], b[1]}, {b[2], b[1]}, {b[0], b[3]}, {b[2], b[3]}}) {
    const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
    min_x = std::fmin(min_x, tx);
    max_x = std::fmax(max_x, tx);
    min_y = std::fmin(min_y, ty);
    max_y = std::fmax(max_y, ty);
  }
  const double width = max_x - min_x, height = max_y - min_y;
  // Written negated so that a NaN size fails too; the divisions below are then by at least 1e-9.
  if (!(width >= 1e-9) || !(height >= 1e-9)) return std::nullopt;
  const auto& r = *rect;
  const double x1 = std::fmin(r[0], r[2]), y1 = std::fmin(r[1], r[3]);
  const double x2 = std::fmax(r[0], r[2]), y2 = std::fmax(r[1], r[3]);
  // The transformed box is stretched onto Rect: a box of 0 0 10 20 and a Rect of 100 100 120 140
  // give a scale of 2 and an offset of 100 both ways.
  const double sx = (x2 - x1) / width, sy = (y2 - y1) / height;
  const double tx = x1 - min_x * sx, ty = y1 - min_y * sy;
  Matrix placement{sx, 0, 0, sy, tx, ty};
  const pdf::CosObject* f = annotation.get("F");
  const bool no_rotate = f != nullptr && f->as_integer() != nullptr && (*f->as_integer() & 16) != 0;
  if (no_rotate && (rotation == 90 || rotation == 180 || rotation == 270)) {
    const double c = rotation == 180 ? -1 : 0;
    const double s = rotation == 90 ? 1 : rotation == 270 ? -1 : 0;
    // The turn is about Rect's upper-left corner (x1, y2), which stays in place, and
    // counterclockwise, to cancel the page's clockwise rotation.
    const double e = x1 - c * x1 + s * y2, fy = y2 - s * x1 - c * y2;
    placement = {sx * c, sx * s, -sy * s, sy * c, tx * c - ty * s + e, tx * s + ty * c + fy};
  }
  return placement;
}

}  // namespace varnosta::content
