#pragma once

#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <string>
#include <vector>

namespace varnosta::forms {

// Sets a text field's value and rebuilds its appearance. Form appearances
// are not part of this build, so this answers that they are not available.
std::expected<void, FormError> set_text_field_value(pdf::CosDocument& document,
                                                    const FormField& field,
                                                    const std::vector<std::string>& values);

}  // namespace varnosta::forms
