#pragma once

#include "edit/page_edit_records.hpp"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// The width of a text as it will be drawn: in a document's font, with
// fallback glyphs of known advance, or in a standard font.
namespace varnosta::edit {

struct TextMeasure {
  std::shared_ptr<const fonts::PdfFont> font;
  std::optional<std::vector<std::pair<char32_t, double>>> fallback_glyphs;
  std::map<char32_t, std::optional<double>> width_overrides;
  double size = 0;
  double space_advance = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 1;
  double unit_scale = 1;
  std::uint8_t family = 0;
  bool bold = false;
  bool italic = false;
};

double measure_text_width(const TextMeasure& measure, std::string_view text);
double encode_and_measure_text(const fonts::PdfFont& font, std::string_view text, double size, double space_advance,
                               double char_spacing, double word_spacing);
double widest_line_width(std::span<const std::string> lines, const TextMeasure& measure, double start);
std::string string_from_chars(std::span<const char32_t> chars);
double standard_width_with_spacing(const AddedTextStyle& style, std::string_view text);

}  // namespace varnosta::edit
