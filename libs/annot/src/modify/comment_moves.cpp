#include "annot/comment_edits.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/info.hpp"
#include "stored_comment.hpp"

#include <array>
#include <cmath>

namespace varnosta::annot {
namespace {

bool valid_number(double value) { return std::isfinite(value) && std::abs(value) < 10000000.0; }

// The key's array with its numbers moved (only the first four without
// `all`), written into the comment: an array held in an object of its own
// (a reply copies its comment's Rect reference) stays as what shares it
// sees it.
void shift_entry(const pdf::CosDocument& document, pdf::CosDictionary& dict, std::string_view key,
                 double dx, double dy, bool all) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return;
  const pdf::SharedObject array = pdf::resolve_object(document, *value);
  if (array->as_array() == nullptr) return;
  pdf::dict_set(dict, std::string(key),
                pdf::CosObject::array(shift_coordinate_array(*array->as_array(), 0, dx, dy, all)));
}

void shift_comment(const pdf::CosDocument& document, pdf::CosDictionary& dict, double dx,
                   double dy) {
  shift_entry(document, dict, "Rect", dx, dy, false);
  shift_entry(document, dict, "QuadPoints", dx, dy, true);
  shift_entry(document, dict, "L", dx, dy, false);
  shift_entry(document, dict, "CL", dx, dy, true);
  shift_entry(document, dict, "Vertices", dx, dy, true);
  const pdf::CosObject* ink = dict.get("InkList");
  if (ink == nullptr) return;
  const pdf::SharedObject strokes = pdf::resolve_object(document, *ink);
  if (strokes->as_array() == nullptr) return;
  pdf::CosArray moved = *strokes->as_array();
  for (pdf::CosObject& stroke : moved) {
    const pdf::SharedObject points = pdf::resolve_object(document, stroke);
    if (points->as_array() != nullptr) {
      stroke = pdf::CosObject::array(shift_coordinate_array(*points->as_array(), 0, dx, dy, true));
    }
  }
  pdf::dict_set(dict, "InkList", pdf::CosObject::array(std::move(moved)));
}

}  // namespace

std::expected<void, AnnotationError> move_annotation(pdf::CosDocument& document,
                                                     std::uint64_t page_index,
                                                     std::uint64_t annotation_index, double dx,
                                                     double dy, const NewAnnotationMeta& meta) {
  if (!valid_number(dx) || !valid_number(dy)) {
    return std::unexpected(AnnotationError::with_message("invalid offset"));
  }
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return unlocked;
  const pdf::CosDictionary loaded =
      load_annotation_dict(document, found->comment.number, found->comment.generation);
  // Only its own pop-up goes along: a Popup entry naming another comment, a
  // form field's widget or a link leaves that where it is.
  const std::optional<pdf::CosObjectId> popup = find_popup(document, found->comment, loaded);
  auto moved = change_stored_comment(document, found->comment, [&](pdf::CosDictionary& dict) {
    shift_comment(document, dict, dx, dy);
    set_modification_date(dict, meta.date);
  });
  if (!moved) return moved;
  if (!popup) return {};
  return change_stored_comment(document, *popup, [&](pdf::CosDictionary& dict) {
    shift_entry(document, dict, "Rect", dx, dy, false);
  });
}

}  // namespace varnosta::annot
