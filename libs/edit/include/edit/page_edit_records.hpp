#pragma once

#include "edit/added/added_item.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The records that the page-content, mark and artwork edits take from their
// callers, passed on unchanged by the edit runner.
namespace varnosta::edit {

using Colour = std::array<double, 3>;
using Rect = std::array<double, 4>;

// A text style, as the bookmark search compares them field by field.
struct TextStyle {
  std::string font_name;
  double font_size = 0;
  bool bold = false;
  bool italic = false;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The one colour model a colour conversion leaves on its pages.
enum class ColourTarget : std::uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };

// How page colours are converted: four bytes, in this order.
struct ColourConversionOptions {
  // Near-black colours become pure black in grey and CMYK output.
  bool pure_black = false;
  bool convert_images = true;
  // The appearance streams of the pages' comments are converted too.
  bool convert_annotations = false;
  ColourTarget target = ColourTarget::Gray;
  friend bool operator==(const ColourConversionOptions&, const ColourConversionOptions&) = default;
};

// What a colour conversion did.
struct ColourConversionCounts {
  std::uint64_t operators_rewritten = 0;  // in page and form content
  std::uint64_t images_converted = 0;
  std::uint64_t images_left_unconverted = 0;  // they needed converting but could not be
  std::uint64_t pages_changed = 0;
  // Colours the conversion does not reach, met on the converted pages:
  // shadings, pattern paints, inline images outside the target model and
  // Type 3 fonts whose glyphs set their own colours.
  std::uint64_t colours_left = 0;
  // Converted pages whose content streams could not be read (a stream that
  // fails to decode, an element that is no stream): their content keeps
  // its colours.
  std::uint64_t pages_unread = 0;
  // Comment appearances with colours of their own that keep them: the
  // annotation is listed by a page outside the conversion too.
  std::uint64_t appearances_left = 0;
  // Forms (comment appearances too) whose content could not be decoded.
  std::uint64_t forms_unread = 0;
  // Annotations whose own colours (C, IC, MK's BC and BG, DA) were
  // converted.
  std::uint64_t annotation_colours_converted = 0;
  friend bool operator==(const ColourConversionCounts&, const ColourConversionCounts&) = default;
};

// The kinds of placed marks, in their stored order.
enum class MarkKind : std::uint8_t { HeaderFooter, Watermark, Background, PrinterMarks };

// The printer marks to draw and how to make room for them.
struct PrinterMarkSettings {
  bool make_room = false;
  double room = 0;  // points on each side when the MediaBox must grow
  std::string info_prefix;
  std::string info_suffix;
  double line_weight = 0.25;
  bool crop_marks = true;
  bool bleed_marks = false;
  bool registration_marks = false;
  bool colour_bars = false;
  bool page_information = false;
};

// What hairline repair fixes and the width it draws fixed strokes at, in
// points of default user space: strokes thinner than `threshold` (0 fixes
// only zero and negative widths; allowed 0 to 10) are drawn at `width`
// (above 0, at most 10); Type 3 glyph procedures and tiling patterns only
// when asked.
struct HairlineOptions {
  double threshold = 0.25;
  double width = 0.25;
  bool type3_glyphs = false;
  bool tiling_patterns = false;
  friend bool operator==(const HairlineOptions&, const HairlineOptions&) = default;
};

// The style of an added text box or page mark.
struct AddedTextStyle {
  double font_size = 12;
  double char_spacing = 0;
  bool bold = false;
  bool italic = false;
  std::uint8_t family = 0;  // 0 Helvetica, 1 Times, 2 Courier
  // The advances (em) of the characters drawn from a fallback face, as
  // glyphs of Type 3 fonts; none when the text needs none.
  std::shared_ptr<const std::map<char32_t, double>> fallback_advances;
};

// The settings of the header-and-footer action.
struct HeaderFooterSettings {
  std::array<std::string, 3> header;  // left, centre, right
  std::array<std::string, 3> footer;
  double font_size = 10;
  double header_margin = 0;  // the top margin
  double footer_margin = 0;  // the bottom margin
  bool shrink_content = false;
  Colour colour{0, 0, 0};
  double left_margin = 0;
  double right_margin = 0;
  std::uint32_t first_page_number = 1;
  bool underline = false;
  std::uint8_t font_family = 0;  // 0 Helvetica, 1 Times-Roman, 2 Courier
};

// A picture already stored as an XObject: its natural size in points, and
// whether it is an image (drawn from the unit square) or a form.
struct PlacedPicture {
  pdf::CosObjectId object;
  double width = 0;
  double height = 0;
  bool raster = true;
};

// The settings of the background action.
struct BackgroundSettings {
  std::optional<PlacedPicture> picture;  // otherwise the colour
  Colour colour{1, 1, 1};
  double opacity = 1;
  double picture_scale = 1;
  double offset_x = 0;
  double offset_y = 0;
  bool neutralise_backdrop = false;
};

// The settings of the watermark action.
struct WatermarkSettings {
  std::string text;  // lines at line feeds
  std::optional<PlacedPicture> picture;
  double picture_scale = 1;
  double font_size = 0;  // 0: fitted to the page
  Colour colour{0.5, 0.5, 0.5};
  double opacity = 0.5;
  double rotation = 45;  // degrees, counter-clockwise
  double offset_x = 0;
  double offset_y = 0;
  bool behind = false;
};

// One object of a joint selection: its kind (0 an added item, 1 text, 2 an
// image, 3 a form) and its index among the page's objects of that kind.
struct SelectedObject {
  std::uint8_t kind = 0;
  std::uint64_t index = 0;
};

}  // namespace varnosta::edit
