#pragma once

#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Values written into fields, button states, list scrolling and the texts
// by which values and field kinds appear in messages.
namespace varnosta::forms {

struct TextValue {
  std::string text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
struct CheckValue {
  bool checked = false;
  friend bool operator==(const CheckValue&, const CheckValue&) = default;
};
struct RadioValue {
  std::optional<std::string> state;  // none turns every widget off
  friend bool operator==(const RadioValue&, const RadioValue&) = default;
};
struct WidgetValue {
  std::uint64_t index = 0;
  friend bool operator==(const WidgetValue&, const WidgetValue&) = default;
};
struct ChoiceValue {
  std::vector<std::string> texts;
  friend bool operator==(const ChoiceValue&, const ChoiceValue&) = default;
};
struct ChoiceIndicesValue {
  std::vector<std::uint64_t> indices;
  friend bool operator==(const ChoiceIndicesValue&, const ChoiceIndicesValue&) = default;
};
// A value to set into a field.
using FieldValueInput = std::variant<TextValue, CheckValue, RadioValue, WidgetValue, ChoiceValue, ChoiceIndicesValue>;

// "Text", "CheckBox", "Radio", "PushButton", "Combo", "List", "Signature".
std::string fmt_field_kind(FieldKind kind);
// Check(true), Radio(None), Widget(2), ChoiceIndices([0, 2]), Text("a\"b").
std::string fmt_field_value_input(const FieldValueInput& value);

// Which widget of a radio group carries a state: (chosen, position).
std::pair<bool, std::size_t> choose_radio_widget(const FormField& field, const std::optional<std::string>& state,
                                                 bool by_index, std::size_t index);
// Writes V and every widget's AS, drawing an AP for a widget that has none.
std::expected<void, FormError> set_button_state(pdf::CosDocument& document, const FormField& field,
                                                const std::optional<std::string>& state, bool by_index,
                                                std::size_t index);
// None unchecked; else the on-state of the first widget that is on, or the
// fallback.
std::optional<std::string> check_box_on_state(bool check, const FormField& field, std::string_view fallback);
std::string current_on_state(const FormField& field, std::string_view fallback);
// Moves `cursor` past the first widget whose on-state is `text`; whether
// one was found.
bool any_widget_has_state(std::span<const FieldWidget>::iterator& cursor, std::span<const FieldWidget>::iterator end,
                          std::string_view text);

// (old top index, new top index) of a list widget.
std::optional<std::pair<std::uint64_t, std::uint64_t>> list_top_index(const FieldWidget& widget,
                                                                       std::span<const std::uint64_t> selected,
                                                                       std::size_t option_count);
// Scrolls the widgets (not the field's own dictionary) that have a TI.
std::expected<void, FormError> write_list_top_index(pdf::CosDocument& document, const FormField& field,
                                                    std::span<const std::uint64_t> selected,
                                                    std::size_t option_count);

}  // namespace varnosta::forms
