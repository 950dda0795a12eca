#pragma once

#include "annot/comment_record.hpp"
#include "annot/drawn_text.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What every appearance builder reads from a comment (its rectangle, border
// width, colours, opacities, cloudy border, line endings), the record the
// appearance dispatcher hands each builder and the record the builders write
// into. The readers look at direct entries only and never fail.
namespace varnosta::annot {

// A colour array read: absent or empty (none), three components (not
// clamped), or unusable (invalid).
struct ColourEntry {
  enum class State : std::uint8_t { None, Rgb, Invalid };
  State state = State::None;
  Colour rgb{0, 0, 0};

  static ColourEntry none() { return {}; }
  static ColourEntry invalid() { return {State::Invalid, {0, 0, 0}}; }
  static ColourEntry colour(Colour c) { return {State::Rgb, c}; }
  bool is_colour() const { return state == State::Rgb; }
  bool is_invalid() const { return state == State::Invalid; }
  // The colour, or none.
  std::optional<Colour> get() const {
    if (state == State::Rgb) return rgb;
    return std::nullopt;
  }
  friend bool operator==(const ColourEntry&, const ColourEntry&) = default;
};

// Filled by the dispatcher once per comment, read by the builder of its kind.
struct AppearanceContext {
  bool cloudy = false;
  double cloud_intensity = 0;  // at most 2
  ColourEntry colour;          // C, never invalid here
  const pdf::CosDocument* document = nullptr;
  const pdf::CosDictionary* dictionary = nullptr;
  std::string subtype;
  // The comment's Rect, grown to the drawing's extent for ink, lines,
  // polygons and text markup.
  Rect rect{0, 0, 0, 0};
  double stroke_opacity = 1;
  CommentOpacity opacity;
  double border_width = 1;
};

// What a builder writes: the appearance's resources, its graphics content
// and the text content that follows it.
struct AppearanceParts {
  pdf::CosDictionary resources;
  std::string graphics;
  std::string text;
};

// Rect as x1 y1 x2 y2 with x1 <= x2 and y1 <= y2 (NaN gives way).
std::optional<Rect> read_normalised_rect(const pdf::CosDictionary& dict);
// BS W, or the third element of Border; 1 by default; 0 or more.
double border_width(const pdf::CosDictionary& dict);
// A direct array of numbers only.
std::optional<std::vector<double>> read_number_array_entry(const pdf::CosDictionary& dict,
                                                           std::string_view key);
std::optional<std::vector<double>> numbers_from_objects(std::span<const pdf::CosObject> objects);
// Gray, RGB or CMYK (converted) from C or IC.
ColourEntry read_colour_entry(const pdf::CosDictionary& dict, std::string_view key);
// BE with S C and a positive finite I; the intensity is at most 2.
std::pair<bool, double> cloudy_border_effect(const pdf::CosDictionary& dict);
// LE holds a Name other than None.
bool has_line_ending(const pdf::CosDictionary& dict);
// GS0 (and GS1 for a text opacity of its own), or none when everything is
// opaque and the comment is not a highlighter.
std::optional<pdf::CosDictionary> opacity_ext_gstates(const CommentOpacity& opacity,
                                                      bool highlighter);
// Appends the points of the cubic at the parameters strictly between 0 and 1.
void sample_cubic_at(const Point& p0, const Point& p1, const Point& p2, const Point& p3,
                     std::span<const double> parameters, std::vector<Point>& points);
// The standard font a text box's DA names through the form's resources:
// 0 to 11, or 14 when the document names no usable font.
fonts::StandardFont free_text_standard_font(const pdf::CosDocument& document,
                                            const pdf::CosDictionary& dict);

}  // namespace varnosta::annot
