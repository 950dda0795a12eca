#pragma once

#include "render/extracted_page_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Lines, words and reading order of extracted glyphs. Geometry is in each
// group's upright frame: x along the writing direction, y growing down.
namespace varnosta::render {

using Box = std::array<float, 4>;  // x0, y0, x1, y1

// One glyph as the text device records it.
struct ExtractedGlyph {
  double dx = 1;
  double dy = 0;
  // 0 to 3: the quarter-turn class of the reading direction; any other
  // value: none.
  std::uint64_t orientation = 0;
  TextSpan span;
  // The letter spacing the content gave this glyph, along the reading
  // direction in device units: the character spacing (Tc) in force, which
  // also follows the glyph shown before it with the same, and the numbers
  // of its TJ array since that glyph. Both 0 when the two together stand
  // wider than letter spacing does (`letter_spacing_limit`). Whether they
  // do lie between it and the glyph before it in a line, the line's words
  // tell by the gap between the two.
  float tracked = 0;
  float adjusted = 0;
};

// Letters spaced wider than this share of the font's em (across, so with
// horizontal scaling) stand apart like cells: every reader reads them
// letter by letter.
inline constexpr double letter_spacing_limit = 0.4;

// The reading order of one group of glyphs.
struct GroupReadingOrder {
  std::vector<std::size_t> order;         // glyph indices
  std::vector<std::uint32_t> line_ids;     // from 0 within the group
  std::vector<std::uint8_t> space_before;  // 0 for the first glyph of a line
  float top = 0;                           // smallest device y0 of the group
  std::uint8_t kind = 0;                   // 1: a quarter-turn class
  std::uint8_t orientation = 0;
};

struct ReadingOrder {
  std::vector<std::size_t> order;  // positions into the spans given
  std::vector<std::uint32_t> line_ids;
  std::vector<std::uint8_t> space_before;
};

// The reading order of spans whose boxes are upright.
ReadingOrder build_reading_order(const std::vector<TextSpan>& spans);

// What the layout reads of a span: its upright box and its text, which is
// borrowed from the span and lives as long as it does. Laid out as these,
// a group's glyphs are not copied text and all.
struct LayoutSpan {
  Box box{};
  std::string_view text;
  float tracked = 0;   // as the glyph's
  float adjusted = 0;
};

// The working list a page's layout fills and empties again, kept by a
// thread between its pages: made afresh for each page, it was the largest
// block the page asked for and went back to the system each time.
struct LayoutRoom {
  std::vector<LayoutSpan> spans;
};

// The reading order of the glyphs at `indices`, with one upright box per
// index; indices outside the list are passed over. `room`, when given, is
// the calling thread's.
GroupReadingOrder build_group_reading_order(const std::vector<ExtractedGlyph>& glyphs,
                                            std::vector<std::size_t> indices, std::vector<Box> boxes,
                                            std::uint8_t kind, std::uint8_t orientation,
                                            LayoutRoom* room = nullptr);

// Groups the glyphs by reading direction, orders each group and writes the
// spans into `out` with page-wide line ids. The glyphs' spans are moved out.
void assemble_page_text(std::vector<ExtractedGlyph>& glyphs, float width, float height, ExtractedPageText& out,
                        LayoutRoom* room = nullptr);

// The box of a quadrilateral in a frame turned by the unit direction.
Box rotated_quad_box(const std::array<float, 8>& quad, double dx, double dy);

// How many pair tests one group may spend on merging lines and ordering
// blocks; past it nothing more merges and blocks keep creation order.
inline constexpr std::uint64_t layout_test_budget = 67108864;

}  // namespace varnosta::render
