#pragma once

// The pictures that outside renderers write (pdftoppm, mutool draw -o
// x.ppm) and the distance between two of them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace base_testing {

// An RGB picture, 8 bits a sample, rows top to bottom.
struct PpmImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A binary PPM (P6) of maxval 255; nothing for any other file.
inline std::optional<PpmImage> read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  PpmImage image;
  in >> magic >> image.width >> image.height >> max;
  if (!in || magic != "P6" || max != 255 || image.width <= 0 || image.height <= 0) return std::nullopt;
  in.get();
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  if (!in) return std::nullopt;
  return image;
}

// Peak signal-to-noise ratio over every sample, in dB: 0 for pictures of
// different sizes, 99 for equal ones.
inline double psnr(const PpmImage& a, const PpmImage& b) {
  if (a.width != b.width || a.height != b.height) return 0;
  // In integers through plain pointers (the tests are compiled without
  // optimisation): the sum is exact either way, as it was in a double.
  std::uint64_t sum = 0;
  const std::uint8_t* x = a.rgb.data();
  const std::uint8_t* y = b.rgb.data();
  const std::size_t count = std::min(a.rgb.size(), b.rgb.size());
  for (std::size_t k = 0; k < count; ++k) {
    const int d = int{x[k]} - int{y[k]};
    sum += static_cast<std::uint64_t>(d * d);
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.rgb.size()) / static_cast<double>(sum));
}

}  // namespace base_testing
