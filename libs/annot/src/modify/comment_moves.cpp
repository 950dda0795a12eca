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

// The key's direct array with its numbers moved (only the first four
// without `all`).
void shift_entry(pdf::CosDictionary& dict, std::string_view key, double dx, double dy, bool all) {
  pdf::CosObject* value = dict.get_mut(key);
  if (value == nullptr) return;
  pdf::CosArray* array = value->as_array();
  if (array == nullptr) return;
  *array = shift_coordinate_array(*array, 0, dx, dy, all);
}

void shift_comment(pdf::CosDictionary& dict, double dx, double dy) {
  shift_entry(dict, "Rect", dx, dy, false);
  shift_entry(dict, "QuadPoints", dx, dy, true);
  shift_entry(dict, "L", dx, dy, false);
  shift_entry(dict, "CL", dx, dy, true);
  shift_entry(dict, "Vertices", dx, dy, true);
  pdf::CosObject* ink = dict.get_mut("InkList");
  if (ink == nullptr || ink->as_array() == nullptr) return;
  for (pdf::CosObject& stroke : *ink->as_array()) {
    if (pdf::CosArray* points = stroke.as_array()) *points = shift_coordinate_array(*points, 0, dx, dy, true);
  }
}

}  // namespace

std::expected<void, AnnotationError> move_annotation(pdf::CosDocument& document,
                                                     std::uint64_t page_index,
                                                     std::uint64_t annotation_index, double dx,
                                                     double dy, const NewAnnotationMeta& meta) {
  if (!valid_number(dx) || !valid_number(dy)) {
    return std::unexpected(AnnotationError::with_message("invalid offset"));
  }
  const auto found = find_comment_for_edit(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return unlocked;
  const pdf::CosDictionary loaded =
      load_annotation_dict(document, found->comment.number, found->comment.generation);
  // Only its own pop-up goes along: a Popup entry naming another comment, a
  // form field's widget or a link leaves that where it is.
  const std::optional<pdf::CosObjectId> popup = find_popup(document, found->comment, loaded);
  auto moved = change_stored_comment(document, found->comment, [&](pdf::CosDictionary& dict) {
    shift_comment(dict, dx, dy);
    set_modification_date(dict, meta.date);
  });
  if (!moved) return moved;
  if (!popup) return {};
  return change_stored_comment(document, *popup,
                               [&](pdf::CosDictionary& dict) { shift_entry(dict, "Rect", dx, dy, false); });
}

}  // namespace varnosta::annot
