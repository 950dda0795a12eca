/*
 * Converts decoded images between channel layouts and sample types, choosing the most direct path
 * that fits. convert_image tries a plain copy, then appending opaque alpha, then integer
 * arithmetic for 8 and 16 bits, and otherwise goes through floats. The float path brings integer
 * samples to the range 0 to 1, crosses colour models by way of RGB and packs the result again.
 * Metadata and notes are carried along on each path, but the ICC profile and colour description
 * survive only while the colour model stays the same.
 */
#include "image-codecs/convert_image.hpp"

#include "image-codecs/half_float.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace varnosta::image {

namespace {

enum class Model { Gray, Rgb, Cmyk, Lab };

Model model_of(ChannelLayout layout) {
  switch (without_alpha(layout)) {
    case ChannelLayout::Gray: return Model::Gray;
    case ChannelLayout::Rgb: return Model::Rgb;
    case ChannelLayout::Cmyk: return Model::Cmyk;
    // Whatever is not gray, RGB or CMYK counts as Lab, so a new layout would need a case of its
    // own here.
    default: return Model::Lab;
  }
}

// Alpha is stored last, so this count is also the index of the alpha sample within a pixel.
std::uint32_t colour_channels(ChannelLayout layout) { return channel_count(layout) - (has_alpha(layout) ? 1 : 0); }

DecodedImage build(std::uint32_t width, std::uint32_t height, ChannelLayout layout, SampleType type,
                   std::vector<std::uint8_t> pixels) {
  // Every buffer made here has exactly the size of its layout and type.
  return std::move(check_image_size(width, height, layout, type, std::move(pixels)).value());
}

// memcpy allows any alignment and reads the sample in the machine's own byte order.
std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void store_u16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Path 2: the same pixels with an opaque alpha sample after each.
std::vector<std::uint8_t> append_opaque_alpha(const DecodedImage& source) {
  const std::size_t in_pixel = source.bytes_per_pixel();
  const std::size_t sample = sample_bytes(source.sample_type());
  const std::size_t pixels = std::size_t{source.width()} * source.height();
  std::array<std::uint8_t, 4> opaque{};
  switch (source.sample_type()) {
    case SampleType::U8: opaque[0] = 255; break;
    case SampleType::U16: store_u16(opaque.data(), 65535); break;
    // 0x3C00 is the bit pattern of 1.0 in half precision.
    case SampleType::F16: store_u16(opaque.data(), 0x3C00); break;
    case SampleType::F32: {
      const float one = 1.0F;
      std::memcpy(opaque.data(), &one, 4);
      break;
    }
  }
  // A 16-bit RGB pixel grows from 6 to 8 bytes.
  std::vector<std::uint8_t> out(pixels * (in_pixel + sample));
  const std::uint8_t* src = source.pixels().data();
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(dst, src, in_pixel);
    std::memcpy(dst + in_pixel, opaque.data(), sample);
    src += in_pixel;
    dst += in_pixel + sample;
  }
  return out;
}

// Path 3: 8 and 16 bits within one colour model, or gray widened to RGB.
std::vector<std::uint8_t> integer_path(const DecodedImage& source, ChannelLayout target, SampleType type) {
  const ChannelLayout from = source.layout();
  const std::uint32_t ns = colour_channels(from), nt = colour_channels(target);
  const bool source_alpha = has_alpha(from), target_alpha = has_alpha(target);
  const std::size_t in_sample = sample_bytes(source.sample_type()), out_sample = sample_bytes(type);
  const std::size_t in_pixel = source.bytes_per_pixel();
  const std::size_t out_pixel = std::size_t{channel_count(target)} * out_sample;
  const std::size_t pixels = std::size_t{source.width()} * source.height();
  const bool in16 = source.sample_type() == SampleType::U16, out16 = type == SampleType::U16;
  std::vector<std::uint8_t> out(pixels * out_pixel);
  auto read = [&](const std::uint8_t* p) -> std::uint32_t { return in16 ? load_u16(p) : *p; };
  // Widening multiplies by 257, so 128 becomes 32896 and 255 becomes 65535. Narrowing divides by
  // 257 with rounding, so 32896 comes back as 128 and no 8-bit value changes on a round trip.
  auto write = [&](std::uint8_t* p, std::uint32_t v) {
    if (out16) {
      store_u16(p, static_cast<std::uint16_t>(in16 ? v : v * 257));
    } else {
      *p = static_cast<std::uint8_t>(in16 ? (v + 128) / 257 : v);
    }
  };
  const std::uint8_t* src = source.pixels().data();
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    // A gray source has one colour sample, which is repeated for each target channel; otherwise
    // the channels correspond one to one.
    for (std::uint32_t c = 0; c < nt; ++c) write(dst + c * out_sample, read(src + (ns == 1 ? 0 : c) * in_sample));
    // When the target has no alpha, the source's alpha is dropped without blending it into the
    // colour.
    if (target_alpha) {
      if (source_alpha) {
        // From gray with alpha to RGBA the alpha moves from index 1 to index 3.
        write(dst + nt * out_sample, read(src + ns * in_sample));
      } else if (out16) {
        store_u16(dst + nt * out_sample, 65535);
      } else {
        dst[nt * out_sample] = 255;
      }
    }
    src += in_pixel;
    dst += out_pixel;
  }
  return out;
}

struct Rgb3 {
  float r, g, b;
};

float clamp01(float v) { return std::clamp(v, 0.0F, 1.0F); }

// Takes Lab scaled to 0 to 1 and goes through XYZ with the D50 white point to linear RGB, then
// applies the sRGB curve. An l of 0.5 means L 50, and a or b of 128/255 means 0, the neutral axis.
Rgb3 lab_to_rgb(float l, float a, float b) {
  const float ls = 100.0F * l, as = 255.0F * a - 128.0F, bs = 255.0F * b - 128.0F;
  const float fy = (ls + 16.0F) / 116.0F;
  const float fx = fy + as / 500.0F;
  const float fz = fy - bs / 200.0F;
  // Cubes above 6/29 and follows a straight line below it; the two pieces meet at that point.
  auto g = [](float t) { return t > 0.2068966F ? t * t * t : 0.12841856F * (t - 0.13793103F); };
  const float x = 0.96422F * g(fx), y = g(fy), z = 0.82521F * g(fz);
  const float lr = 3.133856F * x - 1.616867F * y - 0.490615F * z;
  const float lg = -0.978768F * x + 1.916142F * y + 0.033454F * z;
  const float lb = 0.071945F * x - 0.228991F * y + 1.405243F * z;
  auto encode = [](float v) {
    // Colours outside the RGB range are clipped first, since pow of a negative number with this
    // exponent would be NaN.
    v = clamp01(v);
    return v <= 0.0031308F ? 12.92F * v : 1.055F * std::pow(v, 0.41666666F) - 0.055F;
  };
  return {encode(lr), encode(lg), encode(lb)};
}

// The inverse of lab_to_rgb, with the same white point and scaling. White, 1 1 1, gives an L of 1
// and a and b of about 0.502, which is 128/255.
std::array<float, 3> rgb_to_lab(Rgb3 c) {
  auto linear = [](float v) {
    // Float samples may lie outside 0 to 1 and are cut to it here.
    v = clamp01(v);
    return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
  };
  const float r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const float x = 0.436074F * r + 0.385064F * g + 0.14308F * b;
  const float y = 0.222504F * r + 0.716878F * g + 0.060618F * b;
  const float z = 0.013932F * r + 0.097104F * g + 0.714173F * b;
  // The inverse of the curve in lab_to_rgb; the threshold is the cube of 0.2068966.
  auto f = [](float t) { return t > 0.008856453F ? std::cbrt(t) : t / 0.12841856F + 0.13793103F; };
  const float fx = f(x / 0.96422F), fy = f(y), fz = f(z / 0.82521F);
  return {clamp01((116.0F * fy - 16.0F) / 100.0F), clamp01((500.0F * (fx - fy) + 128.0F) / 255.0F),
          clamp01((200.0F * (fy - fz) + 128.0F) / 255.0F)};
}

// Reads as many floats from c as the model has colour channels, one for gray and four for CMYK.
Rgb3 to_rgb(Model model, const float* c) {
  switch (model) {
    case Model::Gray: return {c[0], c[0], c[0]};
    case Model::Rgb: return {c[0], c[1], c[2]};
    // 1 means full ink and k darkens all three channels: 0 1 1 0 gives pure red.
    case Model::Cmyk: {
      const float k = 1.0F - c[3];
      return {(1.0F - c[0]) * k, (1.0F - c[1]) * k, (1.0F - c[2]) * k};
    }
    case Model::Lab: return lab_to_rgb(c[0], c[1], c[2]);
  }
  return {0, 0, 0};
}

// Appends the model's colour channels to out and leaves alpha to the caller.
void from_rgb(Model model, Rgb3 c, std::vector<float>& out) {
  switch (model) {
    // The weights add up to 1, so equal channels keep their value. They are applied to the samples
    // as stored, without undoing any tone curve.
    case Model::Gray: out.push_back(0.2126F * c.r + 0.7152F * c.g + 0.0722F * c.b); return;
    case Model::Rgb: out.insert(out.end(), {c.r, c.g, c.b}); return;
    case Model::Cmyk: {
      // Black takes the share that all three inks have in common. RGB 0.5 0.25 0 gives k 0.5 and
      // inks 0, 0.5 and 1, which to_rgb turns back into the same colour.
      const float k = 1.0F - std::fmax(std::fmax(c.r, c.g), c.b);
      // For black the divisor below would be 0, so it is written as black ink alone.
      if (k >= 1.0F) {
        out.insert(out.end(), {0.0F, 0.0F, 0.0F, 1.0F});
      } else {
        const float d = 1.0F - k;
        out.insert(out.end(), {(1.0F - c.r - k) / d, (1.0F - c.g - k) / d, (1.0F - c.b - k) / d, k});
      }
      return;
    }
    case Model::Lab: {
      const auto lab = rgb_to_lab(c);
      out.insert(out.end(), lab.begin(), lab.end());
      return;
    }
  }
}

std::vector<std::uint8_t> float_path(const DecodedImage& source, ChannelLayout target, SampleType type) {
  const std::vector<float> in = samples_to_float(source.pixels(), source.sample_type());
  // Only the sample type differs, so colour and alpha samples can be repacked in one go.
  if (source.layout() == target) return samples_from_float(in, type);
  const ChannelLayout from = source.layout();
  const std::uint32_t in_channels = channel_count(from), ns = colour_channels(from);
  const Model source_model = model_of(from), target_model = model_of(target);
  const bool same = same_colour_model(from, target);
  const std::size_t pixels = in.size() / in_channels;
  std::vector<float> out;
  out.reserve(pixels * channel_count(target));
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* p = in.data() + i * in_channels;
    const float alpha = has_alpha(from) ? p[ns] : 1.0F;
    // Within one model the colour samples are copied and not sent through RGB, which would change
    // CMYK by working out its black afresh.
    if (same) {
      out.insert(out.end(), p, p + ns);
    } else {
      from_rgb(target_model, to_rgb(source_model, p), out);
    }
    if (has_alpha(target)) out.push_back(alpha);
  }
  return samples_from_float(out, type);
}

}  // namespace

// Alpha plays no part: RGB and RGBA have the same model.
bool same_colour_model(ChannelLayout a, ChannelLayout b) { return model_of(a) == model_of(b); }

// Integer samples are scaled to 0 to 1, while float samples keep their values, even outside that
// range. Bytes at the end that do not fill a sample are ignored.
std::vector<float> samples_to_float(std::span<const std::uint8_t> bytes, SampleType type) {
  const std::size_t size = sample_bytes(type);
  const std::size_t n = bytes.size() / size;
  std::vector<float> out(n);
  const std::uint8_t* p = bytes.data();
  switch (type) {
    case SampleType::U8:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[i]) / 255.0F;
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(load_u16(p + 2 * i)) / 65535.0F;
      break;
    case SampleType::F16:
      for (std::size_t i = 0; i < n; ++i) out[i] = f16_to_f32(load_u16(p + 2 * i));
      break;
    case SampleType::F32:
      // The pointers may be null when there are no samples, and memcpy must not be given those.
      if (n != 0) std::memcpy(out.data(), p, n * 4);
      break;
  }
  return out;
}

// The counterpart of samples_to_float. Only the integer types clamp and round; for F32 the values
// are copied bit for bit.
std::vector<std::uint8_t> samples_from_float(std::span<const float> values, SampleType type) {
  std::vector<std::uint8_t> out(values.size() * sample_bytes(type));
  std::uint8_t* p = out.data();
  auto scaled = [](float v, float max) -> std::uint32_t {
    // Converting NaN to an integer is undefined, so it becomes 0. Other values are clamped and
    // rounded: 0.5 gives 127.5 and thus 128 in 8 bits.
    if (std::isnan(v)) return 0;
    const float r = std::round(clamp01(v) * max);
    return static_cast<std::uint32_t>(std::clamp(r, 0.0F, max));
  };
  switch (type) {
    case SampleType::U8:
      for (std::size_t i = 0; i < values.size(); ++i) p[i] = static_cast<std::uint8_t>(scaled(values[i], 255.0F));
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < values.size(); ++i) {
        store_u16(p + 2 * i, static_cast<std::uint16_t>(scaled(values[i], 65535.0F)));
      }
      break;
    case SampleType::F16:
      for (std::size_t i = 0; i < values.size(); ++i) store_u16(p + 2 * i, f32_to_f16(values[i]));
      break;
    case SampleType::F32:
      if (!values.empty()) std::memcpy(p, values.data(), values.size() * 4);
      break;
  }
  return out;
}

// Leaves the source untouched and returns a new image that owns its pixels.
DecodedImage convert_image(const DecodedImage& source, ChannelLayout layout, SampleType type) {
  const ChannelLayout from = source.layout();
  const SampleType from_type = source.sample_type();
  const std::uint32_t w = source.width(), h = source.height();
  if (from == layout && from_type == type) {
    DecodedImage copy = build(w, h, layout, type, std::vector<std::uint8_t>(source.pixels().begin(),
                                                                            source.pixels().end()));
    // build returns an image with pixels only, so each further member has to be carried over by
    // hand, here and at the end of the function.
    copy.metadata = source.metadata;
    copy.notes = source.notes;
    copy.icc_profile = source.icc_profile;
    copy.colour_description = source.colour_description;
    return copy;
  }
  const bool integers = (from_type == SampleType::U8 || from_type == SampleType::U16) &&
                        (type == SampleType::U8 || type == SampleType::U16);
  std::vector<std::uint8_t> pixels;
  // Tested before the integer path, which would also accept such 8 and 16-bit images. Copying raw
  // bytes works for the float types too and leaves their samples exact.
  if (from_type == type && !has_alpha(from) && layout == with_alpha(from)) {
    pixels = append_opaque_alpha(source);
  } else if (integers && ((model_of(from) == Model::Gray && model_of(layout) == Model::Rgb) ||
                          same_colour_model(from, layout))) {
    pixels = integer_path(source, layout, type);
  } else {
    pixels = float_path(source, layout, type);
  }
  DecodedImage out = build(w, h, layout, type, std::move(pixels));
  out.metadata = source.metadata;
  // The extra planes hold samples of the source's type, so they have to follow the image to the
  // new one.
  if (from_type != type) {
    const std::size_t plane_bytes = std::size_t{w} * h * sample_bytes(from_type);
    for (ExtraSamplePlane& plane : out.metadata.extra_planes) {
      // A plane of any other size stays as it is, because build would throw on a buffer that does
      // not match the dimensions.
      if (plane.samples.size() != plane_bytes) continue;
      DecodedImage gray = build(w, h, ChannelLayout::Gray, from_type, std::move(plane.samples));
      // The recursion stops after one level, since the temporary gray image has no extra planes.
      plane.samples = convert_image(gray, ChannelLayout::Gray, type).release_pixels();
    }
  }
  out.notes = source.notes;
  // A profile made for one colour model cannot describe samples of another, so it is left behind
  // when the model changes.
  if (same_colour_model(from, layout)) {
    out.icc_profile = source.icc_profile;
    out.colour_description = source.colour_description;
  }
  return out;
}

// Gives bare 8-bit RGBA pixels; metadata, notes and profile are lost.
std::vector<std::uint8_t> convert_decoded_image(const DecodedImage& image) {
  return convert_image(image, ChannelLayout::Rgba, SampleType::U8).release_pixels();
}

// Copies the samples without converting; any type other than U16 gives nothing. The values are in
// the machine's byte order and the channels stay interleaved.
std::optional<std::vector<std::uint16_t>> image_samples_u16(const DecodedImage& image) {
  if (image.sample_type() != SampleType::U16) return std::nullopt;
  std::vector<std::uint16_t> out(image.pixels().size() / 2);
  if (!out.empty()) std::memcpy(out.data(), image.pixels().data(), out.size() * 2);
  return out;
}

// Takes the image by value, so a caller that moves it in gets the buffer without a copy.
std::vector<std::uint8_t> take_pixels(DecodedImage image) { return std::move(image).release_pixels(); }

}  // namespace varnosta::image
