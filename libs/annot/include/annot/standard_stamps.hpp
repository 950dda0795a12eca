#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The engine's 22 standard stamps (their captions and the Names written into
// the stamp comment), the drawing of a standard stamp's frame and text, and
// the small helpers of stamp appearances.
namespace varnosta::annot {

// 0 to 21; an index outside that range is the caller's error.
using StampKind = std::uint8_t;
inline constexpr StampKind stamp_kind_count = 22;

// "APPROVED", "COMPLETED", ...
std::string_view stamp_caption(StampKind kind);
// "Approved", "VNCompleted", ...
std::string_view stamp_name(StampKind kind);
// The kind whose Name is `name`, or none.
std::optional<StampKind> stamp_kind_for_name(std::string_view name);

// 0 check mark, 1 cross, 2 dot, 3 line.
enum class MarkKind : std::uint8_t { Check, Cross, Dot, Line };

// A standard stamp's appearance in the rectangle: a rounded frame filled
// with a tint of the colour (a label pointing left with `tag_frame`), the
// caption in bold and the "By" line under it. The resources gain Font.
pdf::CosStream write_stamp_text_appearance(std::string_view caption, bool tag_frame,
                                           const std::array<double, 4>& rect,
                                           const std::array<double, 3>& colour, double opacity,
                                           const std::optional<std::string>& by_line,
                                           pdf::CosDictionary resources);

// Type Font, Subtype Type1, BaseFont, Encoding WinAnsiEncoding.
pdf::CosDictionary stamp_font_resource(std::string_view base_font);

// "w 0 0 h x0 y0 cm" for an image stretched over the rectangle, the scale of
// a form's natural size onto it, or none for a form without a usable size.
std::optional<std::string> picture_placement(const std::array<double, 4>& rect, bool is_image,
                                             const std::optional<std::array<double, 2>>& size);

// The stroked path of a fill-and-sign mark in the rectangle.
std::string mark_strokes(const std::array<double, 4>& rect, MarkKind kind);

// Sets the Matrix that turns a stream drawn in [0 0 w h] (w and h swapped
// for 90 and 270) onto the comment's rectangle; 0 leaves it as it is.
pdf::CosStream apply_quarter_turn(pdf::CosStream stream, int angle,
                                  const std::array<double, 4>& rect);

}  // namespace varnosta::annot
