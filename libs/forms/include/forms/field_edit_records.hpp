#pragma once

#include "forms/af_calls.hpp"
#include "forms/field_value_input.hpp"
#include "forms/notation.hpp"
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

// --- The property patch of one field -------------------------------------------------------

using RgbColour = std::array<double, 3>;

// Keep, none (the key removed) or an RGB colour.
enum class PatchColourKind : std::uint8_t { Unchanged, Transparent, Rgb };
struct PatchColour {
  PatchColourKind kind = PatchColourKind::Unchanged;
  RgbColour rgb{};
  friend bool operator==(const PatchColour&, const PatchColour&) = default;
};
// Resource names Helv, TiRo, Cour.
enum class PatchFont : std::uint8_t { Helvetica, Times, Courier };
// BS S names S, D, B, I, U.
enum class BorderStyle : std::uint8_t { Solid, Dashed, Beveled, Inset, Underline };
// ZapfDingbats codes 4, l, 8, u, n, H.
enum class CheckStyle : std::uint8_t { Check, Circle, Cross, Diamond, Square, Star };

// A complete look: every part given; no border or background colour means
// none.
struct FieldLook {
  std::optional<RgbColour> border_colour;
  std::optional<RgbColour> background_colour;
  double border_width = 1;
  RgbColour text_colour{};
  PatchFont font = PatchFont::Helvetica;
  BorderStyle border_style = BorderStyle::Solid;
  friend bool operator==(const FieldLook&, const FieldLook&) = default;
};

// Changes to parts of the look; each part optional.
struct AppearancePatch {
  std::optional<double> border_width;
  std::optional<RgbColour> text_colour;  // none leaves it as it is
  PatchColour border_colour;             // MK BC
  PatchColour fill_colour;               // MK BG
  std::optional<PatchFont> font;
  std::optional<BorderStyle> border_style;
  friend bool operator==(const AppearancePatch&, const AppearancePatch&) = default;
};

// Keep, remove, or set a value.
enum class PatchMode : std::uint8_t { Keep, Remove, Set };
struct MaxLenChange {
  PatchMode mode = PatchMode::Keep;
  std::uint64_t value = 0;
  friend bool operator==(const MaxLenChange&, const MaxLenChange&) = default;
};
struct DefaultValueChange {
  PatchMode mode = PatchMode::Keep;
  std::string text;
  friend bool operator==(const DefaultValueChange&, const DefaultValueChange&) = default;
};
// Set means a range with its optional bounds.
struct ValidateChange {
  PatchMode mode = PatchMode::Keep;
  std::optional<double> minimum;
  std::optional<double> maximum;
  friend bool operator==(const ValidateChange&, const ValidateChange&) = default;
};

// The calculation a patch asks for.
namespace calculate_form {
struct NoCalculation {
  friend bool operator==(const NoCalculation&, const NoCalculation&) = default;
};
struct SimpleCalculate {
  SimpleCalcOp op = SimpleCalcOp::Sum;
  std::vector<std::string> names;
  friend bool operator==(const SimpleCalculate&, const SimpleCalculate&) = default;
};
struct Notation {
  std::string text;
  friend bool operator==(const Notation&, const Notation&) = default;
};
struct Custom {
  std::string script;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace calculate_form
using CalculateForm = std::variant<calculate_form::NoCalculation, calculate_form::SimpleCalculate,
                                   calculate_form::Notation, calculate_form::Custom>;

// The widget triggers, in the order they are handled.
enum class WidgetTrigger : std::uint8_t { MouseUp = 0, MouseDown, Enter, Exit, Focus, Blur };

namespace widget_action {
struct JavaScript {
  std::string script;
  friend bool operator==(const JavaScript&, const JavaScript&) = default;
};
struct Uri {
  std::string address;
  friend bool operator==(const Uri&, const Uri&) = default;
};
struct ResetForm {
  std::vector<std::string> fields;
  friend bool operator==(const ResetForm&, const ResetForm&) = default;
};
struct Named {
  std::string name;
  friend bool operator==(const Named&, const Named&) = default;
};
struct GoTo {
  std::uint64_t page = 0;  // counted from 0
  friend bool operator==(const GoTo&, const GoTo&) = default;
};
struct Hide {
  std::vector<std::string> fields;
  bool hide = true;
  friend bool operator==(const Hide&, const Hide&) = default;
};
struct SubmitForm {
  std::string address;
  friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
};
struct Keep {
  friend bool operator==(const Keep&, const Keep&) = default;
};
}  // namespace widget_action
using WidgetAction = std::variant<widget_action::JavaScript, widget_action::Uri, widget_action::ResetForm,
                                  widget_action::Named, widget_action::GoTo, widget_action::Hide,
                                  widget_action::SubmitForm, widget_action::Keep>;
struct WidgetActionEntry {
  WidgetTrigger trigger = WidgetTrigger::MouseUp;
  WidgetAction action;
  friend bool operator==(const WidgetActionEntry&, const WidgetActionEntry&) = default;
};

// A widget index with an optional text.
struct WidgetText {
  std::uint64_t widget = 0;
  std::optional<std::string> text;
  friend bool operator==(const WidgetText&, const WidgetText&) = default;
};
struct WidgetRect {
  std::uint64_t widget = 0;
  std::array<double, 4> rect{};
  friend bool operator==(const WidgetRect&, const WidgetRect&) = default;
};
struct WidgetRotation {
  std::uint64_t widget = 0;
  std::int64_t degrees = 0;
  friend bool operator==(const WidgetRotation&, const WidgetRotation&) = default;
};
struct FlagChangeBits {
  std::uint32_t mask = 0;
  bool on = false;
  friend bool operator==(const FlagChangeBits&, const FlagChangeBits&) = default;
};

// A set of optional changes to one field and its widgets; every member
// absent (or keep) leaves that property alone.
struct FieldPatch {
  std::optional<double> font_size;
  std::optional<WidgetRect> widget_rect;
  std::optional<std::uint64_t> alignment;
  std::optional<WidgetRotation> rotation;
  MaxLenChange max_len;
  std::optional<FieldLook> look;
  std::optional<AppearancePatch> appearance;
  ValidateChange validate_script;
  std::vector<FlagChangeBits> flag_changes;
  std::optional<std::string> name;
  std::optional<std::string> tooltip;  // empty removes TU
  std::optional<std::string> caption;
  std::optional<std::vector<std::string>> options;
  std::optional<std::vector<WidgetActionEntry>> actions;
  std::optional<WidgetText> widget_caption;
  std::optional<WidgetText> export_value;
  DefaultValueChange default_value;
  std::optional<CalculateForm> calculate_script;
  std::optional<AfFormat> format_script;
  std::optional<bool> read_only;
  std::optional<bool> required;
  std::optional<bool> multiline;
  std::optional<bool> locked;
  std::optional<CheckStyle> check_style;
  friend bool operator==(const FieldPatch&, const FieldPatch&) = default;
};

// One step of a JavaScript edit: what a script does to one field, by name.
struct JavaScriptStep {
  std::string field_name;
  std::optional<FieldValueInput> value;
  std::optional<bool> read_only;
  std::optional<bool> required;
  std::optional<bool> hidden;
  std::optional<double> font_size;
  std::optional<std::string> tooltip;  // empty removes TU
  std::optional<std::string> caption;
  std::optional<AppearancePatch> appearance;
  friend bool operator==(const JavaScriptStep&, const JavaScriptStep&) = default;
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
