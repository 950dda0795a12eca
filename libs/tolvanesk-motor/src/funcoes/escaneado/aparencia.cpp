#include "funcoes/escaneado/aparencia.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

double pixel_luma(const AreaImage& image, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t c = 4 * (x + y * image.width);
  if (image.pixels.size() < c + 3 || c + 3 < c) return 255.0;
  return 0.299 * image.pixels[c] + 0.587 * image.pixels[c + 1] + 0.114 * image.pixels[c + 2];
}

std::uint8_t rounded_luma(double v) {
  double f = std::floor(v);
  if (v - f >= 0.5) f += 1;
  if (!(f > 0)) return 0;
  return f >= 255 ? 255 : static_cast<std::uint8_t>(f);
}

std::uint8_t otsu_threshold(const Histogram& h) {
  double n = 0, s = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    n += h[i];
    s += static_cast<double>(i) * h[i];
  }
  std::uint8_t best = 127;
  double best_score = 0, wb = 0, sb = 0;
  for (std::size_t t = 0; t < 256; ++t) {
    wb += h[t];
    if (wb == 0) continue;
    const double wf = n - wb;
    if (wf == 0) break;
    sb += static_cast<double>(t) * h[t];
    const double d = sb / wb - (s - sb) / wf;
    const double score = d * d * wb * wf;
    if (score > best_score) {
      best = static_cast<std::uint8_t>(t);
      best_score = score;
    }
  }
  return best;
}

double median_in_place(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
  return values[std::min(values.size() - 1, values.size() / 2)];
}

namespace {

// The first bin of [lo, hi] at which twice the running count reaches the
// class count; lo when the class is empty.
std::size_t class_median(const Histogram& h, std::size_t lo, std::size_t hi) {
  std::uint64_t total = 0;
  for (std::size_t i = lo; i <= hi; ++i) total += h[i];
  if (total == 0) return lo;
  std::uint64_t running = 0;
  for (std::size_t i = lo; i <= hi; ++i) {
    running += h[i];
    if (2 * running >= total) return i;
  }
  return hi;
}

}  // namespace

double image_ink_threshold(const AreaImage& image) {
  const double pixels = static_cast<double>(image.width) * static_cast<double>(image.height);
  const auto k = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(std::sqrt(pixels / 400000.0))));
  Histogram h{};
  for (std::uint64_t y = 0; y < image.height; y += k) {
    for (std::uint64_t x = 0; x < image.width; x += k) {
      const std::uint64_t c = 4 * (x + y * image.width);
      if (image.pixels.size() < c + 3) continue;
      ++h[rounded_luma(pixel_luma(image, x, y))];
    }
  }
  return otsu_threshold(h);
}

bool area_is_inverted(const AreaImage& image) {
  const std::uint64_t w = image.width, hgt = image.height;
  if (w < 3 || hgt < 3) return false;
  const std::uint64_t pixels = w * hgt;
  std::uint64_t k = 1;
  if (pixels > 400000) {
    k = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(std::sqrt(static_cast<double>(pixels) / 400000.0))));
  }
  Histogram h{};
  std::uint64_t samples = 0;
  for (std::uint64_t y = 0; y < hgt; y += k) {
    for (std::uint64_t x = 0; x < w; x += k) {
      ++h[rounded_luma(pixel_luma(image, x, y))];
      ++samples;
    }
  }
  const std::size_t t = otsu_threshold(h);
  std::uint64_t dark = 0;
  for (std::size_t i = 0; i <= t; ++i) dark += h[i];
  const std::size_t dark_median = class_median(h, 0, t);
  const std::size_t light_median = t >= 255 ? 255 : class_median(h, t + 1, 255);
  // Every pixel of the first and last row and of the first and last column.
  std::vector<double> border;
  border.reserve(2 * (w + hgt));
  for (std::uint64_t x = 0; x < w; ++x) {
    border.push_back(pixel_luma(image, x, 0));
    border.push_back(pixel_luma(image, x, hgt - 1));
  }
  for (std::uint64_t y = 0; y < hgt; ++y) {
    border.push_back(pixel_luma(image, 0, y));
    border.push_back(pixel_luma(image, w - 1, y));
  }
  const double border_median = median_in_place(border);
  return 2 * dark > samples && dark_median <= 159 && border_median <= static_cast<double>(t) &&
         light_median >= dark_median + 60;
}

}  // namespace tolvanesk::motor
