/*
 * Turns YCbCr samples into RGB in place through lookup tables that hold one entry for each
 * possible sample value. read_ycbcr_params picks the black, white and luma values,
 * build_ycbcr_converter expands them into five tables, and convert_ycbcr_pixels builds those once
 * and shares them read-only between pool jobs that write separate ranges of pixels. The parameters
 * and the tables have to be made for the same sample type, because the default levels and the
 * table length both follow from its maximum.
 */
#include "codecs/tiff/ycbcr.hpp"

#include "codecs/tiff/entry_values.hpp"
#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/tiff_bytes.hpp"

#include "base/data_pool.hpp"

#include <cmath>
#include <cstring>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

constexpr std::uint64_t pixels_per_job = 16384;

// Every value of the first entry with the tag, when it has exactly n that
// all read as numbers.
std::optional<std::vector<double>> numbers(const TiffHeader& header, const TiffDirectory& dir, std::uint16_t tag,
                                           std::uint64_t n) {
  const TiffEntry* e = dir.find(tag);
  // The count has to match exactly: an entry with 4 values where 3 are wanted is ignored as a
  // whole, not cut short.
  if (e == nullptr || e->count != n) return std::nullopt;
  std::vector<double> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = tiff_entry_real(header, *e, i);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::uint32_t clamp_round(double v, double max) {
  const double r = std::round(v);
  // Written as a negation so that NaN also gives 0; the casts below then only see values from 1 to
  // max. With a max of 255, -3.2 gives 0, 254.5 gives 255 and 300 gives 255.
  if (!(r > 0)) return 0;
  if (r > max) return static_cast<std::uint32_t>(max);
  return static_cast<std::uint32_t>(r);
}

template <class T>
void convert_job(const YCbCrConverter& conv, std::uint8_t* p, std::uint64_t pixels, std::uint32_t channels) {
  for (std::uint64_t i = 0; i < pixels; ++i, p += std::uint64_t{channels} * sizeof(T)) {
    T s[3];
    // Copying with memcpy lets p be unaligned for T. Samples after the third, such as alpha, are
    // stepped over and keep their values.
    std::memcpy(s, p, sizeof s);
    const auto rgb = ycbcr_to_rgb_pixel(conv, s[0], s[1], s[2]);
    for (int c = 0; c < 3; ++c) s[c] = static_cast<T>(rgb[c]);
    std::memcpy(p, s, sizeof s);
  }
}

}  // namespace

// Starts from full-range defaults and lets each entry replace its own group only when all of its
// values pass, so bad coefficients do not stop good reference levels from being used.
std::optional<YCbCrParams> read_ycbcr_params(bool is_ycbcr, const TiffHeader& header, const TiffDirectory& page,
                                             std::uint64_t compression, SampleType output) {
  if (!is_ycbcr) return std::nullopt;
  const double max = output == SampleType::U16 ? 65535 : 255;
  const double half = output == SampleType::U16 ? 32768 : 128;
  YCbCrParams p{0, max, half, max, half, max, 0.299, 0.587, 0.114};
  // With this compression value the page's own entries are not consulted at all.
  if (compression == 7) return p;
  if (const auto c = numbers(header, page, tag_coefficients, 3)) {
    // The bounds are strict because luma_green becomes a divisor in build_ycbcr_converter. NaN
    // fails both comparisons.
    const bool ok = std::all_of(c->begin(), c->end(), [](double v) { return v > 0 && v < 1; });
    if (ok) {
      p.luma_red = (*c)[0];
      p.luma_green = (*c)[1];
      p.luma_blue = (*c)[2];
    }
  }
  if (const auto r = numbers(header, page, tag_reference_black_white, 6)) {
    bool ok = std::all_of(r->begin(), r->end(), [](double v) { return std::isfinite(v); });
    // White minus black of each pair is a divisor when the tables are built, so one pair with
    // equal levels rejects all six values.
    for (int i = 0; i < 3 && ok; ++i) ok = std::abs((*r)[2 * i + 1] - (*r)[2 * i]) > 2.220446049250313e-16;
    if (ok) {
      p.y_black = (*r)[0];
      p.y_white = (*r)[1];
      p.cb_black = (*r)[2];
      p.cb_white = (*r)[3];
      p.cr_black = (*r)[4];
      p.cr_white = (*r)[5];
    }
  }
  return p;
}

YCbCrConverter build_ycbcr_converter(const YCbCrParams& p, std::uint32_t max) {
  YCbCrConverter c;
  c.max = max;
  const std::size_t n = std::size_t{max} + 1;
  const double m = max;
  // Half the range for chroma: 127 for a max of 255. With the default levels a chroma sample of
  // 128 maps to 0 and 255 maps to 127.
  const double h = (m + 1) * 0.5 - 1;
  // With the default luma weights kr is 1.402 and kb is 1.772.
  const double kr = 2 - 2 * p.luma_red;
  const double kb = 2 - 2 * p.luma_blue;
  c.y.resize(n);
  c.cr_red.resize(n);
  c.cr_green.resize(n);
  c.cb_green.resize(n);
  c.cb_blue.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    const double d = static_cast<double>(v);
    // Stretches black to 0 and white to m: with levels 16 and 235 and a max of 255, sample 16
    // gives 0 and 235 gives 255. Results outside the range stay as they are until the final clamp.
    c.y[v] = (d - p.y_black) * m / (p.y_white - p.y_black);
    const double cb = (d - p.cb_black) * h / (p.cb_white - p.cb_black);
    const double cr = (d - p.cr_black) * h / (p.cr_white - p.cr_black);
    c.cr_red[v] = cr * kr;
    c.cr_green[v] = cr * (-p.luma_red * kr) / p.luma_green;
    c.cb_green[v] = cb * (-p.luma_blue * kb) / p.luma_green;
    c.cb_blue[v] = cb * kb;
  }
  return c;
}

// Sums the table terms in floating point and rounds once at the end. With the default 8-bit
// tables, Y 100, Cb 128 and Cr 255 give red 278.05, clamped to 255, green 9.3, rounded to 9, and
// blue 100.
std::array<std::uint32_t, 3> ycbcr_to_rgb_pixel(const YCbCrConverter& c, std::uint32_t y, std::uint32_t cb,
                                                std::uint32_t cr) {
  // A sample beyond the table adds 0 instead of reading past its end.
  const auto at = [](const std::vector<double>& t, std::uint32_t i) { return i < t.size() ? t[i] : 0.0; };
  const double yy = at(c.y, y);
  const double red = yy + at(c.cr_red, cr);
  const double green = at(c.cr_green, cr) + yy + at(c.cb_green, cb);
  const double blue = yy + at(c.cb_blue, cb);
  return {clamp_round(red, c.max), clamp_round(green, c.max), clamp_round(blue, c.max)};
}

void convert_ycbcr_pixels(const YCbCrParams& params, std::span<std::uint8_t> pixels, std::uint32_t channels,
                          SampleType type, base::DataPool& pool) {
  // With fewer than three channels the buffer is left as it is, since convert_job reads three
  // samples from each pixel.
  if ((type != SampleType::U8 && type != SampleType::U16) || channels < 3) return;
  const YCbCrConverter conv = build_ycbcr_converter(params, type == SampleType::U16 ? 65535 : 255);
  const std::uint64_t pixel = std::uint64_t{channels} * sample_bytes(type);
  const std::uint64_t count = pixels.size() / pixel;
  // Rounds up so that the remainder gets a job: 20,000 pixels make 2 jobs, the second with 3,616.
  // No pixels make no jobs.
  const std::uint64_t jobs = (count + pixels_per_job - 1) / pixels_per_job;
  // The job captures the tables and the other locals by reference, so run must not return before
  // the last job ends.
  pool.run(static_cast<std::size_t>(jobs), [&](std::size_t job) {
    const std::uint64_t first = job * pixels_per_job;
    const std::uint64_t n = std::min(pixels_per_job, count - first);
    std::uint8_t* p = pixels.data() + first * pixel;
    if (type == SampleType::U8) {
      convert_job<std::uint8_t>(conv, p, n, channels);
    } else {
      convert_job<std::uint16_t>(conv, p, n, channels);
    }
  });
}

}  // namespace varnosta::image
