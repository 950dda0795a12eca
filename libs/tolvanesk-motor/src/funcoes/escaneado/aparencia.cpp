/*
 * Separates dark ink from light paper in an image of four bytes per pixel, and measures what it
 * finds. Pixels become luma values, luma values fill a histogram, and otsu_threshold picks the
 * level at or below which a pixel is dark; the inversion test, the ink band of a line and the
 * colours of a box all build on that split. Large areas are sampled on a grid, while the band of a
 * line reads every pixel of its box. Fast paths work on whole thousandths of luma and go back to
 * the floating-point value where rounding or a comparison would be a tie, so both ways agree. The
 * functions keep no state between calls.
 */
#include "funcoes/escaneado/aparencia.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolvanesk::motor {

namespace {

double luma_at(const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// Four histograms filled in turn and added at the end: runs of one value
// (plain paper) then do not wait on the same counter.
struct SplitHistogram {
  std::array<Histogram, 4> parts{};
  void add(std::size_t i, std::uint8_t v) { ++parts[i & 3][v]; }
  Histogram sum() const {
    Histogram h{};
    for (std::size_t v = 0; v < h.size(); ++v) h[v] = parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v];
    return h;
  }
};

}  // namespace

// Only three bytes are needed at `c`, as the fourth is not read. A pixel beyond the buffer counts
// as white, 255; the second test catches an offset that wraps around.
double pixel_luma(const AreaImage& image, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t c = 4 * (x + y * image.width);
  if (image.pixels.size() < c + 3 || c + 3 < c) return 255.0;
  return luma_at(image.pixels.data() + c);
}

// Turns a luma limit into bounds in whole thousandths, so that most pixels can be decided by
// integers. For 127.5 both bounds are 127500 and only pixels at exactly that value are left to the
// floating-point luma. For 100.0004 `below` is 100001 and `above` is 100000, so no pixel is.
LumaCut::LumaCut(double value) {
  const double x = 1000 * value;
  if (!std::isfinite(x)) {
    above = 300000;  // every pixel between: the luma decides
    return;
  }
  const double lo = std::ceil(x - 1e-6), hi = std::floor(x + 1e-6);
  // 300000 lies above the largest luma, 255000, so clamping there changes no decision and keeps
  // the conversion to 32 bits in range.
  below = lo <= 0 ? 0 : (lo >= 300000 ? 300000 : static_cast<std::uint32_t>(lo));
  above = hi < 0 ? 0 : (hi >= 300000 ? 300000 : static_cast<std::uint32_t>(hi));
}

// Writes x1 - x0 values, for which `out` must have room; an empty range writes nothing.
void row_thousandths(const AreaImage& image, std::uint64_t y, std::uint64_t x0, std::uint64_t x1, std::uint32_t* out) {
  if (x1 <= x0) return;
  const std::uint64_t last = 4 * (x1 - 1 + y * image.width);
  // If the last pixel of the range lies in the buffer, the earlier ones do too, so a single test
  // replaces one per pixel. Otherwise each pixel is tested, and a missing one becomes 255000, the
  // white that pixel_luma gives.
  if (image.pixels.size() >= last + 3 && last + 3 > last) {
    const std::uint8_t* p = image.pixels.data() + 4 * (x0 + y * image.width);
    for (std::uint64_t x = x0; x < x1; ++x, p += 4) *out++ = luma_thousandths(p);
    return;
  }
  for (std::uint64_t x = x0; x < x1; ++x) {
    const std::uint64_t c = 4 * (x + y * image.width);
    *out++ = image.pixels.size() < c + 3 || c + 3 < c ? 255000 : luma_thousandths(image.pixels.data() + c);
  }
}

// Rounds halves up: 127.5 gives 128. The quick branch stops short of 255, so adding 1 cannot wrap
// the byte. Other values are clamped, and NaN fails `f > 0` and gives 0.
std::uint8_t rounded_luma(double v) {
  if (v >= 0 && v < 255) {
    const auto f = static_cast<std::uint8_t>(v);
    return v - f >= 0.5 ? static_cast<std::uint8_t>(f + 1) : f;
  }
  double f = std::floor(v);
  if (v - f >= 0.5) f += 1;
  if (!(f > 0)) return 0;
  return f >= 255 ? 255 : static_cast<std::uint8_t>(f);
}

// Otsu's method: tries each level t as the end of the dark class and keeps the one with the
// largest squared distance between class means, weighted by both class sizes. With 10 pixels at 50
// and 10 at 200, t = 50 scores 150 * 150 * 10 * 10; levels 51 to 199 only equal it, so 50 stays.
// Callers therefore treat `<= t` as dark. An empty or single-level histogram never scores and
// gives 127.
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
    // No pixels are left above t, here or at any later level, and the mean below would divide by
    // zero.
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

// Reorders the caller's values. An even count gives the upper of the two middle values: 3 for 1,
// 2, 3, 4. An empty list gives 0.
double median_in_place(std::vector<double>& values) {
  if (values.empty()) return 0;
  // The value a sort would put at the middle, found without sorting.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end(), [](double a, double b) { return a < b; });
  return *middle;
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
    // On an even split this takes the lower middle: one pixel at 10 and one at 20 give 10, where
    // histogram_middle gives 20.
    if (2 * running >= total) return i;
  }
  return hi;
}

}  // namespace

// `hi` is inclusive and may lie past the last bin; a range with lo above hi sums to 0.
std::uint64_t histogram_range_sum(const Histogram& h, std::size_t lo, std::size_t hi) {
  std::uint64_t sum = 0;
  for (std::size_t i = lo; i <= hi && i < h.size(); ++i) sum += h[i];
  return sum;
}

// The grid step, in both directions, that leaves roughly 400000 samples or somewhat more. For 4000
// x 3000 the root of 30 is 5.47, so the step is 5 and 800 x 600 pixels are read. Small images
// would round down to 0, which would never advance a loop, hence the minimum of 1.
std::uint64_t ink_threshold_step(std::uint64_t width, std::uint64_t height) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(std::sqrt(pixels / 400000.0))));
}

double image_ink_threshold(const AreaImage& image) {
  const std::uint64_t k = ink_threshold_step(image.width, image.height);
  Histogram h{};
  for (std::uint64_t y = 0; y < image.height; y += k) {
    for (std::uint64_t x = 0; x < image.width; x += k) {
      const std::uint64_t c = 4 * (x + y * image.width);
      // A missing pixel is left out here; pixel_luma would count it as white and shift the
      // threshold.
      if (image.pixels.size() < c + 3) continue;
      ++h[rounded_luma(pixel_luma(image, x, y))];
    }
  }
  return otsu_threshold(h);
}

// True for light marks on a dark ground. Four things must hold: more than half the samples are
// dark, the dark median is at most 159, the border's median is on the dark side, and the light
// median is at least 60 above the dark one. With 70% of the samples at 20 and 30% at 230, the
// threshold is 20 and the medians are 20 and 230, so the border decides.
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
  // Bin t + 1 has to exist; at 255 there is no light class to look through.
  const std::size_t light_median = t >= 255 ? 255 : class_median(h, t + 1, 255);
  // Every pixel of the first and last row and of the first and last column.
  std::vector<double> border;
  // Corners are pushed twice, once with their row and once with their column, which makes 2 * (w +
  // hgt) values.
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

namespace {

// ⌊v⌋ or ⌈v⌉ clamped to [0, limit]; NaN gives 0.
std::uint64_t clamp_coordinate(double v, std::uint64_t limit) {
  // Written as a negation so that NaN also takes this branch. The limit is checked before the
  // cast, because converting a double too large for the integer type is undefined.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

// The start rounds down and the end rounds up, so a pixel touched only in part is included, and x1
// and y1 are exclusive. With x = 10.3 and a width of 5.2 the box covers pixels 10 to 15, and x1 is
// 16.
PixelBox clamp_box_to_pixels(std::uint64_t width, std::uint64_t height, double x, double y, double box_width,
                             double box_height) {
  return PixelBox{clamp_coordinate(std::floor(x), width), clamp_coordinate(std::floor(y), height),
                  clamp_coordinate(std::ceil(x + box_width), width),
                  clamp_coordinate(std::ceil(y + box_height), height)};
}

double clamped_box_pixels(std::uint64_t width, std::uint64_t height, double x, double y, double box_width,
                          double box_height) {
  const PixelBox b = clamp_box_to_pixels(width, height, x, y, box_width, box_height);
  // When an end lies before its start, as with a negative width, the inner minimum makes the side
  // 0 instead of letting the unsigned difference wrap.
  return static_cast<double>(b.x1 - std::min(b.x0, b.x1)) * static_cast<double>(b.y1 - std::min(b.y0, b.y1));
}

// Keeps the rows holding at least 0.4 of the fullest row's count, joins them into bands, and
// returns the tallest band as inclusive row numbers; on equal heights the first wins. No rows, or
// only empty ones, give nothing. Past that check the fullest row itself qualifies, so at least one
// band exists.
std::optional<std::pair<std::size_t, std::size_t>> densest_row_band(std::span<const std::uint64_t> counts) {
  std::uint64_t fullest = 0;
  for (const std::uint64_t c : counts) fullest = std::max(fullest, c);
  if (fullest == 0) return std::nullopt;
  const double floor = 0.4 * static_cast<double>(fullest);
  std::vector<std::pair<std::size_t, std::size_t>> bands;
  for (std::size_t r = 0; r < counts.size(); ++r) {
    if (static_cast<double>(counts[r]) < floor) continue;
    if (!bands.empty() && bands.back().second + 1 == r) {
      bands.back().second = r;
    } else {
      bands.emplace_back(r, r);
    }
  }
  // A merge only makes bands taller, which can let an earlier pair merge:
  // look again from the first pair after each one.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
      const double h0 = static_cast<double>(bands[i].second - bands[i].first + 1);
      const double h1 = static_cast<double>(bands[i + 1].second - bands[i + 1].first + 1);
      const double gap = static_cast<double>(bands[i + 1].first - bands[i].second - 1);
      // A gap is bridged when it is at most a quarter of the taller neighbour: rows 0 to 3 take in
      // row 5 across the single row 4, since 4 * 0.25 = 1. Two bands of two rows each would stay
      // apart.
      if (std::max(h0, h1) * 0.25 >= gap) {
        bands[i].second = bands[i + 1].second;
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        merged = true;
        break;
      }
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    if (bands[i].second - bands[i].first > bands[best].second - bands[best].first) best = i;
  }
  return bands[best];
}

// Finds the ink's left and right ends, the top and bottom of its main row band, and a typical
// stroke width, in image pixels. It returns nothing when the clamped box is under 2 pixels either
// way or holds no ink.
std::optional<InkBand> line_ink_band(const AreaImage& image, double x, double y, double width, double height) {
  const PixelBox box = clamp_box_to_pixels(image.width, image.height, x, y, width, height);
  if (box.x1 < box.x0 + 2 || box.y1 < box.y0 + 2) return std::nullopt;
  const std::uint64_t bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  // Each pixel's luma is read once, in thousandths; a luma is at most the
  // box's whole threshold t when its thousandths are under 1000 t, or equal
  // and its floating-point value is.
  std::vector<std::uint32_t> lumas(bw * bh);
  SplitHistogram h;
  for (std::uint64_t r = 0; r < bh; ++r) {
    std::uint32_t* row = lumas.data() + r * bw;
    row_thousandths(image, box.y0 + r, box.x0, box.x1, row);
    for (std::uint64_t c = 0; c < bw; ++c) {
      // Adding 500 rounds to the nearest level: 127499 becomes 127999 and gives 127. At 127500 the
      // sum is exactly 128000, a tie, where the floating-point luma may lie slightly below the
      // half.
      const std::uint32_t up = row[c] + 500, level = up / 1000;
      // Half-way between two levels only the floating-point luma tells.
      h.add(c, level * 1000 == up ? rounded_luma(pixel_luma(image, box.x0 + c, box.y0 + r))
                                  : static_cast<std::uint8_t>(level));
    }
  }
  const std::uint8_t threshold = otsu_threshold(h.sum());
  const std::uint32_t cut = 1000u * threshold;
  std::vector<std::uint8_t> ink(bw * bh);
  std::vector<std::uint64_t> counts(bh, 0);
  std::uint64_t left = bw, right = 0;
  bool any = false;
  for (std::uint64_t r = 0; r < bh; ++r) {
    const std::uint32_t* row = lumas.data() + r * bw;
    std::uint8_t* out = ink.data() + r * bw;
    std::uint32_t n = 0, tie = 0;
    for (std::uint64_t c = 0; c < bw; ++c) {
      const std::uint32_t dark = row[c] < cut ? 1u : 0u;
      out[c] = static_cast<std::uint8_t>(dark);
      n += dark;
      tie |= row[c] == cut ? 1u : 0u;
    }
    // The integers cannot settle a pixel equal to the cut, so its luma is compared again. The row
    // is then counted afresh, because the first pass marked every tie as paper.
    if (tie != 0) {
      n = 0;
      for (std::uint64_t c = 0; c < bw; ++c) {
        if (row[c] != cut) continue;
        out[c] = pixel_luma(image, box.x0 + c, box.y0 + r) <= threshold ? 1 : 0;
      }
      for (std::uint64_t c = 0; c < bw; ++c) n += out[c];
    }
    if (n == 0) continue;
    counts[r] = n;
    // The row holds only 0 and 1 and n is above 0, so memchr finds a pixel and the backward search
    // stops before leaving the row.
    const auto* first = static_cast<const std::uint8_t*>(std::memchr(out, 1, bw));
    std::uint64_t last = bw - 1;
    while (out[last] == 0) --last;
    // The horizontal ends come from every row with ink, including rows outside the band chosen
    // below.
    left = std::min(left, static_cast<std::uint64_t>(first - out));
    right = std::max(right, last);
    any = true;
  }
  if (!any) return std::nullopt;
  const auto band = densest_row_band(counts);
  if (!band) return std::nullopt;
  // Lengths of the horizontal ink runs in the band's rows; their median is the stroke width, so a
  // few long bars hardly move it.
  std::vector<double> runs;
  for (std::uint64_t r = band->first; r <= band->second; ++r) {
    const std::uint8_t* in = ink.data() + r * bw;
    std::uint64_t run = 0;
    for (std::uint64_t c = 0; c < bw; ++c) {
      if (in[c] != 0) {
        ++run;
      } else if (run > 0) {
        runs.push_back(static_cast<double>(run));
        run = 0;
      }
    }
    // A run that reaches the right edge of the box has no paper pixel after it to close it.
    if (run > 0) runs.push_back(static_cast<double>(run));
  }
  InkBand out;
  out.x_left = static_cast<double>(box.x0 + left);
  // The right and bottom edges are exclusive, hence the + 1: with box.x0 = 100 and ink in columns
  // 3 to 40, the edges are 103 and 141.
  out.x_right = static_cast<double>(box.x0 + right + 1);
  out.top = static_cast<double>(box.y0 + band->first);
  out.bottom = static_cast<double>(box.y0 + band->second + 1);
  out.stroke = median_in_place(runs);
  return out;
}

// Digits count as capitals, and characters that are neither letters with case nor digits are
// ignored. "CPF no 123" has 2 lowercase against 6 others, and 2 < 0.3 * 8, so it passes. Text with
// nothing to count gives false, since 0 is not below 0.
bool mostly_capitals(std::string_view text) {
  std::uint64_t lower = 0, upper = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (const char a = text[pos]; (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9')) {
      ++upper;
      ++pos;
      continue;
    } else if (a >= 'a' && a <= 'z') {
      ++lower;
      ++pos;
      continue;
    }
    // Decoding moves `pos` past the character, which is what advances the loop for text outside
    // ASCII.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c > 0x10FFFF) continue;
    switch (u_charType(static_cast<UChar32>(c))) {
      case U_LOWERCASE_LETTER: ++lower; break;
      case U_UPPERCASE_LETTER:
      case U_DECIMAL_DIGIT_NUMBER: ++upper; break;
      default: break;
    }
  }
  return static_cast<double>(lower) < 0.3 * static_cast<double>(lower + upper);
}

namespace {

struct Sample {
  std::uint8_t r = 0, g = 0, b = 0, luma = 0;
};

// The value at the middle of `count` values counted in a histogram: the
// first bin whose running count passes count / 2; 0 when there are none.
double histogram_middle(const Histogram& h, std::uint64_t count) {
  if (count == 0) return 0;
  const std::uint64_t middle = count / 2;
  std::uint64_t below = 0;
  for (std::size_t v = 0; v < h.size(); ++v) {
    below += h[v];
    if (below > middle) return static_cast<double>(v);
  }
  return 255;
}

// Histograms of the three channels of a class of samples, each split in
// two by the sample's position.
struct ChannelCounts {
  std::array<Histogram, 2> r{}, g{}, b{};
  std::uint64_t count = 0;
  void add(std::size_t i, const Sample& s) {
    ++r[i & 1][s.r];
    ++g[i & 1][s.g];
    ++b[i & 1][s.b];
    ++count;
  }
};

double channel_middle(const std::array<Histogram, 2>& parts, std::uint64_t count) {
  Histogram h{};
  for (std::size_t v = 0; v < h.size(); ++v) h[v] = parts[0][v] + parts[1][v];
  return histogram_middle(h, count);
}

// The colours of the box; the paper alone when `ink` is false.
BoxColours colours_of(const AreaImage& image, double x, double y, double width, double height, bool ink) {
  const double area = width * height;
  std::uint64_t k = 1;
  if (area > 400000.0) {
    // Rounding up keeps the grid near or below 400000 samples. The step comes from the requested
    // box before clamping, so it can be huge; it is capped before a cast that would not fit.
    const double step = std::ceil(std::sqrt(area / 400000.0));
    k = step >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(step));
  }
  const PixelBox box = clamp_box_to_pixels(image.width, image.height, x, y, width, height);
  SplitHistogram h;
  std::vector<Sample> samples;
  std::size_t n = 0;
  if (box.x1 > box.x0 && box.y1 > box.y0) {
    // take() writes by index without growing the vector, so it is sized for the full grid first:
    // 10 columns at step 3 need 9 / 3 + 1 = 4, for offsets 0, 3, 6 and 9.
    samples.resize(((box.x1 - box.x0 - 1) / k + 1) * ((box.y1 - box.y0 - 1) / k + 1));
  }
  const auto take = [&](const std::uint8_t* p, std::uint64_t px, std::uint64_t py) {
    const std::uint32_t up = luma_thousandths(p) + 500, level = up / 1000;
    // Half-way between two levels only the floating-point luma tells.
    const std::uint8_t luma = level * 1000 == up ? rounded_luma(pixel_luma(image, px, py)) : static_cast<std::uint8_t>(level);
    samples[n] = Sample{p[0], p[1], p[2], luma};
    h.add(n, luma);
    ++n;
  };
  // If adding the step would wrap around, the loop jumps to the end instead of starting over.
  for (std::uint64_t py = box.y0; py < box.y1; py = py + k < py ? box.y1 : py + k) {
    const std::uint64_t last = 4 * (box.x1 - 1 + py * image.width);
    // The whole row is in the buffer, and a step no larger than the image's width cannot wrap px,
    // so the inner loop needs no checks.
    if (k <= image.width && image.pixels.size() >= last + 3 && last + 3 > last) {
      const std::uint8_t* row = image.pixels.data() + 4 * (box.x0 + py * image.width);
      for (std::uint64_t px = box.x0; px < box.x1; px += k) take(row + 4 * (px - box.x0), px, py);
      continue;
    }
    for (std::uint64_t px = box.x0; px < box.x1; px = px + k < px ? box.x1 : px + k) {
      const std::uint64_t c = 4 * (px + py * image.width);
      if (image.pixels.size() < c + 3) continue;
      take(image.pixels.data() + c, px, py);
    }
  }
  // Missing pixels were skipped, so the unused tail is cut off. A box outside the image leaves no
  // samples, and its paper comes out as 0, 0, 0.
  samples.resize(n);
  // Samples above the box's threshold are paper, the rest dark; each class
  // is counted per channel.
  const std::uint8_t t = otsu_threshold(h.sum());
  BoxColours out;
  if (!ink) {
    ChannelCounts light;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].luma > t) light.add(i, samples[i]);
    }
    // Nothing lies above the threshold, as in a box of one dark colour, so all samples stand for
    // the paper.
    if (light.count == 0) {
      for (std::size_t i = 0; i < samples.size(); ++i) light.add(i, samples[i]);
    }
    out.paper_r = channel_middle(light.r, light.count);
    out.paper_g = channel_middle(light.g, light.count);
    out.paper_b = channel_middle(light.b, light.count);
    return out;
  }
  ChannelCounts light, dark;
  Histogram dark_luma{};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (s.luma > t) {
      light.add(i, s);
    } else {
      dark.add(i, s);
      ++dark_luma[s.luma];
    }
  }
  const ChannelCounts& paper = light.count == 0 ? dark : light;
  out.paper_r = channel_middle(paper.r, paper.count);
  out.paper_g = channel_middle(paper.g, paper.count);
  out.paper_b = channel_middle(paper.b, paper.count);
  // The difference is taken between the red middles of the two classes. Squaring covers both
  // signs, so under 40 levels apart the ink fields keep their defaults.
  const double contrast = channel_middle(light.r, light.count) - channel_middle(dark.r, dark.count);
  if (contrast * contrast < 1600.0 || dark.count == 0) return out;
  // The ink: the first q dark samples of a stable sort by luma, that is
  // every one darker than the luma where the q-th falls, then the first of
  // that luma in the samples' order.
  const std::uint64_t m = dark.count;
  // Three tenths of the dark samples, rounded up and at least one: 7 dark samples give 3. Using
  // the darkest leaves out most of the paler pixels at stroke edges.
  const std::uint64_t q = std::min<std::uint64_t>(
      m, std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(0.3 * static_cast<double>(m))), 1));
  std::size_t cut = 0;
  std::uint64_t darker = 0;
  while (cut < 255 && darker + dark_luma[cut] < q) darker += dark_luma[cut++];
  // How many samples of the cut level are still needed. With 2 at luma 20, 4 at 30 and q = 3, the
  // cut is 30 and one sample is taken there.
  std::uint64_t at_cut = q - darker;
  ChannelCounts darkest;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (s.luma > t) continue;
    if (s.luma < cut) {
      darkest.add(i, s);
    } else if (s.luma == cut && at_cut > 0) {
      darkest.add(i, s);
      --at_cut;
    }
  }
  out.ink_r = channel_middle(darkest.r, darkest.count);
  out.ink_g = channel_middle(darkest.g, darkest.count);
  out.ink_b = channel_middle(darkest.b, darkest.count);
  // The share counts all dark samples, not just those that gave the ink colour.
  out.ink_share = static_cast<double>(m) / static_cast<double>(std::max<std::size_t>(samples.size(), 1));
  return out;
}

}  // namespace

BoxColours box_colours(const AreaImage& image, double x, double y, double width, double height) {
  return colours_of(image, x, y, width, height, true);
}

// Widens the line by half its height on each side, so that paper around the text is sampled as
// well, and keeps the box within the image. For x = 100, y = 50, width 200 and height 20, it reads
// 220 x 40 pixels from 90, 40.
PaperColour padded_line_box_paper(const AreaImage& image, double x, double y, double width, double height) {
  const double left = std::max(std::floor(x - height / 2), 0.0);
  const double top = std::max(std::floor(y - height / 2), 0.0);
  const double w = std::min(std::ceil(width + height), static_cast<double>(image.width) - left);
  const double h = std::min(std::ceil(2 * height), static_cast<double>(image.height) - top);
  const BoxColours c = colours_of(image, left, top, w, h, false);
  return PaperColour{c.paper_r, c.paper_g, c.paper_b};
}

}  // namespace tolvanesk::motor
