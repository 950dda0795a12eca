/*
 * Converts colours and rows of samples in any of the colour spaces to 8-bit sRGB, and rows also to
 * gray. Byte input is first tried with convert_bytes_to_rgb8, which handles device and ICC spaces
 * directly; where it returns false, callers go on to the float path in convert_components_to_rgb8.
 * There Indexed, Separation and DeviceN build a list of values in their base space and call the
 * same function again on that base. Converters work on as many whole colours as both input and
 * output hold, and RunLimits carries the flag for failed tint functions.
 */
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/icc.hpp"
#include "tovrin-interpret/settings.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin::interpret {

// Rounds to the nearest step, so 0.5 gives 127.5 + 0.5 = 128. NaN is caught first because casting
// it to an integer is undefined; infinities are clamped.
std::uint8_t to_byte(float v) {
  const float scaled = v * 255.0F + 0.5F;
  if (std::isnan(scaled)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0F, std::max(0.0F, scaled)));
}

namespace {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<float, 9>;

// The Bradford matrix takes XYZ to cone responses, where white points are adapted, and the next
// matrix takes them back. The two must be changed together.
constexpr Mat3 bradford{0.8951F, 0.2664F, -0.1614F, -0.7502F, 1.7135F, 0.0367F, 0.0389F, -0.0685F, 1.0296F};
constexpr Mat3 bradford_inverse{0.9869929F, -0.1470543F, 0.1599627F, 0.4323053F, 0.5183603F,
                                0.0492912F, -0.0085287F, 0.0400428F, 0.9684867F};
constexpr Mat3 xyz_to_srgb{3.2404542F, -1.5371385F, -0.4985314F, -0.969266F, 1.8760108F,
                           0.041556F,  0.0556434F,  -0.2040259F, 1.0572252F};
constexpr Vec3 d65{0.95047F, 1.0F, 1.08883F};

// Matrices are stored row by row.
Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The order of arguments matters: max keeps its first argument when compared with NaN, so NaN
// becomes 0.
float clamp01(float v) { return std::min(1.0F, std::max(0.0F, v)); }

// The sRGB transfer curve.
float transfer(float c) {
  if (c <= 0.0031308F) return clamp01(12.92F * c);
  if (c >= 0.99554525F) return 1;
  return clamp01(1.055F * std::pow(c, 1.0F / 2.4F) - 0.055F);
}

// Turns a lightness of 0..100 into linear 0..1: 100 gives (116 / 116) cubed = 1. Negative input is
// mirrored around zero.
float decode_lightness(float l) {
  if (l < 0) return -decode_lightness(-l);
  if (l > 8) {
    const float t = (l + 16) / 116;
    return t * t * t;
  }
  return l * 0.0011070566F;
}

// Expects XYZ relative to D65, so callers adapt the white point first. Colours outside the sRGB
// range are clipped channel by channel in transfer.
void write_xyz(const Vec3& xyz, std::uint8_t* out) {
  const Vec3 rgb = mul(xyz_to_srgb, xyz);
  for (int i = 0; i < 3; ++i) out[i] = to_byte(transfer(rgb[i]));
}

void cal_rgb_one(const CalRgbParams& p, const float* c, std::uint8_t* out) {
  Vec3 g;
  for (int i = 0; i < 3; ++i) {
    const float v = clamp01(c[i]);
    g[i] = v == 1 ? 1 : std::pow(v, p.gamma[i]);
  }
  const auto& m = p.matrix;
  // The matrix is stored by component: m[0] to m[2] are the X, Y and Z of the first one. Hence the
  // indices step by 3 here, unlike in mul.
  Vec3 xyz{m[0] * g[0] + m[3] * g[1] + m[6] * g[2], m[1] * g[0] + m[4] * g[1] + m[7] * g[2],
           m[2] * g[0] + m[5] * g[1] + m[8] * g[2]};
  if (!(p.white[0] == 1 && p.white[2] == 1)) {
    Vec3 lms = mul(bradford, xyz);
    for (int i = 0; i < 3; ++i) lms[i] /= p.white[i];
    xyz = mul(bradford_inverse, lms);
  }
  if (!(p.black[0] == 0 && p.black[1] == 0 && p.black[2] == 0)) {
    for (int i = 0; i < 3; ++i) {
      // Stretches each axis so that 1 stays 1 and the decoded black value goes to 0.
      const float s = 1 / (1 - decode_lightness(p.black[i]));
      xyz[i] = xyz[i] * s + (1 - s);
    }
  }
  Vec3 lms = mul(bradford, xyz);
  for (int i = 0; i < 3; ++i) lms[i] *= d65[i];
  write_xyz(mul(bradford_inverse, lms), out);
}

void cal_gray_one(const CalGrayParams& p, float a, std::uint8_t* out) {
  const float y = p.white[1] * std::pow(a, p.gamma);
  // This gives gray on the 0..255 scale directly, without write_xyz: y = 1 gives 295.8 - 40.8 =
  // 255, and y below about 0.0026 gives 0.
  const float value = std::max(0.0F, 295.8F * std::cbrt(y) - 40.8F);
  float b = std::min(255.0F, std::max(0.0F, value + 0.5F));
  if (std::isnan(b)) b = 0;
  out[0] = out[1] = out[2] = static_cast<std::uint8_t>(b);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0; }

// The inverse of the CIE Lab curve: a cube above the threshold and a straight line below it. L* =
// 0 gives x = 16/116, which the line takes to 0.
float lab_g(float x) { return x > 0.20689656F ? x * x * x : 0.12841856F * (x - 0.13793103F); }

// With from_lookup the components are table values in 0..1 and are spread over 0..100 and the a
// and b ranges; otherwise they are already in Lab units. Non-finite components count as 0.
void lab_one(const LabParams& p, const float* c, bool from_lookup, std::uint8_t* out) {
  Vec3 w = p.white;
  // The white point is divided by further down, so one that is not positive and finite is replaced
  // as a whole.
  if (!(w[0] > 0 && w[1] > 0 && w[2] > 0 && std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]))) {
    w = {1, 1, 1};
  }
  const float amin = p.range[0], amax = p.range[1], bmin = p.range[2], bmax = p.range[3];
  float l = c[0], a = c[1], b = c[2];
  if (from_lookup) {
    l = clamp01(finite_or_zero(c[0])) * 100;
    // With a range of -128..127, a table byte of 128 arrives as 0.50196 and becomes -128 + 128 =
    // 0, the neutral value.
    a = amin + clamp01(finite_or_zero(c[1])) * (amax - amin);
    b = bmin + clamp01(finite_or_zero(c[2])) * (bmax - bmin);
  }
  const float m = std::isfinite(l) ? (std::min(100.0F, std::max(0.0F, l)) + 16) / 116 : 16.0F / 116;
  const float as = std::isfinite(a) ? std::min(std::max(a, amin), amax) / 500 : 0;
  const float bs = std::isfinite(b) ? std::min(std::max(b, bmin), bmax) / 200 : 0;
  Vec3 xyz{w[0] * lab_g(m + as), w[1] * lab_g(m), w[2] * lab_g(m - bs)};
  const Vec3 ls = mul(bradford, w);
  bool usable = true;
  // A cone response near zero would make the scaling below explode, so such a white point skips
  // the adaptation.
  for (float v : ls) usable = usable && std::isfinite(v) && std::fabs(v) > 1.1920929e-7F;
  if (usable) {
    const Vec3 ld = mul(bradford, d65);
    Vec3 lms = mul(bradford, xyz);
    for (int i = 0; i < 3; ++i) lms[i] *= ld[i] / ls[i];
    xyz = mul(bradford_inverse, lms);
  }
  write_xyz(xyz, out);
}

bool icc_bytes(const InterpIccProfile& profile, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const std::size_t n = profile.components();
  // Trims both sides to whole pixels: 7 bytes of CMYK make one pixel and the other 3 are dropped.
  // No whole pixel at all counts as failure, not as an empty success.
  const std::size_t pixels = std::min(in.size() / n, out.size() / 3);
  if (pixels == 0) return false;
  return icc_convert_bytes(profile, in.first(pixels * n), out.first(pixels * 3));
}

bool icc_floats(const InterpIccProfile& profile, std::span<const float> in, std::span<std::uint8_t> out) {
  const std::size_t n = profile.components();
  const std::size_t pixels = std::min(in.size() / n, out.size() / 3);
  if (pixels == 0) return false;
  std::vector<float> source(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pixels * n));
  if (profile.is_lab() && n == 3) {
    // Brings Lab components to 0..1 for the transform: L* 50 becomes 0.5 and a* 0 becomes 128/255.
    // The input is const, so this works on the copy in source.
    for (std::size_t i = 0; i < pixels; ++i) {
      float* t = &source[i * 3];
      t[0] *= 0.01F;
      t[1] = (t[1] + 128) / 255;
      t[2] = (t[2] + 128) / 255;
    }
  }
  std::vector<float> result(pixels * 3);
  if (!icc_convert_floats(profile, source, result)) return false;
  for (std::size_t i = 0; i < result.size(); ++i) out[i] = to_byte(result[i]);
  return true;
}

std::vector<std::uint8_t> bytes_of(std::span<const float> components) {
  std::vector<std::uint8_t> bytes(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) bytes[i] = to_byte(components[i]);
  return bytes;
}

// Runs the tint function once for each colour of count components, then converts all results in
// the alternate space with one call. A missing or failing function does not stop the row.
bool tinted(RunLimits& limits, const InterpColorSpace& space, std::size_t count,
            const std::optional<InterpFunction>& tint, std::span<const float> components,
            std::span<std::uint8_t> out) {
  if (!space.base || count == 0) return false;
  const InterpColorSpace& alternate = *space.base;
  const std::size_t outputs = alternate.component_count();
  const std::size_t colours = std::min(components.size() / count, out.size() / 3);
  std::vector<float> values;
  values.reserve(colours * outputs);
  for (std::size_t i = 0; i < colours; ++i) {
    std::optional<FunctionValues> result;
    if (tint) result = evaluate_function(*tint, components.subspan(i * count, count));
    if (!result) {
      // The initial colour has exactly outputs values, so the colours after it stay in place.
      const ColorComponents initial = alternate.initial_color();
      values.insert(values.end(), initial.begin(), initial.end());
      limits.color_flag = true;
      continue;
    }
    // Each colour keeps exactly the alternate's count, so that a function
    // giving fewer or more outputs does not shift the colours after it.
    for (std::size_t k = 0; k < outputs; ++k) values.push_back(k < result->size() ? (*result)[k] : 0.0F);
  }
  // Function results are already in the alternate's own units, so they are not marked as table
  // values.
  return convert_components_to_rgb8(limits, alternate, values, out.first(colours * 3), false);
}

bool indexed(RunLimits& limits, const InterpColorSpace& space, const IndexedParams& p,
             std::span<const float> components, std::span<std::uint8_t> out) {
  if (!space.base) return false;
  const std::size_t n = space.base->component_count();
  const std::size_t colours = std::min(components.size(), out.size() / 3);
  std::vector<float> values;
  std::vector<std::size_t> indices(colours);
  values.reserve(colours * n);
  for (std::size_t i = 0; i < colours; ++i) {
    const float x = components[i];
    std::size_t index = 0;
    // Rounds to the nearest entry after clamping, so with hival 3 an input of 1.5 gives 2 and 9
    // gives 3. The index never passes hival, and the table holds hival + 1 entries.
    if (!std::isnan(x)) index = static_cast<std::size_t>(std::min<float>(std::max(x, 0.0F), p.hival) + 0.5F);
    indices[i] = index;
    values.insert(values.end(), p.lookup.begin() + static_cast<std::ptrdiff_t>(index * n),
                  p.lookup.begin() + static_cast<std::ptrdiff_t>((index + 1) * n));
  }
  // The true marks these as table values in 0..1, which a Lab base has to spread over its ranges.
  if (!convert_components_to_rgb8(limits, *space.base, values, out.first(colours * 3), true))
    return false;
  if (p.entries <= p.hival) {
    for (std::size_t i = 0; i < colours; ++i) {
      // Entries the file did not supply are painted black after the conversion, because their zero
      // padding is not black in every base: in CMYK it means no ink.
      if (indices[i] >= p.entries) std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, 0);
    }
  }
  return true;
}

}  // namespace

// A false result tells the caller to use the float path. It comes from families that have no
// direct byte form, and from a failed or empty ICC conversion.
bool convert_bytes_to_rgb8(const InterpColorSpace& space_in, std::span<const std::uint8_t> components,
                           std::span<std::uint8_t> out) {
  const InterpColorSpace& space = space_in.underlying();
  switch (space.family) {
    case ColorFamily::DeviceGray: {
      const std::size_t count = std::min(out.size() / 3, components.size());
      for (std::size_t i = 0; i < count; ++i) out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = components[i];
      return true;
    }
    case ColorFamily::DeviceRGB:
      std::copy_n(components.begin(), std::min(out.size(), components.size()), out.begin());
      return true;
    case ColorFamily::DeviceCMYK: return icc_bytes(builtin_cmyk_profile(), components, out);
    case ColorFamily::IccBased: {
      const IccParams* p = space.icc();
      return p && p->profile && icc_bytes(*p->profile, components, out);
    }
    default: return false;
  }
}

// Patterns are converted as their base. The from_lookup flag matters only to Lab; the other
// families ignore it.
bool convert_components_to_rgb8(RunLimits& limits, const InterpColorSpace& space_in,
                                std::span<const float> c, std::span<std::uint8_t> out,
                                bool from_lookup) {
  const InterpColorSpace& space = space_in.underlying();
  switch (space.family) {
    case ColorFamily::DeviceCMYK: {
      const std::size_t colours = std::min(c.size() / 4, out.size() / 3);
      // CMYK floats are rounded to bytes first, so colours closer than one 8-bit step may come out
      // equal.
      return icc_bytes(builtin_cmyk_profile(), bytes_of(c.first(colours * 4)), out);
    }
    case ColorFamily::DeviceGray: {
      const std::size_t count = std::min(out.size() / 3, c.size());
      for (std::size_t i = 0; i < count; ++i) out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = to_byte(c[i]);
      return true;
    }
    case ColorFamily::DeviceRGB: {
      const std::size_t count = std::min(out.size(), c.size());
      for (std::size_t i = 0; i < count; ++i) out[i] = to_byte(c[i]);
      return true;
    }
    case ColorFamily::IccBased: {
      const IccParams* p = space.icc();
      return p && p->profile && icc_floats(*p->profile, c, out);
    }
    case ColorFamily::CalGray: {
      const std::size_t count = std::min(out.size() / 3, c.size());
      // The params are dereferenced without a check, so a space of this family must have had them
      // set, as the readers do. The same goes for the families below.
      for (std::size_t i = 0; i < count; ++i) cal_gray_one(*space.cal_gray(), c[i], &out[i * 3]);
      return true;
    }
    case ColorFamily::CalRgb: {
      const std::size_t count = std::min(out.size() / 3, c.size() / 3);
      for (std::size_t i = 0; i < count; ++i) cal_rgb_one(*space.cal_rgb(), &c[i * 3], &out[i * 3]);
      return true;
    }
    case ColorFamily::Lab: {
      const std::size_t count = std::min(out.size() / 3, c.size() / 3);
      for (std::size_t i = 0; i < count; ++i) lab_one(*space.lab(), &c[i * 3], from_lookup, &out[i * 3]);
      return true;
    }
    case ColorFamily::Indexed:
      return indexed(limits, space, *space.indexed(), c, out);
    case ColorFamily::Separation: {
      const SeparationParams& p = *space.separation();
      if (p.is_all) {
        const std::size_t count = std::min(out.size() / 3, c.size());
        for (std::size_t i = 0; i < count; ++i) {
          // The tint is ink on all colourants, so it darkens: 0.25 gives 0.75 * 255 + 0.5 =
          // 191.75, stored as 191. Tint function and alternate are not used.
          const std::uint8_t v = to_byte(1 - std::min(1.0F, std::max(0.0F, c[i])));
          out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = v;
        }
        return true;
      }
      return tinted(limits, space, 1, p.tint, c, out);
    }
    case ColorFamily::DeviceN: {
      const DeviceNParams& p = *space.device_n();
      return tinted(limits, space, p.components, p.tint, c, out);
    }
    // Only a Pattern without a base gets here, since underlying() has already stepped through the
    // others.
    case ColorFamily::Pattern: return false;
  }
  return false;
}

// Tries the byte path first for device and ICC spaces and falls back to floats if it fails. The
// result passes through 8 bits even though Rgba holds floats, alpha included: 0.5 comes back as
// 128/255.
std::optional<Rgba> convert_color_components(RunLimits& limits, const InterpColorSpace& space,
                                             std::span<const float> components, float alpha) {
  const InterpColorSpace& b = space.underlying();
  std::uint8_t rgb[3] = {0, 0, 0};
  bool done = false;
  const bool lab_profile = b.family == ColorFamily::IccBased && b.icc() && b.icc()->profile && b.icc()->profile->is_lab();
  switch (b.family) {
    case ColorFamily::DeviceCMYK:
    case ColorFamily::DeviceGray:
    case ColorFamily::DeviceRGB:
    case ColorFamily::IccBased:
      // Lab-data profiles take their components in their own ranges: only
      // the float path maps them.
      if (!lab_profile) done = convert_bytes_to_rgb8(b, bytes_of(components), rgb);
      break;
    default: break;
  }
  if (!done && !convert_components_to_rgb8(limits, b, components, rgb, false)) return std::nullopt;
  const SeparationParams* sep = space.separation();
  const DeviceNParams* dn = space.device_n();
  // Colourants named None leave no mark, so the colour becomes fully transparent whatever alpha
  // was passed in.
  if ((sep && sep->is_none) || (dn && dn->all_none)) alpha = 0;
  return Rgba{rgb[0] / 255.0F, rgb[1] / 255.0F, rgb[2] / 255.0F, to_byte(alpha) / 255.0F};
}

// Falls back to opaque black when there is no space or the conversion fails; the colour's own
// alpha is not used then.
Rgba color_to_rgba(RunLimits& limits, const InterpColor& color) {
  if (color.space) {
    if (auto rgba = convert_color_components(limits, *color.space, color.components, color.alpha))
      return *rgba;
  }
  return Rgba{0, 0, 0, 1};
}

bool color_convert_row(RunLimits& limits, const InterpColorSpace& space_in,
                       std::span<const std::uint8_t> samples, std::span<std::uint8_t> out) {
  const InterpColorSpace& space = space_in.underlying();
  const bool lab_profile = space.icc() && space.icc()->profile && space.icc()->profile->is_lab();
  // Lab profiles must skip this shortcut, because their bytes need the offsets applied below.
  if (!lab_profile && convert_bytes_to_rgb8(space, samples, out)) return true;
  // Other families take components: Indexed its indices, a Lab-data
  // profile L*, a*, b* by the default ranges (0..100, -128..127), the rest
  // v / 255.
  std::vector<float> components(samples.size());
  const bool indices = space.family == ColorFamily::Indexed;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<float>(samples[i]);
    if (indices) {
      components[i] = v;
    } else if (lab_profile) {
      components[i] = i % 3 == 0 ? v / 255.0F * 100.0F : v - 128.0F;
    } else {
      components[i] = v / 255.0F;
    }
  }
  return convert_components_to_rgb8(limits, space, components, out, false);
}

// Passes both spans on as they are, without the trimming to whole pixels done in icc_bytes, so the
// caller has to supply matching sizes.
bool color_convert_row(std::span<const std::uint8_t> cmyk, std::span<std::uint8_t> rgb) {
  return icc_convert_bytes(builtin_cmyk_profile(), cmyk, rgb);
}

bool color_convert_row_to_gray(RunLimits& limits, const InterpColorSpace& space,
                               std::span<const std::uint8_t> samples,
                               std::span<std::uint8_t> gray) {
  if (space.underlying().family == ColorFamily::DeviceGray) {
    std::copy_n(samples.begin(), std::min(samples.size(), gray.size()), gray.begin());
    return true;
  }
  // Sized by the gray output, so the row is converted for as many pixels as gray can hold.
  std::vector<std::uint8_t> rgb(gray.size() * 3);
  if (!color_convert_row(limits, space, samples, rgb)) return false;
  for (std::size_t i = 0; i < gray.size(); ++i) {
    // The weights add up to 100 and the 50 rounds to nearest, so white stays 255, and pure red
    // gives (7650 + 50) / 100 = 77.
    const unsigned v = 30U * rgb[i * 3] + 59U * rgb[i * 3 + 1] + 11U * rgb[i * 3 + 2];
    gray[i] = static_cast<std::uint8_t>((v + 50) / 100);
  }
  return true;
}

}  // namespace tovrin::interpret
