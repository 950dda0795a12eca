#pragma once

#include "annot/standard_stamps.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a new comment is made of: the creation request, its twenty kinds and
// the name and date the engine adds to every creation.
namespace varnosta::annot {

// The 20 kinds of comment, in this order; the number is the kind's value
// inside the engine's add-comment action.
enum class CommentKind : std::uint8_t {
  Note,               // Text
  TextMarkup,         // Highlight, Underline, StrikeOut, Squiggly
  Rectangle,          // Square
  Oval,               // Circle
  Line,               // Line
  FreehandHighlight,  // Ink
  Pencil,             // Ink
  TextBox,            // FreeText
  Typewriter,         // FreeText
  FillSignMark,       // Stamp
  InkSignature,       // Ink
  StandardStamp,      // Stamp
  TypedSignature,     // Stamp
  PictureStamp,       // Stamp
  Redact,             // Redact
  Polygon,            // Polygon
  ConnectedLines,     // PolyLine
  Callout,            // FreeText
  InsertedText,       // Caret
  FileAttachment,     // FileAttachment
};
using AnnotationKind = CommentKind;

enum class MarkupStyle : std::uint8_t { Highlight, Underline, Strikethrough, Squiggly };

enum class FillSignMark : std::uint8_t { Check, Cross, Dot, Line };

// The line endings, numbered 0 None, 1 Square, 2 Circle, 3 Diamond,
// 4 OpenArrow, 5 ClosedArrow, 6 Butt, 7 ROpenArrow, 8 RClosedArrow, 9 Slash.
using LineEnding = std::uint8_t;

using Point = std::pair<double, double>;
using Rect = std::array<double, 4>;
using Colour = std::array<double, 3>;
// Four points in QuadPoints order: x1 y1 x2 y2 x3 y3 x4 y4.
using Quad = std::array<double, 8>;

// The look of a redaction mark's overlay text once it is applied.
struct OverlayTextStyle {
  double size = 12;
  Colour colour{0, 0, 0};
  std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right
  std::uint8_t font = 0;       // 0 Helv, 1 TiRo, 2 Cour
  bool repeat = false;         // the text repeated over the whole mark
  friend bool operator==(const OverlayTextStyle&, const OverlayTextStyle&) = default;
};

// A new comment: its kind with the fields that kind reads. Coordinates are
// user-space points of the page; colours are red, green, blue in 0..1.
struct CommentRecord {
  CommentKind kind = CommentKind::Note;
  std::uint64_t page = 0;

  // Geometry. `rect` (any corner order): shapes, text boxes and
  // typewriter text, fill-and-sign marks, stamps and typed signatures,
  // a callout's text box, inserted text. `points`: a note's or an
  // attachment's point, a line's two ends, the vertices of polygons and
  // connected lines, a callout's knee then arrow point. `strokes`: drawings
  // and drawn signatures, a typed signature's outlines. `quads`: text
  // markup and redaction marks.
  Rect rect{};
  std::vector<Point> points;
  std::vector<std::vector<Point>> strokes;
  std::vector<Quad> quads;

  // Style; `colour`, `opacity` and `width` left unset take the kind's
  // defaults.
  std::optional<Colour> colour;
  std::optional<Colour> fill;           // IC of shapes and marks, C of text boxes
  std::optional<Colour> border_colour;  // the frame of text boxes and callouts
  std::optional<double> opacity;
  std::optional<double> fill_opacity;
  std::optional<double> text_opacity;
  std::optional<double> width;
  std::uint8_t border_shape = 0;  // 0 rectangle, 1 oval, 2 circle

  std::string contents;
  std::string author;  // empty: no author

  MarkupStyle markup_style = MarkupStyle::Highlight;  // TextMarkup
  std::array<LineEnding, 2> line_endings{0, 0};       // Line, ConnectedLines
  LineEnding arrow_ending = 0;                        // Callout
  FillSignMark fill_sign_mark = FillSignMark::Check;  // FillSignMark
  bool cloud = false;                                 // Polygon
  std::uint8_t note_icon = 0;        // Note: 0 to 13
  std::uint8_t attachment_icon = 0;  // FileAttachment: 0 PushPin, 1 Paperclip, 2 Graph, 3 Tag
  double font_size = 12;             // TextBox, Typewriter, Callout
  // TextBox, Typewriter, Callout: the standard face, 0 to 11 (Helvetica,
  // Times, Courier, each regular, bold, italic, bold italic); any other
  // value is Helvetica.
  std::uint8_t font = 0;

  StampKind stamp = 0;              // StandardStamp
  std::optional<std::string> by_line;  // StandardStamp, PictureStamp
  std::string label;                // PictureStamp
  pdf::CosObjectId picture{};       // PictureStamp: the stored picture
  std::array<double, 2> picture_size{0, 0};
  bool is_image = false;

  std::string overlay_text;  // Redact
  OverlayTextStyle overlay_style;

  std::string file_name;  // FileAttachment
  pdf::SharedBuffer file_contents;
};
using NewAnnotation = CommentRecord;

// The PDF Subtype a request makes: "Text", "Highlight", "Square", ...
std::string_view comment_subtype(const CommentRecord& comment);
// The editor's kind written into Subj: "Sticky Note", "Highlight",
// "Rectangle", ...
std::string_view comment_editor_kind(const CommentRecord& comment);

// What the engine adds to every new comment: its unique name (NM), a
// version-4 UUID in lower case, and the session's time as a PDF date, when
// the session has a clock.
struct NewAnnotationMeta {
  std::string name;
  std::optional<std::string> date;
};

}  // namespace varnosta::annot
