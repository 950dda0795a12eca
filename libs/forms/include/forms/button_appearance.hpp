#pragma once

#include "forms/appearance.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// Check boxes, radio buttons and push buttons: their states as values, the
// vector marks drawn for edits, and the marks, captions and icons drawn for
// the display copy.
namespace varnosta::forms {

// --- State queries ---------------------------------------------------------------------

struct ButtonState {
  std::string name;
  friend bool operator==(const ButtonState&, const ButtonState&) = default;
};
struct ButtonOff {
  friend bool operator==(const ButtonOff&, const ButtonOff&) = default;
};
struct ButtonNoMatch {
  friend bool operator==(const ButtonNoMatch&, const ButtonNoMatch&) = default;
};
using ButtonValue = std::variant<ButtonState, ButtonOff, ButtonNoMatch>;

inline constexpr std::uint32_t field_flag_radios_in_unison = 1u << 25;  // bit 26

std::optional<std::string_view> find_button_state(const FormField& field, std::string_view value);
ButtonValue button_value_of(const FormField& field, const std::optional<std::string>& value);
bool widget_is_on(const FormField& field, std::size_t index);

// --- Marks for edits: vector paths, no font ----------------------------------------------

// Appends the on-state and Off streams to the document; the AP dictionary
// with N holding the on state first and Off second.
pdf::CosDictionary build_button_appearance(pdf::CosDocument& document, const FieldWidget& widget, FieldKind kind,
                                           std::string_view on_state, std::string_view default_appearance);
std::string filled_polygon(std::string_view colour, std::span<const std::pair<double, double>> points);
pdf::CosObjectId new_state_xobject(pdf::CosDocument& document, const AppearanceBox& box, std::string_view content);
// "#" and two hexadecimal digits become that byte.
std::string decode_name_escapes(std::string_view text);

// --- Display builders: ZapfDingbats marks, captions, icons ------------------------------

pdf::CosStream build_check_mark_appearance(const pdf::CosDocument& document, const FormField& field,
                                           const FieldWidget& widget, const pdf::CosDictionary& widget_dict,
                                           std::string_view state);
pdf::CosStream build_plain_button_appearance(const pdf::CosDocument& document, const FormField& field,
                                             const FieldWidget& widget, const pdf::CosDictionary& widget_dict);
std::pair<pdf::CosStream, std::optional<char32_t>> build_push_button_appearance(const pdf::CosDocument& document,
                                                                                const FieldWidget& widget,
                                                                                std::string_view default_appearance);

// A button's caption: its text operators, the fonts they name (the field's
// and the fallback fonts of the characters it cannot draw), and the first
// character neither draws.
struct CaptionText {
  std::string content;
  pdf::CosDictionary fonts;
  std::optional<char32_t> undrawn;
};
CaptionText build_caption_text(const pdf::CosDocument& document, std::string_view appearance_text,
                               std::string_view caption, double w, double h, double default_size);

struct ButtonBox {
  AppearanceBox box;
  std::string content;
};
ButtonBox build_button_box(const pdf::CosDocument& document, const FieldWidget& widget);
std::optional<std::string> format_mk_colour(const pdf::CosDocument& document, const pdf::CosDictionary& mk,
                                            std::string_view key);

}  // namespace varnosta::forms
