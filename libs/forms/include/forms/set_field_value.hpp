#pragma once

#include "forms/field_value_input.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// Setting one field's value: the checks of its kind, options, character
// limit, AF format and range, its keystroke and validate scripts through
// the host, the write and the redraw.
namespace varnosta::forms {

// What the document is told, after a field's full name, when a value given
// to a single-line text field had line breaks: they are stored as spaces.
inline constexpr std::string_view one_line_value_notice =
    ": the line breaks of the value given became spaces, as the field holds a single line";

// `reset_mode` skips the scripts and the redraw (clearing a form).
std::expected<void, FormError> af_format_validate(pdf::CosDocument& document, const FormField& field,
                                                  const FieldValueInput& value, const ScriptHost& host,
                                                  bool reset_mode);

// (found, index): the first option whose export value is the text, else
// the first whose display text is.
std::pair<bool, std::size_t> find_option(std::span<const FieldOption> options, std::string_view text);

// Whether setting the state would turn a widget that carries its own
// ReadOnly flag on or off.
bool locked_widget_would_change(const FormField& field, const std::optional<std::string>& state, bool by_index,
                                std::size_t index);

// The calculation pass's writer: V, and I for a choice field.
std::expected<void, FormError> store_calculated_value(pdf::CosDocument& document, pdf::CosObjectId field,
                                                      std::string_view value, std::optional<std::size_t> option,
                                                      bool choice);

}  // namespace varnosta::forms
