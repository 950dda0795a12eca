#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The text of one page as extraction delivers it: spans in reading order,
// each with a page-wide line id and a space-before flag.
namespace varnosta::render {

// One glyph, or one replacement text.
struct TextSpan {
  std::string text;  // UTF-8
  // x0, y0, x1, y1 in the page's view space (origin at the top left of the
  // visible page after rotation, y downwards).
  std::array<float, 4> box{};
  // Four corners as x, y pairs: corners 0 and 3 on the left edge, 1 and 2 on
  // the right edge, relative to the glyph's reading direction.
  std::array<float, 8> quad{};
  std::uint64_t attributes = 0;
};

struct ExtractedPageText {
  std::vector<TextSpan> spans;
  std::vector<std::uint32_t> line_ids;      // one per span
  std::vector<std::uint8_t> space_before;  // one per span
  // Where each span's glyph paints when the source knows it apart from the
  // span's box (a Type 3 glyph whose procedure paints away from its
  // advance), in view space: one per span, or empty when none paints away.
  std::vector<std::array<float, 4>> painted;
  bool incomplete = false;
  // Of what made it incomplete, content the page names that could not be
  // read (damaged, not too large).
  bool unreadable = false;
};

}  // namespace varnosta::render
