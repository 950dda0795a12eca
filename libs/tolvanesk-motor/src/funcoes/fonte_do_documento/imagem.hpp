#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The records that carry a page image's printed glyphs from the glyph raster
// step to the line fitting, the operation and the glyph style analysis.
// Coordinates are page-image pixels, x to the right, y downwards; positions
// inside a line raster are relative to its top-left pixel (x0, y0).
namespace tolvanesk::motor {

// One recognised line of the page image, as the editor sends it.
// The characters of a UTF-8 text in canonical composition (NFC).
std::u32string nfc_characters(std::string_view text);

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

class ReferenceFont;

// The page image: RGBA rows top to bottom, alpha ignored.
struct PageImage {
  std::span<const std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The line's box widened and cut out of the page: grey levels turned into
// ink coverage; none when the crop is under 4 × 4 pixels or the paper and
// ink differ by less than 40 grey levels.
std::optional<LineRaster> crop_line_raster(const PageImage& image, double x, double y, double width, double height);
// The size of that crop before it is made, 0 × 0 when there is none.
std::pair<std::uint64_t, std::uint64_t> line_crop_size(const PageImage& image, const SampleLine& line);

// The first level of lo..hi at which the running count reaches q of the
// range's total; NaN for an empty range.
double histogram_quantile(const std::array<std::uint32_t, 256>& histogram, int lo, int hi, double q);

struct LabelledInk {
  std::vector<std::uint32_t> labels;  // per pixel, 0 for background
  std::vector<InkComponent> components;  // in label order
};

// 8-connected components of a mask, labelled from 1 in scan order.
LabelledInk label_ink_components(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height);

struct MaskWindow {
  std::vector<std::uint8_t> mask;
  std::int64_t left = 0, top = 0, width = 0, height = 0;
};

// The group's pixels in its box plus one pixel, grown by one pixel.
MaskWindow glyph_segment_mask(const InkGroup& group, std::span<const std::uint32_t> labels, std::uint64_t width,
                              std::uint64_t height);

struct InkEdges {
  double left = 0;
  double right = 0;
  double bottom = 0;
};

// Where the coverage under the mask crosses 0.5 on the left, the right and
// the bottom; none when it never reaches 0.5.
std::optional<InkEdges> glyph_ink_edges(const LineRaster& raster, const MaskWindow& window);

// The raster's coverage at (column, row) when the pixel is inside the
// window and the raster and under a set mask pixel; 0 otherwise.
float glyph_coverage_at(const LineRaster& raster, std::span<const std::uint8_t> mask, std::int64_t left,
                        std::int64_t top, std::int64_t width, std::int64_t height, std::int64_t column,
                        std::int64_t row);
float glyph_coverage_at(const GlyphRaster& glyph, std::int64_t column, std::int64_t row);

// The glyphs of one line matched to its text; none when the line shows no
// usable ink. `retry` allows one more run with the spaces the ink shows.
std::optional<LineGlyphs> glyph_rasters(const PageImage& image, const SampleLine& line, std::uint64_t index,
                                        const ReferenceFont* metrics, bool retry);

// glyph_rasters for every analysable line (8 px per em or more, some
// non-blank text), with the regular or bold metrics, while the crops add up
// to at most 16 times the image's pixels; later lines stay unmeasured.
std::vector<std::optional<LineGlyphs>> measure_lines(const PageImage& image, std::span<const SampleLine> lines,
                                                     const ReferenceFont* regular, const ReferenceFont* bold);

}  // namespace tolvanesk::motor
