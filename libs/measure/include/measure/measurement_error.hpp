#pragma once

#include "annot/annotation_error.hpp"

#include <string>
#include <variant>

namespace varnosta::measure {

// The error of the measurement operations: an annotation error, or a
// message.
struct MeasurementError {
  std::variant<annot::AnnotationError, std::string> value;

  std::string text() const {
    if (const auto* a = std::get_if<annot::AnnotationError>(&value)) return a->text();
    return std::get<std::string>(value);
  }
  friend bool operator==(const MeasurementError&, const MeasurementError&) = default;
};

}  // namespace varnosta::measure
