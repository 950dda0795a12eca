// From coefficient blocks to samples: dequantisation, the inverse DCT,
// centred bilinear upsampling, the colour transform and the rounding to
// output samples. All arithmetic is f32 in a fixed order (this file is
// built without floating-point contraction), so the samples are the same on
// every compiler and processor.
#include "decoder_state.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::jpeg::detail {

namespace {

constexpr float c0 = 0.35355338f;

// B[x][u] = cos(u (2x + 1) pi / 16) C(u).
struct Basis {
  std::array<std::array<float, 8>, 8> b{};
  Basis() {
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        const float angle = static_cast<float>(u * (2 * x + 1)) * 3.1415927f * 0.0625f;
        // The cosine is taken in double and rounded once, which gives the
        // correctly rounded f32 value whatever the maths library.
        const auto cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
        b[x][u] = cosine * (u == 0 ? c0 : 0.5f);
      }
    }
  }
};

const Basis& basis() {
  static const Basis table;
  return table;
}

// One block's 64 samples into the plane at `out` (row stride `stride`).
void transform_block(std::span<const std::int32_t, 64> coefficients, const std::array<std::uint16_t, 64>& q,
                     float level_shift, float max, float* out, std::size_t stride) {
  bool has_ac = false;
  for (std::size_t k = 1; k < 64 && !has_ac; ++k) has_ac = coefficients[k] != 0;
  if (!has_ac) {
    const float v = std::clamp(
        static_cast<float>(coefficients[0]) * static_cast<float>(q[0]) * c0 * c0 + level_shift, 0.0f, max);
    for (std::size_t y = 0; y < 8; ++y) std::fill_n(out + y * stride, 8, v);
    return;
  }
  std::array<float, 64> f{};
  unsigned rows = 0;  // bit r: natural row r holds a non-zero coefficient
  for (std::size_t k = 0; k < 64; ++k) {
    if (coefficients[k] == 0) continue;
    const std::size_t n = zigzag_to_natural[k];
    f[n] = static_cast<float>(q[k]) * static_cast<float>(coefficients[k]);
    rows |= 1u << (n / 8);
  }
  const auto& b = basis().b;
  std::array<std::array<float, 8>, 8> t{};
  for (std::size_t r = 0; r < 8; ++r) {
    if ((rows & (1u << r)) == 0) continue;
    for (std::size_t x = 0; x < 8; ++x) {
      float sum = -0.0f;
      for (std::size_t u = 0; u < 8; ++u) {
        const float value = f[r * 8 + u];
        if (value != 0.0f) sum += value * b[x][u];
      }
      t[r][x] = sum;
    }
  }
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      float sum = -0.0f;
      for (std::size_t r = 0; r < 8; ++r) {
        if ((rows & (1u << r)) != 0) sum += b[y][r] * t[r][x];
      }
      out[y * stride + x] = std::clamp(sum + level_shift, 0.0f, max);
    }
  }
}

struct Plane {
  std::vector<float> samples;
  std::size_t stride = 0;
  bool full_size = false;  // H = Hmax and V = Vmax: the maps are the identity
  std::vector<SampleMap> columns;
  std::vector<SampleMap> rows;

  float at(std::size_t x, std::size_t y) const { return samples[y * stride + x]; }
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

std::uint8_t output_sample_8(float value) {
  const float v = std::clamp(value, 0.0f, 255.0f);
  const auto t = static_cast<unsigned>(v);
  const unsigned sample = v - static_cast<float>(t) >= 0.5f ? t + 1 : t;
  return static_cast<std::uint8_t>(std::min(sample, 255u));
}

std::uint16_t output_sample_12(float value) {
  const float v = std::clamp(value, 0.0f, 4095.0f);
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

  std::vector<Plane> planes(n);
  for (std::size_t ci = 0; ci < n; ++ci) {
    ComponentState& component = components[ci];
    std::array<std::uint16_t, 64> q{};
    if (component.latched_quant) {
      q = *component.latched_quant;
    } else if (component.tq <= 3 && tables.quant[component.tq].defined) {
      q = tables.quant[component.tq].values;
    } else {
      return malformed("component uses an undefined quantization table");
    }
    Plane& plane = planes[ci];
    plane.stride = static_cast<std::size_t>(component.bw) * 8;
    plane.samples.resize(plane.stride * static_cast<std::size_t>(component.bh) * 8);
    for (std::size_t by = 0; by < component.bh; ++by) {
      for (std::size_t bx = 0; bx < component.bw; ++bx) {
        const std::size_t index = by * static_cast<std::size_t>(component.bw) + bx;
        transform_block(std::span<const std::int32_t, 64>(component.blocks.data() + index * 64, 64), q,
                        level_shift, max, plane.samples.data() + by * 8 * plane.stride + bx * 8, plane.stride);
      }
    }
    std::vector<std::int32_t>().swap(component.blocks);
    plane.full_size = component.h == frame.hmax && component.v == frame.vmax;
    plane.columns = sample_map(width, component.h, frame.hmax, component.cw);
    plane.rows = sample_map(height, component.v, frame.vmax, component.ch);
    if (plane.columns.size() < width || plane.rows.size() < height) return malformed("sample map out of range");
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

  std::array<float, 4> value{};
  std::size_t out = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t ci = 0; ci < n; ++ci) {
        const Plane& p = planes[ci];
        if (p.full_size) {
          value[ci] = p.at(x, y);
          continue;
        }
        const SampleMap& mx = p.columns[x];
        const SampleMap& my = p.rows[y];
        const float p00 = p.at(mx.first, my.first);
        const float p10 = p.at(mx.second, my.first);
        const float p01 = p.at(mx.first, my.second);
        const float p11 = p.at(mx.second, my.second);
        const float top = p00 + (p10 - p00) * mx.weight;
        const float bottom = p01 + (p11 - p01) * mx.weight;
        value[ci] = (bottom - top) * my.weight + top;
      }
      if (transform) {
        const float g = level_shift;
        const float luma = value[0];
        const float cb = value[1] - g;
        const float cr = value[2] - g;
        value[0] = 1.402f * cr + luma;
        value[1] = cr * -0.714136f + (cb * -0.344136f + luma);
        value[2] = cb * 1.772f + luma;
        if (n == 4) value[3] = max - value[3];
      } else if (invert) {
        for (std::size_t ci = 0; ci < 4; ++ci) value[ci] = max - value[ci];
      }
      for (std::size_t ci = 0; ci < n; ++ci) {
        if (wide) {
          wide_out[out++] = output_sample_12(value[ci]);
        } else {
          narrow_out[out++] = output_sample_8(value[ci]);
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
