#pragma once

#include "xfa/template_model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the static form makes of a field's border, value and scripts:
// pure functions over template records.
namespace varnosta::xfa {

// One byte per edge (top, right, bottom, left), 1 when the edge is drawn.
std::array<std::uint8_t, 4> border_edge_mask(const Border& border);

struct WidgetBorderStyle {
  std::optional<XfaColor> stroke;
  std::optional<XfaColor> fill;
  double thickness = 0;
  std::uint8_t mode = 0;  // 0 no lines, 1 the four sides, 2 the bottom side only
  friend bool operator==(const WidgetBorderStyle&, const WidgetBorderStyle&) = default;
};
WidgetBorderStyle resolve_border_style(const std::optional<Border>& border, bool default_box);

std::string choice_value_to_display(const FieldNode& field, std::string_view value);
std::string choice_display_text(const FieldNode& field, std::string_view value);
// The field's AcroForm date format; "yyyy-mm-dd" when the picture gives none.
std::string acroform_date_format(const std::optional<std::string>& picture);
bool check_value_is_on(std::string_view value, std::string_view on_value);
std::optional<std::string> tooltip_text(const std::optional<std::string>& own,
                                        const std::optional<std::string>& node_tool_tip);
std::optional<std::size_t> find_launch_url(std::string_view script);
std::pair<bool, std::size_t> first_quote_index(std::string_view text);

enum class ButtonActionKind : std::uint8_t { Reset = 0, Print, SaveAs, OpenUrl, Script, None };
struct ButtonAction {
  ButtonActionKind kind = ButtonActionKind::None;
  std::string text;  // the URL or the script
  friend bool operator==(const ButtonAction&, const ButtonAction&) = default;
};
// The action of a push button's first click event.
ButtonAction button_action_from_scripts(const FieldNode& field);

}  // namespace varnosta::xfa
