#pragma once

#include "forms/field_value_input.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The records that the field edits take from their callers, passed on
// unchanged by the edit runner.
namespace varnosta::forms {

// A validated change of one field's properties; unset members stay as they
// are.
enum class PatchColourKind : std::uint8_t { Unchanged, Transparent, Rgb };
struct PatchColour {
  PatchColourKind kind = PatchColourKind::Unchanged;
  std::array<double, 3> rgb{};
  friend bool operator==(const PatchColour&, const PatchColour&) = default;
};
enum class BorderStyle : std::uint8_t { Unchanged, Solid, Dashed, Beveled, Inset, Underline };

// A change of a widget's look.
struct AppearancePatch {
  std::optional<double> border_width;
  std::optional<std::array<double, 3>> text_colour;  // none leaves it as it is
  PatchColour border_colour;                          // MK BC
  PatchColour fill_colour;                            // MK BG
  BorderStyle border_style = BorderStyle::Unchanged;
  friend bool operator==(const AppearancePatch&, const AppearancePatch&) = default;
};

struct FieldPatch {
  std::string field_name;
  std::optional<FieldValueInput> value;
  std::optional<bool> read_only;
  std::optional<bool> required;
  std::optional<bool> hidden;
  std::optional<double> font_size;
  std::optional<std::string> tooltip;  // empty removes TU
  std::optional<std::string> caption;
  std::optional<AppearancePatch> appearance;
};

// What a new field is: the kinds a user can draw, each with its settings.
namespace new_field {
struct Text {
  bool multiline = false;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Date {
  friend bool operator==(const Date&, const Date&) = default;
};
struct CheckBox {
  friend bool operator==(const CheckBox&, const CheckBox&) = default;
};
struct RadioButton {
  std::string export_value;
  std::optional<std::string> group;  // the full name of a radio field to join
  friend bool operator==(const RadioButton&, const RadioButton&) = default;
};
struct Dropdown {
  std::vector<std::string> options;
  bool editable = false;
  friend bool operator==(const Dropdown&, const Dropdown&) = default;
};
struct ListBox {
  std::vector<std::string> options;
  bool multiple = false;
  friend bool operator==(const ListBox&, const ListBox&) = default;
};
struct Button {
  std::string caption;
  friend bool operator==(const Button&, const Button&) = default;
};
struct Image {
  friend bool operator==(const Image&, const Image&) = default;
};
struct Signature {
  friend bool operator==(const Signature&, const Signature&) = default;
};
}  // namespace new_field

// The variant's index is also the index of its default name prefix.
using NewFieldKind = std::variant<new_field::Text, new_field::Date, new_field::CheckBox, new_field::RadioButton,
                                  new_field::Dropdown, new_field::ListBox, new_field::Button, new_field::Image,
                                  new_field::Signature>;

// One widget of a field to be created: its rectangle on the page.
struct NewWidget {
  std::array<double, 4> rect{};
};

}  // namespace varnosta::forms
