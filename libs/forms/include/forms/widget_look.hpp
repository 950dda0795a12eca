#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The look entries of widgets and fields read into values: the default
// appearance string, MK colours and rotation, the border width, the round
// marker, the field flags and the list box metrics.
namespace varnosta::forms {

struct DefaultAppearance {
  std::string font_name = "Helv";
  std::string colour_operator = "0 g";
  double font_size = 0;
  friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

DefaultAppearance parse_default_appearance(std::string_view text);
std::optional<std::string> colour_operator(const pdf::CosDocument& document, const pdf::CosDictionary* mk,
                                           std::string_view key);
double border_style_width(const pdf::CosDocument& document, const pdf::CosDictionary& widget);
double effective_border_width(const pdf::CosDocument& document, const pdf::CosDictionary& widget);
std::int64_t read_widget_rotation(const pdf::CosDocument& document, const pdf::CosDictionary& widget);
bool read_round_marker(const pdf::CosDocument& document, const pdf::CosDictionary& widget);
std::optional<std::uint32_t> read_field_flags(const pdf::CosDocument& document, const pdf::CosDictionary& dict);
ListBoxMetrics list_box_metrics(const pdf::CosDocument& document, std::string_view field_da,
                                const pdf::CosDictionary& field, const pdf::CosDictionary& widget);

// The number format of appearance streams: three decimals at most, trailing
// zeros and point removed, tiny values and minus zero as 0.
std::string format_appearance_number(double value);

}  // namespace varnosta::forms
