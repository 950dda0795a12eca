/*
 * Appends one named viewport, with its measure dictionary, to a page's VP array. Every input is
 * checked and the new array fully built before the document is touched, so a refusal along the way
 * leaves no half-written viewport. The array then goes back to where it was found: into its own
 * object if the page refers to one, otherwise into the page object itself.
 */
#include "measure/viewports.hpp"

#include "measure/measure_annotation.hpp"
#include "measure/number_format.hpp"
#include "pdf/text_string.hpp"

#include <vector>

namespace varnosta::measure {

std::expected<void, MeasurementError> set_page_viewports(pdf::CosDocument& document, std::uint64_t page,
                                                         const std::array<double, 4>& rect,
                                                         std::string_view name, const MeasurementScale& scale) {
  // Two opposite corners are passed as points to reuse the coordinate checks for finite values and
  // range.
  const std::vector<MeasurementPoint> corners = {{rect[0], rect[1]}, {rect[2], rect[3]}};
  if (auto ok = validate_measurement_geometry(corners); !ok) return std::unexpected(std::move(ok.error()));
  // Corners are not reordered, so a reversed or empty rectangle is refused. The name limit counts
  // bytes.
  if (name.size() > viewport_name_limit || !(rect[0] < rect[2]) || !(rect[1] < rect[3])) {
    return std::unexpected(
        MeasurementError::message("viewport needs a positive rectangle and a name of at most 256 bytes"));
  }
  auto found = measurement_page(document, page);
  if (!found) return std::unexpected(std::move(found.error()));

  const pdf::CosObject* vp = found->dictionary.get("VP");
  const pdf::CosObjectId* vp_ref = vp != nullptr ? vp->as_reference() : nullptr;
  pdf::CosArray list;
  if (vp != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *vp);
    const pdf::CosArray* items = resolved ? resolved->as_array() : nullptr;
    if (items == nullptr) return std::unexpected(MeasurementError::message("invalid page viewports"));
    // Works on a clone, so existing viewports are kept and the stored array stays unchanged if a
    // later step fails.
    list = pdf::clone_objects(*items);
  }
  // Tested before the append, so the result holds at most viewport_limit entries.
  if (list.size() >= viewport_limit) {
    return std::unexpected(MeasurementError::message("page has too many measurement viewports"));
  }
  pdf::CosDictionary viewport;
  pdf::dict_set(viewport, "Type", pdf::new_name_object("Viewport"));
  pdf::dict_set(viewport, "BBox", pdf::CosObject::array(reals_array(rect)));
  pdf::dict_set_string(viewport, "Name", pdf::encode_text_string(name));
  auto measure = build_measure_dictionary(scale);
  if (!measure) return std::unexpected(std::move(measure.error()));
  pdf::dict_set(viewport, "Measure", pdf::CosObject::dictionary(std::move(*measure)));
  list.push_back(pdf::CosObject::dictionary(std::move(viewport)));

  if (vp_ref != nullptr) {
    // The page keeps its reference, so only the array object needs writing.
    pdf::set_object(document, vp_ref->number, vp_ref->generation, pdf::CosObject::array(std::move(list)));
    return {};
  }
  const pdf::CosObjectId id = found->id;
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject updated;
  if (object && object->as_stream() != nullptr) {
    // Copying the stream and changing just its dictionary carries the stream data over.
    pdf::CosStream stream = *object->as_stream();
    pdf::dict_set(stream.dict, "VP", pdf::CosObject::array(std::move(list)));
    updated = pdf::CosObject::stream(std::move(stream));
  } else if (object && object->as_dictionary() != nullptr) {
    pdf::CosDictionary dict = *object->as_dictionary();
    pdf::dict_set(dict, "VP", pdf::CosObject::array(std::move(list)));
    updated = pdf::CosObject::dictionary(std::move(dict));
  } else {
    return std::unexpected(pdf_error_to_measurement_error(pdf::PdfError::not_a_dictionary(id)));
  }
  if (auto written = pdf::replace_object(document, id.number, id.generation, std::move(updated)); !written) {
    return std::unexpected(pdf_error_to_measurement_error(written.error()));
  }
  return {};
}

}  // namespace varnosta::measure
