#pragma once

#include <array>
#include <cstdint>
#include <span>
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

// The Otsu threshold bin; 127 when every count is in one bin, ties keep the
// lowest bin.
std::uint8_t otsu_threshold(const Histogram& histogram);

// Sorts the values and answers the element at min(n − 1, n / 2); 0 when empty.
double median_in_place(std::vector<double>& values);

// The ink threshold of the whole image.
double image_ink_threshold(const AreaImage& image);

// Whether the area is light text on a dark ground: most samples dark, the
// dark class dark enough, the border dark and the light class well above it.
bool area_is_inverted(const AreaImage& image);

}  // namespace tolvanesk::motor
