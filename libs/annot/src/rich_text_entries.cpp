#include "annot/rich_text_entries.hpp"

#include "annot/comment_access.hpp"
#include "annot/rich_text.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace varnosta::annot {
namespace {

struct FontWords {
  std::string_view family;
  bool bold;
  bool italic;
};

FontWords font_words(std::uint8_t font) {
  if (font > 11) font = 0;
  static constexpr std::array<std::string_view, 3> families = {"Helvetica", "Times", "Courier"};
  return {families[font / 4], (font % 4 == 1) || (font % 4 == 3), font % 4 >= 2};
}

std::string_view alignment_word(const pdf::CosDictionary& dict) {
  const pdf::CosObject* q = dict.get("Q");
  const auto value = q != nullptr ? pdf::object_as_integer(*q) : std::nullopt;
  if (value == 1) return "center";
  if (value == 2) return "right";
  return "left";
}

int colour_byte(double c) {
  if (std::isnan(c)) return 0;
  return static_cast<int>(std::clamp(std::round(std::clamp(c, 0.0, 1.0) * 255), 0.0, 255.0));
}

}  // namespace

std::string css_hex_colour(const Colour& colour) {
  return fmt::format("#{:02X}{:02X}{:02X}", colour_byte(colour[0]), colour_byte(colour[1]),
                     colour_byte(colour[2]));
}

void set_rich_text(pdf::CosDictionary& dict, const TextStyle& style) {
  std::string text;
  if (const pdf::CosObject* contents = dict.get("Contents")) {
    if (const pdf::CosString* s = contents->as_string()) text = pdf::decode_text_string(s->bytes);
  }
  const FontWords words = font_words(style.font);
  const std::string_view align = alignment_word(dict);
  const std::string colour = css_hex_colour(style.colour);
  const std::string size = format_appearance_number(style.size);

  std::string paragraphs;
  std::string_view rest = text;
  while (true) {
    const std::size_t lf = rest.find('\n');
    paragraphs += rich_text_paragraph(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  const std::string span_style = fmt::format(
      "font-size:{}pt;text-align:{};color:{};font-weight:{};font-style:{};font-family:{};"
      "font-stretch:normal",
      size, align, colour, words.bold ? "bold" : "normal", words.italic ? "italic" : "normal",
      words.family);
  const std::string rc = fmt::format(
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\" "
      "style=\"{}\">{}</body>",
      span_style, paragraphs);
  const std::string ds = fmt::format("font: {}{}{} {}pt; text-align:{}; color:{}",
                                     words.italic ? "italic " : "", words.bold ? "bold " : "",
                                     words.family, size, align, colour);
  pdf::dict_set_string(dict, "DS", pdf::encode_text_string(ds));
  pdf::dict_set_string(dict, "RC", pdf::encode_text_string(rc));
}

}  // namespace varnosta::annot
