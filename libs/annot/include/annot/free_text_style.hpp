#pragma once

#include "annot/comment_record.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <string>
#include <string_view>

// The font, size and colour of a text comment, from its default appearance
// string (DA) and its default style string (DS, which wins), and the two
// private entries of text boxes that affect their layout.
namespace varnosta::annot {

struct FreeTextStyle {
  double size = 12;
  Colour colour{0, 0, 0};
  fonts::StandardFont font = fonts::helvetica;  // 0 to 11 once resolved
  friend bool operator==(const FreeTextStyle&, const FreeTextStyle&) = default;
};

// DS over DA over the hint (a standard font, 14 when unknown).
FreeTextStyle read_free_text_style(const pdf::CosDictionary& dict, fonts::StandardFont hint);

struct DaTextStyle {
  Colour colour{0, 0, 0};
  double size = 12;
  friend bool operator==(const DaTextStyle&, const DaTextStyle&) = default;
};
DaTextStyle read_da_text_style(const pdf::CosDictionary& dict);
// The stroking colour DA sets (G or RG), or none.
std::optional<Colour> read_da_stroke_colour(const pdf::CosDictionary& dict);
// The font resource name of DA's last Tf, without its slash.
std::optional<std::string> read_da_font_name(const pdf::CosDictionary& dict);
// VNTextRotate as 0, 90, 180 or 270.
int read_text_rotation(const pdf::CosDictionary& dict);

// The CSS values of DS.
std::optional<double> parse_css_font_size(std::string_view value, bool unit_required);
std::optional<fonts::StandardFont> parse_css_font_family(std::string_view value);
std::optional<bool> parse_css_font_weight(std::string_view value);
std::optional<bool> parse_css_font_style(std::string_view value);
std::optional<double> parse_css_rgb(std::string_view component);
std::optional<Colour> parse_css_colour(std::string_view value);

}  // namespace varnosta::annot
