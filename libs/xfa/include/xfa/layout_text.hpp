#pragma once

#include "xfa/template_model.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text of the static form: the font and paragraph settings a node passes to
// its children, the three standard font families text is measured and drawn
// with, and the setting of a block of paragraphs into lines and positioned
// runs. Lengths are points, y grows downwards.
namespace varnosta::xfa {

// Every fits-or-crosses comparison of the layout allows this much.
inline constexpr double layout_tolerance = 0.01;
// Text brought in by embedded field references, per measurement or block.
inline constexpr std::uint64_t reference_text_budget = 1'048'576;

struct ParaSpec {
  std::optional<double> line_height;
  double margin_left = 0, margin_right = 0, space_above = 0, space_below = 0, text_indent = 0;
  std::uint8_t v_align = 0;  // 0 top, 1 middle, 2 bottom
  std::uint8_t h_align = 0;  // 0 left, 1 center, 2 right, 3 justify, 4 not given
  friend bool operator==(const ParaSpec&, const ParaSpec&) = default;
};

struct FontSpec {
  std::string typeface = "Courier";
  double size = 10;
  double r = 0, g = 0, b = 0;
  double scale = 1;
  std::uint8_t weight = 0;   // 1 bold
  std::uint8_t posture = 0;  // 1 italic
  std::uint8_t underline = 0;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// What a node passes to its children while measuring and laying out.
struct InheritedStyle {
  ParaSpec para;
  FontSpec font;
  std::string som_path;
};

enum class FontFamily : std::uint8_t { Helvetica = 0, Courier = 1, Times = 2 };

// The form in which text is measured and drawn.
struct FontMetrics {
  double size = 10;  // 1..300
  double r = 0, g = 0, b = 0;
  double scale = 1;  // 0.01..10
  FontFamily family = FontFamily::Helvetica;
  std::uint8_t weight = 0;
  std::uint8_t posture = 0;
  std::uint8_t underline = 0;
};

// Every value equal, numbers compared exactly (a NaN never matches).
bool same_font(const FontMetrics& a, const FontMetrics& b);

ParaSpec inherit_para(const ParaSpec& parent, const XfaPara& node);
FontSpec inherit_font(const FontSpec& parent, const XfaFont& node);
InheritedStyle inherit_style(const InheritedStyle& parent, const NodeProperties& node);
// inherit_style with the node's SOM path segment appended.
InheritedStyle child_style(const InheritedStyle& parent, const NodeProperties& node, std::uint64_t som_index);

// "parent.name[index]" ("name[index]" under an empty parent); the parent
// alone without a name.
std::string build_som_path(std::string_view parent, const std::optional<std::string>& name, std::uint64_t index);

FontFamily font_family_class(std::string_view typeface);
FontMetrics font_metrics(const FontSpec& font);
// The field's scale is kept only when it is non-interactive.
FontMetrics field_font_metrics(const FieldNode& field, const FontSpec& font);

// The standard font (0..11) of a family, weight and posture.
std::uint8_t standard_font_index(const FontMetrics& font);
// Width in the standard font at the font's size, times its scale.
double styled_text_width(const FontMetrics& font, std::string_view text);

// The text that an embedded field reference shows, given the bytes still
// allowed; references show nothing without a resolver.
using ReferenceResolver = std::function<std::string(std::string_view reference, std::uint64_t budget)>;

struct TextWord {
  std::string text;  // with the space that ended it
  FontMetrics font;
  double width = 0;  // of the whole text
  std::shared_ptr<const std::string> link;
};

std::vector<TextWord> split_runs_into_words(const std::vector<RichRun>& runs, const FontMetrics& base,
                                            const ReferenceResolver& resolver, std::uint64_t& budget);
double word_width_without_trailing_spaces(const TextWord& word);

struct TextBox {
  double x = 0, y = 0, w = 0, h = 0;
};

struct PlacedTextRun {
  std::string text;
  FontMetrics font;
  double x = 0;  // left end
  double y = 0;  // baseline
  std::shared_ptr<const std::string> link;
};

struct TextBlockLayout {
  std::vector<PlacedTextRun> runs;
  double height = 0;
};

TextBlockLayout break_text_into_lines(const std::vector<RichParagraph>& paragraphs, const TextBox& box,
                                      const ParaSpec& para, const FontMetrics& base,
                                      const ReferenceResolver& resolver);

// Cut at LF, CR, CR LF, U+2028 and U+2029; every piece one paragraph of
// plain text (an empty text gives one empty paragraph).
std::vector<RichParagraph> split_paragraphs(std::string_view text);
// Plain text split, rich text as stored, nothing for other values.
std::vector<RichParagraph> value_paragraphs(const TemplateValue& value);
bool content_value_is_empty(const TemplateValue& value);

// The width a text wants on unbounded lines plus 0.01; none for a value
// without text or of no width.
std::optional<double> text_natural_width(const TemplateValue& value, const FontSpec& font, const ParaSpec& para,
                                         const ReferenceResolver& resolver);
double text_block_height(const std::vector<RichParagraph>& paragraphs, const ParaSpec& para,
                         const FontMetrics& font, const ReferenceResolver& resolver, double width);

struct CaptionSize {
  CaptionPlacement placement = CaptionPlacement::Left;  // inline counts as left
  double size = 0;
};
// The room a field's caption takes at width `width`, or none.
std::optional<CaptionSize> measure_caption(const FieldNode& field, const InheritedStyle& style,
                                           const ParaSpec& parent_para, double width,
                                           const ReferenceResolver& resolver);
// (total width, caption part) of a check button, its own margins excluded.
std::pair<double, double> check_button_width(const FieldNode& field, const InheritedStyle& style,
                                             const ReferenceResolver& resolver);
// The content height of a field at content width `width`. `bound_text` is
// the value bound in the data (trimmed, not empty) when there is one.
double field_content_height(const FieldNode& field, const InheritedStyle& style, const ParaSpec& parent_para,
                            double width, std::optional<std::string_view> bound_text,
                            const ReferenceResolver& resolver);

}  // namespace varnosta::xfa
