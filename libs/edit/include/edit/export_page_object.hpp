#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One page as the office, web and table exports read it: its text
// paragraphs, the images it draws, its ruled lines and its background, in
// the page's view space (the page as shown, turned by its rotation, at its
// view size) with the origin at the bottom left and y growing upwards.
namespace varnosta::edit {

// A stretch of a paragraph's text in one style, where the paragraph's text
// is not all in its own (an italic word, a raised footnote mark): the
// stretches follow each other from the start of the text, each ending at
// `end`, a byte offset into the text, the last at its end.
struct ExportTextStyle {
  std::size_t end = 0;
  double font_size = 0;  // at the view's scale
  bool bold = false;
  bool italic = false;
  std::int8_t position = 0;  // 1 raised (a superscript), -1 lowered (a subscript), 0 on the line

  friend bool operator==(const ExportTextStyle&, const ExportTextStyle&) = default;
};

// One text paragraph.
struct ExportTextItem {
  std::string text;  // never blank
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double font_size = 0;  // at the view's scale
  std::array<double, 3> colour{};
  double angle = 0;  // degrees, the page's rotation taken off
  bool space_before = false;
  bool space_after = false;
  bool bold = false;
  bool italic = false;
  bool invisible = false;  // every line drawn in render mode 3: found, never seen
  std::vector<ExportTextStyle> styles;  // empty: the whole text in the item's own style
};

// One use of an image XObject; every use of one image object shares its
// encoded file.
struct ExportImage {
  const char* format = "png";  // "jpg" or "png"
  pdf::SharedBuffer data;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double width = 0;   // the image matrix's first column, at the view's scale
  double height = 0;  // its second column
  double angle = 0;
};

// A thin horizontal or vertical stroke or bar, as its box: a horizontal
// rule's height is its thickness.
struct RuledLine {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

struct ExportPageObject {
  std::optional<std::array<double, 3>> background;  // RGB, each 0..1
  std::vector<ExportTextItem> texts;
  std::vector<ExportImage> images;
  std::vector<RuledLine> ruled_lines;  // at most 4096
  double view_width = 0;
  double view_height = 0;
};

}  // namespace varnosta::edit
