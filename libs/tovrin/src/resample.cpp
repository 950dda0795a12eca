/*
 * Resizes an image in two passes, each row across and then the columns down, with unrounded floats
 * in between. resample_image first has scaler_limits_ok vet the sizes, since the allocations and
 * unchecked indexing after it rely on that. make_taps then works out, once per axis, which source
 * pixels feed each output position and by how much, and both passes just sum by those lists. Bytes
 * are rounded and clamped once, at the very end.
 */
#include "resample.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

constexpr std::uint64_t p27 = std::uint64_t{1} << 27;
constexpr std::uint64_t p28 = std::uint64_t{1} << 28;
constexpr std::uint64_t p30 = std::uint64_t{1} << 30;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The weight table's size for one axis from n to m pixels.
std::uint64_t table_size(std::uint64_t n, std::uint64_t m) {
  if (n == m) return 0;
  // Four source pixels at least, more when shrinking: 1000 to 300 gives k = 14, hence (64 + 56 +
  // 32) * 300 + 280 = 45880.
  const std::uint64_t k = std::max<std::uint64_t>(ceil_div(4 * n, m), 4);
  return ((((2 * k + 62) / 64) * 64) + 4 * k + 32) * m + 20 * k;
}

// Negative between 1 and 2 (-0.0625 at 1.5), so weighted sums can leave 0..255 and must be clamped
// later.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// One output position's source pixels and their weights (summing to 1).
struct Taps {
  // Position j owns entries first[j] up to first[j] + count[j] of the two flat arrays, which run
  // in parallel.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> index;
  std::vector<float> weight;
};

Taps make_taps(std::uint32_t n, std::uint32_t m, ResampleKernel kernel) {
  Taps t;
  t.first.resize(m);
  t.count.resize(m);
  if (kernel == ResampleKernel::Nearest) {
    // Centre sampling in 32.32 fixed point.
    const std::uint64_t step = (std::uint64_t{n} << 32) / m;
    for (std::uint32_t j = 0; j < m; ++j) {
      t.first[j] = static_cast<std::uint32_t>(t.index.size());
      t.count[j] = 1;
      // The half step aims at the middle of each output pixel: 4 to 2 pixels picks sources 1 and
      // 3, not 0 and 2.
      t.index.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>((j * step + step / 2) >> 32, n - 1)));
      t.weight.push_back(1);
    }
    return t;
  }
  // Shrinking stretches the kernel by n / m so that no source pixel is skipped; enlarging leaves
  // it at its own width.
  const double scale = std::max(static_cast<double>(n) / m, 1.0);
  const double support = 2 * scale;
  for (std::uint32_t j = 0; j < m; ++j) {
    // Pixel centres lie at half-integers: for 4 to 2, j = 0 gives centre 0.5, and with support 4
    // the taps run from -3 to 4.
    const double centre = (j + 0.5) * n / m - 0.5;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
    const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
    t.first[j] = static_cast<std::uint32_t>(t.index.size());
    double sum = 0;
    const std::size_t start = t.weight.size();
    for (std::int64_t i = lo; i <= hi; ++i) {
      const double w = catmull_rom((static_cast<double>(i) - centre) / scale);
      // With equal sizes only the centre weight is non-zero, so each position keeps a single tap
      // of weight 1.
      if (w == 0) continue;
      // Taps beyond the border repeat the edge pixel, so one index may occur several times in a
      // list.
      t.index.push_back(static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, n - 1)));
      t.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    // Sampled weights of a stretched kernel need not add up to 1; dividing by their sum keeps flat
    // areas at their value.
    if (sum != 0) {
      for (std::size_t k = start; k < t.weight.size(); ++k) t.weight[k] = static_cast<float>(t.weight[k] / sum);
    }
    t.count[j] = static_cast<std::uint32_t>(t.weight.size() - start);
  }
  return t;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bool scaler_limits_ok(std::uint64_t w, std::uint64_t h, std::uint64_t tw, std::uint64_t th, std::uint64_t bpp,
                      std::uint64_t length, bool interpolate) {
  // Each side is bounded before the product is taken, so w * h cannot overflow.
  if (bpp == 0 || bpp == 2 || bpp > 4 || w > p28 || h > p28 || w * h > p28 || tw > 65535 || th > 65535 || tw < 1 || th < 1) return false;
  if (length != bpp * w * h) return false;
  if (!interpolate) return tw * th <= p28;
  const bool across = w != tw;
  const bool down = h != th;
  const std::uint64_t rows = std::max<std::uint64_t>(th, 4);
  if (across || down) {
    if (bpp == 4) {
      if (w * h > p28) return false;
      if (across != down && 4 * w * h > p30) return false;
      // For example, 16384 x 12288 RGBA to 8192 rows passes the first test, but 4 * (201326592 +
      // 134217728) exceeds p30 and is refused.
      if (across && down && (w * rows > p28 || 4 * w * h + 4 * w * rows > p30)) return false;
    } else if (across && down && (w * rows > p28 || bpp * w * rows > p30)) {
      return false;
    }
  }
  if (th * w > p28 || w > 1048576 || h > 1048576) return false;
  return table_size(w, tw) + table_size(h, th) <= p27;
}

std::optional<std::vector<std::uint8_t>> resample_image(std::span<const std::uint8_t> data, std::uint32_t w,
                                                        std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                        std::uint32_t channels, ResampleKernel kernel) {
  if (channels != 1 && channels != 3 && channels != 4) return std::nullopt;
  if (!scaler_limits_ok(w, h, tw, th, channels, data.size(), kernel == ResampleKernel::CatmullRom)) {
    return std::nullopt;
  }
  const std::size_t c = channels;
  // Nearest copies single pixels and mixes no colours, so its RGBA goes through as four plain
  // channels.
  const bool alpha = channels == 4 && kernel == ResampleKernel::CatmullRom;
  // Across first, into floats (premultiplied for RGBA).
  const Taps across = make_taps(w, tw, kernel);
  std::vector<float> mid(std::size_t{tw} * h * c);
  std::vector<float> row(std::size_t{w} * c);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = data.data() + std::size_t{y} * w * c;
    for (std::size_t k = 0; k < std::size_t{w}; ++k) {
      const float a = alpha ? in[k * 4 + 3] / 255.0F : 1.0F;
      for (std::size_t ch = 0; ch < c; ++ch) {
        // Colour 200 at alpha 128 becomes about 100.4; alpha itself stays on the 0..255 scale.
        row[k * c + ch] = alpha && ch < 3 ? in[k * c + ch] * a : in[k * c + ch];
      }
    }
    float* out = mid.data() + std::size_t{y} * tw * c;
    for (std::uint32_t j = 0; j < tw; ++j) {
      for (std::size_t ch = 0; ch < c; ++ch) {
        float v = 0;
        for (std::uint32_t t = 0; t < across.count[j]; ++t) {
          const std::uint32_t at = across.first[j] + t;
          v += across.weight[at] * row[std::size_t{across.index[at]} * c + ch];
        }
        out[std::size_t{j} * c + ch] = v;
      }
    }
  }
  // Then down, back to bytes (straight alpha again).
  const Taps down = make_taps(h, th, kernel);
  std::vector<std::uint8_t> result(std::size_t{tw} * th * c);
  std::vector<float> acc(std::size_t{tw} * c);
  for (std::uint32_t r = 0; r < th; ++r) {
    std::fill(acc.begin(), acc.end(), 0.0F);
    for (std::uint32_t t = 0; t < down.count[r]; ++t) {
      const std::uint32_t at = down.first[r] + t;
      const float weight = down.weight[at];
      const float* src = mid.data() + std::size_t{down.index[at]} * tw * c;
      // Adds a whole source row per tap, so memory is read in order rather than column by column.
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += weight * src[k];
    }
    std::uint8_t* out = result.data() + std::size_t{r} * tw * c;
    for (std::size_t k = 0; k < std::size_t{tw}; ++k) {
      if (!alpha) {
        for (std::size_t ch = 0; ch < c; ++ch) out[k * c + ch] = to_byte(acc[k * c + ch]);
        continue;
      }
      const float a = std::clamp(acc[k * 4 + 3], 0.0F, 255.0F);
      out[k * 4 + 3] = to_byte(a);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        // Undoes the premultiplying: 100.4 / (128 / 255) is 200 again. Zero alpha would divide by
        // zero, so it yields black, and the cap stops a tiny alpha from blowing the quotient up
        // before rounding.
        out[k * 4 + ch] = a <= 0 ? 0 : to_byte(std::min(acc[k * 4 + ch] / (a / 255.0F), 255.0F));
      }
    }
  }
  return result;
}

}  // namespace tovrin
