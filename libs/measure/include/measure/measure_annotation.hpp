#pragma once

#include "annot/comment_record.hpp"
#include "measure/measurement_error.hpp"
#include "measure/measurement_records.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

// Measured distances, perimeters and areas as Line, PolyLine and Polygon
// comments that carry a Measure dictionary.
namespace varnosta::measure {

inline constexpr std::size_t measurement_vertex_limit = 2048;
inline constexpr std::size_t measurement_text_limit = 512;

// Creates the measured comment and answers its position in the page's
// Annots. On failure after the comment was created the caller discards the
// document.
std::expected<std::uint64_t, MeasurementError> measure_annotation(pdf::CosDocument& document,
                                                                  const MeasurementSpec& spec,
                                                                  const annot::NewAnnotationMeta& meta);

// At most 2048 points, every coordinate finite and within 1e9.
std::expected<void, MeasurementError> validate_measurement_geometry(std::span<const MeasurementPoint> points);
// The points less a last one that repeats the first (four points or more).
std::vector<MeasurementPoint> drop_closing_vertex(std::span<const MeasurementPoint> points);
// The value before formatting: the length times the distance factor, or
// for Area the area; the geometry checks of the kind come first.
std::expected<double, MeasurementError> measured_value(std::span<const MeasurementPoint> points,
                                                       MeasurementKind kind, const MeasurementScale& scale);

struct MeasurementPage {
  pdf::CosObjectId id;
  pdf::CosDictionary dictionary;
};
// The page at a 0-based index, or "measurement page does not exist".
std::expected<MeasurementPage, MeasurementError> measurement_page(const pdf::CosDocument& document,
                                                                 std::uint64_t page);

struct OpenedAnnotation {
  pdf::CosObjectId id;
  pdf::CosDictionary dictionary;
};
std::expected<OpenedAnnotation, MeasurementError> open_measurement_annotation(const pdf::CosDocument& document,
                                                                             std::uint64_t page,
                                                                             std::uint64_t position);
// Writes the dictionary back into the comment's object (a stream keeps its
// data).
std::expected<void, MeasurementError> replace_annotation_dictionary(pdf::CosDocument& document,
                                                                    pdf::CosObjectId id,
                                                                    pdf::CosDictionary dictionary);
pdf::CosArray reals_array(std::span<const double> numbers);

}  // namespace varnosta::measure
