#pragma once

#include "forms/form_field.hpp"
#include "forms/widget_look.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The appearance streams of widgets: frames, fonts, the layout of field
// text, and the text and choice builder.
namespace varnosta::forms {

// --- Borders and backgrounds -------------------------------------------------

struct BorderAppearance {
  std::string text;
  double inset = 0;
  friend bool operator==(const BorderAppearance&, const BorderAppearance&) = default;
};

BorderAppearance build_widget_border(const pdf::CosDocument& document, const pdf::CosDictionary& widget,
                                     double width, double height);
// "0.5 g" gives "0.5 G", "1 0 0 rg" "1 0 0 RG"; anything else "0 G".
std::string stroke_colour_operator(std::string_view fill);
// Four curves from (cx + r, cy) round; ends with "c ".
std::string circle_path(double cx, double cy, double r);

// --- Geometry ---------------------------------------------------------------------

// The box an appearance is drawn in, turned for rotated widgets.
struct AppearanceBox {
  bool rotated = false;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  double w = 1;
  double h = 1;
};

AppearanceBox appearance_box(const std::array<double, 4>& rect, std::int64_t rotation);
void set_form_bbox(pdf::CosDictionary& dict, const AppearanceBox& box);

// --- Appearance fonts ------------------------------------------------------------

enum class CMapEncoding : std::uint8_t { Ucs2 = 0, Utf16 = 1, Utf8 = 2, Utf32 = 3 };

struct StandardAppearanceFont {};
struct UnicodeCMapFont {
  CMapEncoding encoding = CMapEncoding::Ucs2;
  // The CMap's name: what it gives a CID is what the font draws.
  std::string cmap_name;
};
using AppearanceFont = std::variant<StandardAppearanceFont, fonts::PdfFont, UnicodeCMapFont>;

struct ResolvedFont {
  pdf::CosObject entry;  // as it stands in DR Font
  AppearanceFont font;
};

std::optional<pdf::CosDictionary> read_acroform_dict_forms(const pdf::CosDocument& document);
std::optional<ResolvedFont> resolve_appearance_font(const pdf::CosDocument& document, std::string_view name);
pdf::CosDictionary builtin_helvetica_font();
bool font_can_encode(const AppearanceFont& font, std::string_view text);
bool font_can_encode_field_text(const FormField& field, const AppearanceFont& font, std::string_view text);
std::optional<char32_t> first_unencodable_char(const AppearanceFont& font, std::string_view text);
double appearance_text_width(const AppearanceFont& font, std::string_view text, double size);
// Whether the text holds a Thai character (U+0E00 to U+0E7F).
bool holds_thai(std::string_view text);
// The width of a text in a Thai shaped appearance: its Thai runs by their
// shaped advances, the rest in the field font.
double shaped_text_width(const AppearanceFont& font, std::string_view text, double size);
std::string encode_for_appearance(const AppearanceFont& font, std::string_view text);

// --- Field text layout -----------------------------------------------------------

struct TooWide {
  double needed = 0;
  double available = 0;
  friend bool operator==(const TooWide&, const TooWide&) = default;
};
struct TooManyLines {
  double lines = 0;
  double fitting = 0;
  friend bool operator==(const TooManyLines&, const TooManyLines&) = default;
};
struct TooTall {
  double needed = 0;
  double available = 0;
  friend bool operator==(const TooTall&, const TooTall&) = default;
};
struct Fits {
  friend bool operator==(const Fits&, const Fits&) = default;
};
using AppearanceFit = std::variant<TooWide, TooManyLines, TooTall, Fits>;

struct PositionedLine {
  double x = 0;
  double y = 0;
  std::string text;
  friend bool operator==(const PositionedLine&, const PositionedLine&) = default;
};

struct TextLayout {
  std::vector<PositionedLine> lines;
  std::string extra_frame_text;
  AppearanceFit fit = Fits{};
  double font_size = 0;
};

struct LayoutInput {
  const FormField* field = nullptr;
  const pdf::CosDictionary* widget = nullptr;
  std::vector<std::uint64_t> selected_rows;
  std::string text;
  const AppearanceFont* font = nullptr;
  // The Thai characters are drawn shaped: widths and line extents follow
  // the shaped glyphs.
  bool thai_shaped = false;
  double da_size = 0;
  double w = 1;
  double h = 1;
  double b = 0;
  std::int64_t quadding = 0;
};

TextLayout layout_field_text(const pdf::CosDocument& document, const LayoutInput& input);
double auto_font_size(std::string_view text, bool multiline, const AppearanceFont& font, double aw, double ah,
                      bool thai_shaped = false);
std::vector<std::string> wrap_text(std::string_view text, const AppearanceFont& font, double size, double aw,
                                   bool thai_shaped = false);
std::string flatten_line_breaks(std::string_view text);

// --- Text and choice fields -------------------------------------------------------

struct TextAppearance {
  pdf::CosStream stream;
  std::optional<char32_t> unencodable;
  AppearanceFit fit = Fits{};
  double font_size = 0;
};

TextAppearance build_text_appearance(const pdf::CosDocument& document, const FormField& field,
                                     const FieldWidget& widget, std::span<const std::string> values,
                                     bool format_values);

// The default appearance of a widget: its own DA string, else the field's.
std::string widget_default_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& widget,
                                      std::string_view field_da);

// A form XObject: Type, Subtype, BBox, Matrix (rotated boxes), Resources;
// the content Flate-compressed.
pdf::CosStream new_form_xobject_stream(const AppearanceBox& box, pdf::CosDictionary resources,
                                       std::string_view content);

// The widget's dictionary copied; empty when it is no dictionary.
pdf::CosDictionary widget_dictionary_copy(const pdf::CosDocument& document, pdf::CosObjectId id);

}  // namespace varnosta::forms
