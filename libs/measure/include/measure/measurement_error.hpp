#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/pdf_error.hpp"

#include <string>
#include <variant>

namespace varnosta::measure {

// The error of the measurement operations: an annotation error passed on
// from the comment operations, or a message.
struct MeasurementError {
  std::variant<annot::AnnotationError, std::string> value;

  static MeasurementError message(std::string text) { return {std::move(text)}; }
  static MeasurementError annotation(annot::AnnotationError error) { return {std::move(error)}; }

  std::string text() const {
    if (const auto* a = std::get_if<annot::AnnotationError>(&value)) return a->text();
    return std::get<std::string>(value);
  }
  friend bool operator==(const MeasurementError&, const MeasurementError&) = default;
};

// An object-layer error met inside a measurement: a message of its text.
inline MeasurementError pdf_error_to_measurement_error(const pdf::PdfError& error) {
  return MeasurementError::message(error.text());
}

}  // namespace varnosta::measure
