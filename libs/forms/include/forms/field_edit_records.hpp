#pragma once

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

// A new value for a field: a text, a check state, one choice or several.
struct FieldText {
  std::string text;
};
struct FieldCheck {
  bool checked = false;
};
struct FieldChoice {
  std::string choice;
};
struct FieldChoices {
  std::vector<std::string> choices;
};
using FieldValue = std::variant<FieldText, FieldCheck, FieldChoice, FieldChoices>;

// A validated change of one field's properties; unset members stay as they
// are.
struct FieldPatch {
  std::string field_name;
  std::optional<FieldValue> value;
  std::optional<bool> read_only;
  std::optional<bool> required;
  std::optional<bool> hidden;
  std::optional<std::string> tooltip;
};

// The kind and settings of a field to be created.
struct NewFieldKind {
  std::uint8_t kind = 0;  // the field kinds of the reader: 0 text ... 6 signature
  std::vector<std::string> options;
  bool multiline = false;
};

// One widget of a field to be created: its rectangle on the page.
struct NewWidget {
  std::array<double, 4> rect{};
};

}  // namespace varnosta::forms
