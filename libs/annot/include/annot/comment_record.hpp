#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a new comment is made of.
namespace varnosta::annot {

// The 20 kinds of comment, in this order.
enum class CommentKind : std::uint8_t {
  StickyNote,
  TextMarkup,
  Rectangle,
  Oval,
  Line,
  FreehandHighlight,
  Drawing,
  TextBox,
  Text,
  FillSignMark,
  DrawnSignature,
  NamedStamp,
  TypedSignature,
  PictureStamp,
  RedactionMark,
  Polygon,
  ConnectedLines,
  Callout,
  InsertedText,
  FileAttachment,
};

enum class MarkupStyle : std::uint8_t { Highlight, Underline, Strikethrough, Squiggly };

enum class FillSignMark : std::uint8_t { Check, Cross, Dot, Line };

// The line endings, numbered as the annotation part numbers them (0 none,
// 4 open arrow, ...).
using LineEnding = std::uint8_t;

using Point = std::pair<double, double>;
using Rect = std::array<double, 4>;

// A new comment: its kind with the fields that kind reads.
struct CommentRecord {
  CommentKind kind = CommentKind::StickyNote;
  std::uint64_t page = 0;
  Rect rect{};
  std::vector<Point> points;
  std::vector<std::vector<Point>> strokes;
  std::optional<std::array<double, 3>> colour;
  std::optional<double> opacity;
  std::optional<double> width;
  std::optional<std::string> contents;
  std::optional<std::string> author;
  MarkupStyle markup_style = MarkupStyle::Highlight;     // TextMarkup
  std::array<LineEnding, 2> line_endings{0, 0};          // Line
  FillSignMark fill_sign_mark = FillSignMark::Check;     // FillSignMark
  bool cloud = false;                                    // Polygon
  std::optional<std::string> stamp_name;                 // NamedStamp
  std::optional<std::string> file_name;                  // FileAttachment
  pdf::SharedBuffer file_contents;                       // FileAttachment
};

}  // namespace varnosta::annot
