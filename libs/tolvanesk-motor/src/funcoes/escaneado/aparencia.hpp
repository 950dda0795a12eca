#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Grey levels and thresholds of the pixels of an area image (8-bit RGBA, rows
// top to bottom, no padding, alpha ignored).
namespace tolvanesk::motor {

using Histogram = std::array<std::uint32_t, 256>;

struct AreaImage {
  std::span<const std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// 0.299 R + 0.587 G + 0.114 B; 255 for a pixel beyond the buffer.
double pixel_luma(const AreaImage& image, std::uint64_t x, std::uint64_t y);

// The luma rounded half up and capped at 255.
std::uint8_t rounded_luma(double luma);

// 1000 × the luma of an RGBA pixel in whole numbers: its exact value, which
// the floating-point luma misses by less than a billionth.
inline std::uint32_t luma_thousandths(const std::uint8_t* p) { return 299u * p[0] + 587u * p[1] + 114u * p[2]; }

// Compares pixels' lumas with one value through their thousandths: a pixel
// whose thousandths are below `below` has a luma under the value, above
// `above` over it; between the two (within a millionth of the value) only
// the floating-point luma tells.
struct LumaCut {
  std::uint32_t below = 0, above = 0;
  explicit LumaCut(double value);
};

// luma_thousandths of the pixels x0 to x1 (exclusive) of row y, written to
// out; 255000 (pixel_luma's 255) for a pixel beyond the buffer.
void row_thousandths(const AreaImage& image, std::uint64_t y, std::uint64_t x0, std::uint64_t x1, std::uint32_t* out);

// The Otsu threshold bin; 127 when every count is in one bin, ties keep the
// lowest bin.
std::uint8_t otsu_threshold(const Histogram& histogram);

// Sorts the values and answers the element at min(n − 1, n / 2); 0 when empty.
double median_in_place(std::vector<double>& values);

// The sum of the counters of bins lo to hi inclusive; 0 when lo > hi.
std::uint64_t histogram_range_sum(const Histogram& histogram, std::size_t lo, std::size_t hi);

// The grid step of the whole-image threshold: max(1, ⌊√(W × H ÷ 400000)⌋).
std::uint64_t ink_threshold_step(std::uint64_t width, std::uint64_t height);

// The ink threshold of the whole image.
double image_ink_threshold(const AreaImage& image);

// Whole pixels of an image that a box covers; x1 and y1 exclusive.
struct PixelBox {
  std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// ⌊x⌋, ⌊y⌋, ⌈x + width⌉ and ⌈y + height⌉, each clamped to the image; NaN
// gives 0.
PixelBox clamp_box_to_pixels(std::uint64_t width, std::uint64_t height, double x, double y, double box_width,
                             double box_height);

// The number of pixels of clamp_box_to_pixels (0 for a box turned inside out).
double clamped_box_pixels(std::uint64_t width, std::uint64_t height, double x, double y, double box_width,
                          double box_height);

// Whether boxes of the lines, clipped to the image, add up to more than 16
// times its area: each line's measures read its own box, and past that the
// per-line work would outrun any timer.
inline bool boxes_exceed_sixteen_areas(double pixels, std::uint64_t width, std::uint64_t height) {
  return pixels > 16 * static_cast<double>(width) * static_cast<double>(height);
}

// Where a line's ink lies in its box, in image pixels: the ink columns of the
// whole box, the rows of its tallest band of dense rows (the x-height band,
// or the cap-height band of a line in capitals) and the median run of ink
// along those rows.
struct InkBand {
  double x_left = 0;
  double x_right = 0;
  double top = 0;
  double bottom = 0;
  double stroke = 0;
};

// The ink band of the line box; none when the box is under 2 × 2 pixels or
// holds no ink.
std::optional<InkBand> line_ink_band(const AreaImage& image, double x, double y, double width, double height);

// The band rows chosen from per-row ink counts: rows holding at least 0.4 of
// the fullest row's count, runs of them merged while the taller of two
// neighbours is at least four times their gap, then the tallest (the first
// among equals). First and last row, or none when every count is 0.
std::optional<std::pair<std::size_t, std::size_t>> densest_row_band(std::span<const std::uint64_t> row_counts);

// The paper and ink colours of a box of the image (channels 0 to 255): the
// box's own grey threshold splits light from dark samples; paper is the
// median of the light ones, ink the median of the darkest 30 % of the dark
// ones, with their share of the samples. No ink (all 0) when the red
// channels of the two classes differ by less than 40 levels.
struct BoxColours {
  double paper_r = 0, paper_g = 0, paper_b = 0;
  double ink_r = 0, ink_g = 0, ink_b = 0;
  double ink_share = 0;
};
BoxColours box_colours(const AreaImage& image, double x, double y, double width, double height);

// The paper around a line: box_colours of the box grown by half its height
// on every side, clipped to the image.
struct PaperColour {
  double r = 0, g = 0, b = 0;
};
PaperColour padded_line_box_paper(const AreaImage& image, double x, double y, double width, double height);

// Whether lowercase letters (Ll) make less than 0.3 of the letters and digits
// (Ll, Lu, Nd) of the text; false when there are none.
bool mostly_capitals(std::string_view text);

// Whether the area is light text on a dark ground: most samples dark, the
// dark class dark enough, the border dark and the light class well above it.
bool area_is_inverted(const AreaImage& image);

}  // namespace tolvanesk::motor
