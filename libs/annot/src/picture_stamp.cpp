/*
 * Works out the size of a stamp with an optional line of text, and turns a picture stamp by
 * setting the Matrix of its normal appearance stream. The turn changes that stream alone; the
 * annotation's own dictionary, Rect included, is left as it is.
 */
#include "annot/picture_stamp.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_text.hpp"

#include <algorithm>
#include <array>

namespace varnosta::annot {

std::pair<double, double> stamp_size_with_by_line(const std::optional<std::string_view>& by_line,
                                                  double width, double height) {
  // With a line, `height` becomes 78% of the box: 78 gives a box of 100 and a text size of 0.22 *
  // 100 * 0.62 = 13.64. The width grows only if the text plus 8 is wider.
  if (!by_line) return {width, height};
  const double box_height = height / 0.78;
  const double size = 0.22 * box_height * 0.62;
  return {std::max(width, comment_text_width(*by_line, fonts::helvetica, size) + 8), box_height};
}

std::expected<void, AnnotationError> rotate_stamp(pdf::CosDocument& document, std::uint64_t page_index,
                                                  std::uint64_t annotation_index, std::uint32_t angle) {
  std::array<double, 6> matrix{};
  // 90 sends the point (1, 0) to (0, 1), a counterclockwise turn. Any angle not listed succeeds
  // before the stamp is looked up and keeps the Matrix it has.
  switch (angle) {
    case 90: matrix = {0, 1, -1, 0, 0, 0}; break;
    case 180: matrix = {-1, 0, 0, -1, 0, 0}; break;
    case 270: matrix = {0, -1, 1, 0, 0, 0}; break;
    default: return {};
  }
  const auto found = find_comment_for_edit(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosDictionary dict =
      load_annotation_dict(document, found->comment.number, found->comment.generation);
  if (pdf::dict_get_name(dict, "Subtype") != "Stamp" || dict.get("VNPicture") == nullptr) {
    return std::unexpected(AnnotationError::with_message("only a picture stamp can be oriented"));
  }
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict.get("AP"), holder);
  const pdf::CosObject* normal = ap != nullptr ? ap->get("N") : nullptr;
  // The changed stream is stored back under its own id, so N has to be a reference.
  const pdf::CosObjectId* n = normal != nullptr ? normal->as_reference() : nullptr;
  if (n == nullptr) return std::unexpected(AnnotationError::with_message("the stamp has no normal appearance"));
  pdf::CosObject stream = *pdf::get_object(document, n->number, n->generation);
  if (stream.as_stream() == nullptr) {
    return std::unexpected(AnnotationError::with_message("the stamp's normal appearance is not a stream"));
  }
  // Replaces the old Matrix instead of multiplying with it, so asking for 90 twice still gives 90.
  pdf::dict_set(stream.as_stream()->dict, "Matrix", pdf::CosObject::array(reals_array(matrix)));
  pdf::set_object(document, n->number, n->generation, std::move(stream));
  return {};
}

}  // namespace varnosta::annot
