// From coefficient blocks to samples: dequantisation, the inverse DCT,
// centred bilinear upsampling, the colour transform and the rounding to
// output samples. All arithmetic is f32 in a fixed order (this file is
// built without floating-point contraction), so the samples are the same on
// every compiler and processor.
#include "decoder_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::jpeg::detail {

namespace {

constexpr float c0 = 0.35355338f;

// B[x][u] = cos(u (2x + 1) pi / 16) C(u).
struct Basis {
  std::array<std::array<float, 8>, 8> b{};
  std::array<std::array<float, 8>, 8> transposed{};
  Basis() {
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        const float angle = static_cast<float>(u * (2 * x + 1)) * 3.1415927f * 0.0625f;
        // The cosine is taken in double and rounded once, which gives the
        // correctly rounded f32 value whatever the maths library.
        const auto cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
        b[x][u] = cosine * (u == 0 ? c0 : 0.5f);
        transposed[u][x] = b[x][u];
      }
    }
  }
};

const Basis& basis() {
  static const Basis table;
  return table;
}

float clamp_sample(float v, float max) { return std::min(std::max(v, 0.0f), max); }

// One block's 64 samples into the plane at `out` (row stride `stride`).
// The row pass adds, for each output column x, the terms F[r][u] B[x][u]
// of the non-zero F in increasing u; the column pass adds B[y][r] T[r][x]
// over the rows r that hold a non-zero coefficient, in increasing r. Each
// sum starts from -0.0; the loops run over x innermost, which keeps every
// sum's order.
void transform_block(std::span<const std::int32_t, 64> coefficients, const std::array<std::uint16_t, 64>& q,
                     float level_shift, float max, float* out, std::size_t stride) {
  bool has_ac = false;
  for (std::size_t k = 1; k < 64; ++k) has_ac |= coefficients[k] != 0;
  if (!has_ac) {
    const float v = clamp_sample(
        static_cast<float>(coefficients[0]) * static_cast<float>(q[0]) * c0 * c0 + level_shift, max);
    for (std::size_t y = 0; y < 8; ++y) std::fill_n(out + y * stride, 8, v);
    return;
  }
  // F of a zero coefficient is q x 0 = 0, as if it were not set.
  std::array<float, 64> f;
  unsigned rows = 0;  // bit r: natural row r holds a non-zero coefficient
  for (std::size_t k = 0; k < 64; ++k) {
    const std::size_t n = zigzag_to_natural[k];
    f[n] = static_cast<float>(q[k]) * static_cast<float>(coefficients[k]);
    rows |= static_cast<unsigned>(coefficients[k] != 0) << (n / 8);
  }
  const auto& bt = basis().transposed;  // bt[u][x] = B[x][u]
  const auto& b = basis().b;
  std::array<std::array<float, 8>, 8> t;
  for (std::size_t r = 0; r < 8; ++r) {
    if ((rows & (1u << r)) == 0) continue;
    std::array<float, 8> sum;
    sum.fill(-0.0f);
    for (std::size_t u = 0; u < 8; ++u) {
      const float value = f[r * 8 + u];
      if (value == 0.0f) continue;
      for (std::size_t x = 0; x < 8; ++x) sum[x] += value * bt[u][x];
    }
    t[r] = sum;
  }
  for (std::size_t y = 0; y < 8; ++y) {
    std::array<float, 8> sum;
    sum.fill(-0.0f);
    for (std::size_t r = 0; r < 8; ++r) {
      if ((rows & (1u << r)) == 0) continue;
      const float weight = b[y][r];
      for (std::size_t x = 0; x < 8; ++x) sum[x] += weight * t[r][x];
    }
    for (std::size_t x = 0; x < 8; ++x) out[y * stride + x] = clamp_sample(sum[x] + level_shift, max);
  }
}

// The samples of one component, transformed a block row at a time as the
// output rows reach them; two block rows are held, enough for the two
// sample rows that one output row mixes.
class Plane {
 public:
  Plane(const ComponentState& component, const std::array<std::uint16_t, 64>& q, float level_shift, float max,
        const FrameHeader& frame, std::size_t width, std::size_t height)
      : component_(component), q_(q), level_shift_(level_shift), max_(max),
        stride_(static_cast<std::size_t>(component.bw) * 8),
        full_size_(component.h == frame.hmax && component.v == frame.vmax), full_width_(component.h == frame.hmax),
        columns_(sample_map(width, component.h, frame.hmax, component.cw)),
        rows_(sample_map(height, component.v, frame.vmax, component.ch)) {
    for (auto& slot : slots_) slot.samples.resize(stride_ * 8);
  }

  bool maps_cover(std::size_t width, std::size_t height) const {
    return columns_.size() >= width && rows_.size() >= height;
  }

  // The component's values along output row y: a sample row of its own,
  // or the bilinear mix of two rows written into `buffer`. Where a weight
  // is 0 the mix equals its first sample, which is read directly.
  const float* output_row(std::size_t y, std::size_t width, float* buffer) {
    if (full_size_) return sample_row(y, y);
    const SampleMap& my = rows_[y];
    const float wy = my.weight;
    const float* top = nullptr;
    const float* bottom = nullptr;
    if (full_width_) {
      top = sample_row(my.first, my.second);
      bottom = sample_row(my.second, my.first);
    } else {
      top = mixed_row(my.first, my.second, width);
      bottom = mixed_row(my.second, my.first, width);
    }
    if (wy == 0.0f) return top;
    for (std::size_t x = 0; x < width; ++x) buffer[x] = (bottom[x] - top[x]) * wy + top[x];
    return buffer;
  }

 private:
  struct Slot {
    std::vector<float> samples;
    std::uint64_t block_row = std::numeric_limits<std::uint64_t>::max();
  };

  // Sample row `row` mixed along the column map: for each output column,
  // p(x0) + (p(x1) - p(x0)) wx. The last two are kept, as consecutive
  // output rows share them.
  const float* mixed_row(std::uint64_t row, std::uint64_t keep, std::size_t width) {
    for (Mixed& m : mixed_) {
      if (m.row == row) return m.samples.data();
    }
    Mixed& m = mixed_[0].row == keep ? mixed_[1] : mixed_[0];
    m.row = row;
    m.samples.resize(width);
    const float* r = sample_row(row, keep);
    for (std::size_t x = 0; x < width; ++x) {
      const SampleMap& mx = columns_[x];
      m.samples[x] = r[mx.first] + (r[mx.second] - r[mx.first]) * mx.weight;
    }
    return m.samples.data();
  }

  // Sample row `row`, keeping the block row of row `keep` held too.
  const float* sample_row(std::uint64_t row, std::uint64_t keep) {
    const std::uint64_t block_row = row / 8;
    for (Slot& slot : slots_) {
      if (slot.block_row == block_row) return slot.samples.data() + (row % 8) * stride_;
    }
    Slot& slot = slots_[0].block_row == keep / 8 ? slots_[1] : slots_[0];
    slot.block_row = block_row;
    const std::size_t bw = static_cast<std::size_t>(component_.bw);
    for (std::size_t bx = 0; bx < bw; ++bx) {
      const std::size_t index = static_cast<std::size_t>(block_row) * bw + bx;
      transform_block(std::span<const std::int32_t, 64>(component_.blocks.data() + index * 64, 64), q_,
                      level_shift_, max_, slot.samples.data() + bx * 8, stride_);
    }
    return slot.samples.data() + (row % 8) * stride_;
  }

  const ComponentState& component_;
  std::array<std::uint16_t, 64> q_;
  float level_shift_;
  float max_;
  std::size_t stride_;
  bool full_size_;
  bool full_width_;
  std::vector<SampleMap> columns_;
  std::vector<SampleMap> rows_;
  std::array<Slot, 2> slots_;
  struct Mixed {
    std::vector<float> samples;
    std::uint64_t row = std::numeric_limits<std::uint64_t>::max();
  };
  std::array<Mixed, 2> mixed_;
};

}  // namespace

std::vector<SampleMap> sample_map(std::uint64_t count, std::uint8_t factor, std::uint8_t max_factor,
                                  std::uint64_t samples) {
  std::vector<SampleMap> map(static_cast<std::size_t>(count));
  const std::uint64_t last = samples == 0 ? 0 : samples - 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    float s = (static_cast<float>(i) + 0.5f) * static_cast<float>(factor) / static_cast<float>(max_factor) - 0.5f;
    s = std::max(s, 0.0f);
    const std::uint64_t first = std::min(static_cast<std::uint64_t>(std::floor(s)), last);
    const std::uint64_t second = std::min(first + 1, last);
    map[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second),
                                        std::clamp(s - static_cast<float>(first), 0.0f, 1.0f)};
  }
  return map;
}

std::uint16_t output_sample_12(float value) {
  const float v = clamp_sample(value, 4095.0f);
  return static_cast<std::uint16_t>(std::clamp(std::round(v * 65535.0f / 4095.0f), 0.0f, 65535.0f));
}

bool applies_colour_transform(const FrameHeader& frame, bool adobe_present, std::uint8_t adobe_transform) {
  const auto& c = frame.components;
  if (c.size() == 3) {
    if (adobe_present && adobe_transform == 0) return false;
    return !(c[0].id == 0x52 && c[1].id == 0x47 && c[2].id == 0x42);
  }
  if (c.size() == 4) return adobe_present && adobe_transform == 2;
  return false;
}

std::expected<JpegImage, JpegError> reconstruct(const FrameHeader& frame, std::vector<ComponentState>& components,
                                                const TableSlots& tables, bool incomplete, bool adobe_present,
                                                std::uint8_t adobe_transform) {
  const float max = frame.precision == 8 ? 255.0f : 4095.0f;
  const float level_shift = (1.0f + max) * 0.5f;
  const std::size_t width = frame.width;
  const std::size_t height = frame.height;
  const std::size_t n = components.size();

  std::vector<Plane> planes;
  planes.reserve(n);
  for (std::size_t ci = 0; ci < n; ++ci) {
    const ComponentState& component = components[ci];
    std::array<std::uint16_t, 64> q{};
    if (component.latched_quant) {
      q = *component.latched_quant;
    } else if (component.tq <= 3 && tables.quant[component.tq].defined) {
      q = tables.quant[component.tq].values;
    } else {
      return malformed("component uses an undefined quantization table");
    }
    planes.emplace_back(component, q, level_shift, max, frame, width, height);
    if (!planes.back().maps_cover(width, height)) return malformed("sample map out of range");
  }

  const bool transform = applies_colour_transform(frame, adobe_present, adobe_transform);
  const bool invert = n == 4 && !transform;
  const bool wide = frame.precision != 8;
  JpegImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.incomplete = incomplete;
  image.components = static_cast<std::uint8_t>(n);
  std::vector<std::uint8_t> narrow_out;
  std::vector<std::uint16_t> wide_out;
  if (wide) {
    wide_out.resize(width * height * n);
  } else {
    narrow_out.resize(width * height * n);
  }

  // Row by row: each component's values along the row, then the colour
  // step and the rounding of every pixel.
  std::vector<std::vector<float>> buffers(n, std::vector<float>(width));
  std::array<std::vector<float>, 3> colour;
  std::array<std::vector<std::uint8_t>, 3> rounded;
  if (!wide && n == 3 && transform) {
    for (auto& row : colour) row.resize(width);
    for (auto& row : rounded) row.resize(width);
  }
  std::array<const float*, 4> rows{};
  std::array<float, 4> value{};
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t ci = 0; ci < n; ++ci) rows[ci] = planes[ci].output_row(y, width, buffers[ci].data());
    std::uint8_t* narrow_row = wide ? nullptr : narrow_out.data() + y * width * n;
    std::uint16_t* wide_row = wide ? wide_out.data() + y * width * n : nullptr;
    if (!wide && n == 1) {
      for (std::size_t x = 0; x < width; ++x) narrow_row[x] = output_sample_8(rows[0][x]);
      continue;
    }
    if (!wide && n == 3 && transform) {
      // Channel by channel into whole rows, then interleaved.
      float* red = colour[0].data();
      float* green = colour[1].data();
      float* blue = colour[2].data();
      for (std::size_t x = 0; x < width; ++x) {
        const float luma = rows[0][x];
        const float cb = rows[1][x] - level_shift;
        const float cr = rows[2][x] - level_shift;
        red[x] = 1.402f * cr + luma;
        green[x] = cr * -0.714136f + (cb * -0.344136f + luma);
        blue[x] = cb * 1.772f + luma;
      }
      for (std::size_t c = 0; c < 3; ++c) {
        const float* in = colour[c].data();
        std::uint8_t* bytes = rounded[c].data();
        for (std::size_t x = 0; x < width; ++x) bytes[x] = output_sample_8(in[x]);
      }
      for (std::size_t x = 0; x < width; ++x) {
        narrow_row[3 * x] = rounded[0][x];
        narrow_row[3 * x + 1] = rounded[1][x];
        narrow_row[3 * x + 2] = rounded[2][x];
      }
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t ci = 0; ci < n; ++ci) value[ci] = rows[ci][x];
      if (transform) {
        const float luma = value[0];
        const float cb = value[1] - level_shift;
        const float cr = value[2] - level_shift;
        value[0] = 1.402f * cr + luma;
        value[1] = cr * -0.714136f + (cb * -0.344136f + luma);
        value[2] = cb * 1.772f + luma;
        if (n == 4) value[3] = max - value[3];
      } else if (invert) {
        for (std::size_t ci = 0; ci < 4; ++ci) value[ci] = max - value[ci];
      }
      for (std::size_t ci = 0; ci < n; ++ci) {
        if (wide) {
          wide_row[x * n + ci] = output_sample_12(value[ci]);
        } else {
          narrow_row[x * n + ci] = output_sample_8(value[ci]);
        }
      }
    }
  }
  if (wide) {
    image.samples = std::move(wide_out);
  } else {
    image.samples = std::move(narrow_out);
  }
  return image;
}

}  // namespace varnosta::jpeg::detail
