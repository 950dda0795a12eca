#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The records that carry a page image's printed glyphs from the glyph raster
// step to the line fitting, the operation and the glyph style analysis.
// Coordinates are page-image pixels, x to the right, y downwards; positions
// inside a line raster are relative to its top-left pixel (x0, y0).
namespace tolvanesk::motor {

// One recognised line of the page image, as the editor sends it.
struct SampleLine {
  std::string text;
  double x = 0;  // top-left corner of the line's box
  double y = 0;
  double width = 0;
  double height = 0;
  double px_per_em = 0;
  bool bold = false;
  friend bool operator==(const SampleLine&, const SampleLine&) = default;
};

// The cropped line, shared by every glyph cut from it.
struct LineRaster {
  std::vector<float> coverage;     // ink coverage 0 to 1 per pixel, row-major
  std::vector<std::uint8_t> ink;   // 1 at or below the ink threshold
  double x0 = 0;                   // page-image position of the top-left pixel
  double y0 = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// One 8-connected component of the ink mask; x1 and y1 are exclusive.
struct InkComponent {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint64_t pixels = 0;
  std::uint32_t label = 0;  // from 1, in scan order
  friend bool operator==(const InkComponent&, const InkComponent&) = default;
};

// Components merged into one glyph candidate.
struct InkGroup {
  std::vector<std::uint32_t> labels;  // in component order
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint64_t pixels = 0;
  friend bool operator==(const InkGroup&, const InkGroup&) = default;
};

// The ink assigned to one non-blank character.
struct GlyphSegment {
  std::vector<std::uint8_t> mask;  // one byte per window pixel
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  double ink_left = 0;
  double ink_right = 0;
  double ink_bottom = 0;
};

// One glyph: a window of its line raster and the mask of its ink, grown by
// one pixel in every direction.
struct GlyphRaster {
  std::vector<std::uint8_t> mask;
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  std::shared_ptr<const LineRaster> line;
  double ink_left = 0;
  double ink_right = 0;
  double baseline_y = 0;  // at x = (ink_left + ink_right) / 2
  double px_per_em = 0;
  std::uint32_t character = 0;
};

// Two adjacent non-blank characters that both have a glyph.
struct GlyphPair {
  double gap = 0;  // thousandths of an em between the two inks
  std::uint64_t line = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  bool across_words = false;
  friend bool operator==(const GlyphPair&, const GlyphPair&) = default;
};

// The gap of two glyphs of one line, in thousandths of an em.
double glyph_pair_gap(const GlyphRaster& left, const GlyphRaster& right);

// The result for one line.
struct LineGlyphs {
  std::vector<GlyphRaster> glyphs;  // in text order
  std::vector<GlyphPair> pairs;
  std::string text;        // the text analysed (corrected after the missing-space retry)
  double baseline_y = 0;   // page-image y at the centre of the line's ink
  double left_x = 0;       // page-image x of the line's left ink edge
};

}  // namespace tolvanesk::motor
