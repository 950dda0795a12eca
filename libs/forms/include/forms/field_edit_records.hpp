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
