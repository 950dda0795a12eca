#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

// The one-line label of a validity mark, drawn into a layered appearance's
// text layer n4: the fitting rule and the standard-font way, which is also
// every fallback of the embedded-font and outline ways.
namespace varnosta::sign {

// The English labels, in the order valid, unknown, invalid.
inline constexpr std::array<std::string_view, 3> default_labels = {"Signature valid", "Validity unknown",
                                                                   "Signature invalid"};

struct LabelBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// The content and resources of a new n4 layer.
struct LabelLayer {
  pdf::ByteBuffer content;  // empty when no text fits
  pdf::CosDictionary resources;
};

// A computed number as a content operand: an Integer when integral and
// below 1e15, else a Real rounded to four decimal places.
pdf::CosObject label_number(double value);

// Resources whose Font holds the single key Cap mapped to `font`.
pdf::CosDictionary label_font_resources(pdf::CosObject font);

// The label in Helvetica (WinAnsiEncoding), fitted to the box.
LabelLayer standard_label_content(std::string_view label, const LabelBox& box);

// One status's label in the built-in Inter Regular, shaped and embedded
// once per marking pass: the font value, the glyphs and the advance (em
// units); `no_font` when shaping or embedding failed, and the status is then
// drawn in Helvetica with its English label.
struct InterLabel {
  bool no_font = false;
  pdf::CosObject font;
  struct Glyph {
    double x = 0;
    double y = 0;
  };
  std::vector<Glyph> glyphs;
  double advance = 0;
};

// Shapes the label with Inter Regular and embeds the font into `document`.
InterLabel shape_inter_label(pdf::CosDocument& document, std::string_view label);

// The label drawn with a shaped Inter label (the English label of `status`,
// 0 to 2, in Helvetica when the label has no font), carrying the label as
// ActualText.
LabelLayer inter_label_content(const InterLabel& shaped, std::string_view label, std::uint8_t status,
                               const LabelBox& box);

// The label drawn as glyph outlines of a script face (no font resource),
// right-aligned for an Arabic face, carrying the label as ActualText; the
// English label of `status` in Helvetica when the face cannot shape or draw
// it.
LabelLayer face_label_content(std::span<const std::uint8_t> face, bool arabic, std::string_view label,
                              std::uint8_t status, const LabelBox& box);

}  // namespace varnosta::sign
