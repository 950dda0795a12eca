#pragma once

#include "edit/paste.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Records of the image, content and placed-mark edits.
namespace varnosta::engine {

// An image edit: its mode (0 move, 1 and 2 rotate, 3 flip, 4 crop,
// 5 replace, 6 delete, 7 transform, 8 order, 9 remove crop, 10 ungroup
// artwork) and the mode's parameters.
// Coordinates are page space as the page is shown, in points.
struct ImageEditRequest {
  std::uint8_t mode = 0;
  // The order step of mode 8: 0 to front, 1 to back, 2 forward, 3 backward.
  std::uint8_t order_step = 0;
  std::uint64_t quarter_turns = 0;  // mode 1, clockwise
  double angle = 0;                 // mode 2, degrees clockwise
  bool horizontal = true;           // mode 3: mirror left to right, else upside down
  std::array<double, 4> rect{};     // mode 0 the target, mode 4 the crop: x0 y0 x1 y1
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};  // mode 7
  // Mode 5: the new image file (its name is used in messages).
  std::string file_name;
  pdf::SharedBuffer file;
};

// Page content copied for pasting, with the resources it names and the
// document they come from.
using CopiedObjects = edit::CopiedObjects;

// The kinds of placed marks, in this order.
enum class PlacedMarkKind : std::uint8_t { HeaderFooter, Watermark, Background, PrinterMarks };

// A pasted image's picture.
struct PastedPicture {
  std::string file_name;
  pdf::SharedBuffer bytes;
};

// Which operations a user who opens with the open password may do.
struct ProtectionPermissions {
  std::uint8_t printing = 2;  // 0 none, 1 low quality, 2 high quality
  std::uint8_t changes = 4;   // 0 none ... 4 everything but assembling
  bool copying = true;
  bool screen_reader = true;
};

}  // namespace varnosta::engine
