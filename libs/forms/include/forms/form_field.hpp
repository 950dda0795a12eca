#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnosta::forms {

enum class FieldKind : std::uint8_t {
  Text = 0,
  CheckBox = 1,
  RadioButton = 2,
  PushButton = 3,
  ComboBox = 4,
  ListBox = 5,
  Signature = 6,
};

// Field flags used by the engine.
inline constexpr std::uint32_t field_flag_password = 1u << 13;      // bit 14
inline constexpr std::uint32_t field_flag_radio = 1u << 15;         // bit 16
inline constexpr std::uint32_t field_flag_push_button = 1u << 16;   // bit 17
inline constexpr std::uint32_t field_flag_combo = 1u << 17;         // bit 18
inline constexpr std::uint32_t field_flag_multi_select = 1u << 21;  // bit 22

// A field's value as the file holds it: none, a text, a name (the state of
// a button), or several texts (a list box with several selections).
struct NoValue {
  friend bool operator==(const NoValue&, const NoValue&) = default;
};
struct TextValue {
  std::string text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
struct NameValue {
  std::string name;
  friend bool operator==(const NameValue&, const NameValue&) = default;
};
struct ListValue {
  std::vector<std::string> items;
  friend bool operator==(const ListValue&, const ListValue&) = default;
};
using TypedValue = std::variant<NoValue, TextValue, NameValue, ListValue>;

// One entry of a choice field's options.
struct ChoiceOption {
  std::string display;
  std::string export_value;
  friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

struct FieldWidget {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  // The names of the widget's normal appearance states other than Off.
  std::vector<std::string> on_states;
  friend bool operator==(const FieldWidget&, const FieldWidget&) = default;
};

// One form field.
struct FormField {
  std::string name;  // fully qualified
  FieldKind kind = FieldKind::Text;
  std::uint32_t flags = 0;
  // The value texts (a button's state name, a choice's selections).
  std::vector<std::string> values;
  TypedValue typed_value;
  std::vector<std::string> default_values;
  std::vector<ChoiceOption> options;
  bool image_field = false;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::vector<FieldWidget> widgets;
  // The first widget's export value, when it has one.
  std::optional<std::string> export_value;

  friend bool operator==(const FormField&, const FormField&) = default;
};

}  // namespace varnosta::forms
