#pragma once

#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Field scripts written into actions: the field's AA events and the
// widgets' click actions, and the calculation order that follows a
// calculate script.
namespace varnosta::forms {

// "format", "keystroke", "validate", "calculate" or "mouse_up"; none
// removes the script.
std::expected<void, FormError> set_field_event_script(pdf::CosDocument& document, const FormField& field,
                                                      std::string_view event,
                                                      const std::optional<std::string>& script);
// A new JavaScript action object (S, JS); its reference.
pdf::CosObject new_javascript_action(pdf::CosDocument& document, std::string_view script);

// Adds the field to CO when it has a calculation and is not listed, or
// takes every reference to it out when it has none.
std::expected<void, FormError> update_calculation_order_membership(pdf::CosDocument& document, pdf::CosObjectId field,
                                                                   bool has_calculation);
inline std::expected<void, FormError> update_calculation_order(pdf::CosDocument& document, pdf::CosObjectId field,
                                                               bool has_calculation) {
  return update_calculation_order_membership(document, field, has_calculation);
}

}  // namespace varnosta::forms
