#pragma once

#include "measure/measurement_error.hpp"
#include "measure/measurement_records.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// Measurement scales as rectilinear Measure dictionaries with their
// NumberFormat arrays, their checks, and measured values as display text.
namespace varnosta::measure {

// The chain's refusal text, or nothing when it is sound.
std::expected<void, std::string> validate_number_formats(std::span<const NumberFormat> formats);
std::expected<void, MeasurementError> validate_measurement_scale(const MeasurementScale& scale);

// Appends the format's NumberFormat dictionary to the array.
void write_number_format(const NumberFormat& format, pdf::CosArray& array);
// The one-entry array of the single-unit form.
pdf::CosArray simple_number_format_array(std::string_view unit, std::uint8_t precision, double factor);
// The array of a user chain: the first entry takes `unit` and `factor`.
pdf::CosArray number_format_array_from_list(std::span<const NumberFormat> formats, std::string_view unit,
                                            double factor);
// Checks the scale, then builds << /Type /Measure /Subtype /RL ... >>.
std::expected<pdf::CosDictionary, MeasurementError> build_measure_dictionary(const MeasurementScale& scale);

// A distance in the distance unit, or for Area an area in the area unit,
// as display text ("12.35 ft", "5 ft 3 in").
std::string format_measured_value(double value, MeasurementKind kind, const MeasurementScale& scale);
// The digits with the separator before every group of three from the end.
std::string group_thousands(std::string_view digits, std::string_view separator);
// Appends the number with the format's label (PS U SS) before or after it.
void append_with_unit_label(std::string& text, std::string_view number, const NumberFormat& format);

// Whether every character is printable (not U+0000..U+001F, U+007F..U+009F)
// and there are at most `limit` of them.
bool printable_within(std::string_view text, std::size_t limit);

}  // namespace varnosta::measure
