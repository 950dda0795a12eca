#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <optional>

// Small readers of object values shared by the image helpers.
namespace varnosta::create::detail {

// The value with references followed; Null for a missing value.
inline pdf::SharedObject resolved(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return pdf::share_object(pdf::CosObject::null());
  return pdf::resolve_object(document, *value);
}

// An Integer or a Real as a double.
inline std::optional<double> number(const pdf::CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

}  // namespace varnosta::create::detail
