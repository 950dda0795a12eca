#include "pixels.hpp"

#include "resample.hpp"

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/mesh.hpp"
#include "tovrin-interpret/shading.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

using interpret::Matrix;
using interpret::Rect;

namespace {

constexpr std::uint64_t max_pixels = std::uint64_t{1} << 28;

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127) / 255);
}

// RGB bytes of every decoded pixel, or none when the colours do not convert.
std::optional<std::vector<std::uint8_t>> rgb_of(const interpret::InterpDecodedImage& decoded) {
  const std::size_t count = std::size_t{decoded.width} * decoded.height;
  switch (decoded.kind) {
    case interpret::DecodedImageKind::Rgb8:
      if (decoded.pixels.size() < count * 3) return std::nullopt;
      return std::vector<std::uint8_t>(decoded.pixels.begin(), decoded.pixels.begin() + static_cast<std::ptrdiff_t>(count * 3));
    case interpret::DecodedImageKind::Luma8: {
      if (decoded.pixels.size() < count) return std::nullopt;
      std::vector<std::uint8_t> rgb(count * 3);
      for (std::size_t k = 0; k < count; ++k) rgb[k * 3] = rgb[k * 3 + 1] = rgb[k * 3 + 2] = decoded.pixels[k];
      return rgb;
    }
  }
  return std::nullopt;
}

// The alpha of a mask brought to w × h by nearest samples.
std::vector<std::uint8_t> alpha_at(const interpret::InterpDecodedMask& mask, std::uint32_t w, std::uint32_t h) {
  if (mask.width == w && mask.height == h && mask.alpha.size() >= std::size_t{w} * h) {
    return std::vector<std::uint8_t>(mask.alpha.begin(), mask.alpha.begin() + static_cast<std::ptrdiff_t>(std::size_t{w} * h));
  }
  std::vector<std::uint8_t> out(std::size_t{w} * h, 255);
  if (mask.width == 0 || mask.height == 0 || mask.alpha.size() < std::size_t{mask.width} * mask.height) return out;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t my = static_cast<std::uint32_t>((std::uint64_t{y} * 2 + 1) * mask.height / (std::uint64_t{h} * 2));
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t mx = static_cast<std::uint32_t>((std::uint64_t{x} * 2 + 1) * mask.width / (std::uint64_t{w} * 2));
      out[std::size_t{y} * w + x] = mask.alpha[std::size_t{my} * mask.width + mx];
    }
  }
  return out;
}

// The device size of a w × h pixel grid under `to_device` (rounded up,
// at least 1 and at most the surface limit).
std::pair<std::uint32_t, std::uint32_t> device_size(const Matrix& to_device, std::uint32_t w, std::uint32_t h) {
  const double sx = std::hypot(to_device.a, to_device.b);
  const double sy = std::hypot(to_device.c, to_device.d);
  auto side = [](double v) {
    if (!std::isfinite(v)) return raster::max_side;
    return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 1.0, static_cast<double>(raster::max_side)));
  };
  return {side(sx * w), side(sy * h)};
}

// Premultiplied RGBA bytes (four a pixel) as a pixmap.
std::shared_ptr<raster::Pixmap> pixmap_of(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                          bool opaque) {
  auto pixmap = std::make_shared<raster::Pixmap>();
  pixmap->width = w;
  pixmap->height = h;
  pixmap->opaque = opaque;
  pixmap->words.resize(std::size_t{w} * h);
  for (std::size_t k = 0; k < pixmap->words.size(); ++k) {
    pixmap->words[k] = raster::pack_premultiplied(rgba[k * 4], rgba[k * 4 + 1], rgba[k * 4 + 2], rgba[k * 4 + 3]);
  }
  return pixmap;
}

void premultiply_all(std::vector<std::uint8_t>& rgba) {
  for (std::size_t k = 0; k + 3 < rgba.size(); k += 4) {
    for (int c = 0; c < 3; ++c) rgba[k + c] = premultiply(rgba[k + c], rgba[k + 3]);
  }
}

// The pixmap surrounded by `border` transparent pixels on every side, or
// none past the surface limit.
std::shared_ptr<raster::Pixmap> with_border(const raster::Pixmap& inner, std::uint32_t border) {
  const std::uint64_t pw = std::uint64_t{inner.width} + 2 * border;
  const std::uint64_t ph = std::uint64_t{inner.height} + 2 * border;
  if (pw > raster::max_side || ph > raster::max_side || pw * ph > max_pixels) return nullptr;
  auto padded = std::make_shared<raster::Pixmap>();
  padded->width = static_cast<std::uint32_t>(pw);
  padded->height = static_cast<std::uint32_t>(ph);
  padded->opaque = false;
  padded->words.assign(static_cast<std::size_t>(pw * ph), 0);
  for (std::uint32_t y = 0; y < inner.height; ++y) {
    std::copy_n(inner.words.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * inner.width), inner.width,
                padded->words.begin() + static_cast<std::ptrdiff_t>((y + border) * pw + border));
  }
  return padded;
}

// Premultiplied pixels of RGB (and alpha) bytes, reduced to about the
// device pixels they cover: by the area average when the image does not
// ask for interpolation, by our Catmull-Rom resampler when it does. Images
// inside a filled Type 3 glyph also get a 2-pixel transparent border, so
// that their edges fade rather than stretch.
std::optional<PlacedPixmap> make_pixmap(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, bool opaque,
                                        bool interpolate, bool type3, const Matrix& pixel_to_device) {
  const double sx = std::hypot(pixel_to_device.a, pixel_to_device.b);
  const double sy = std::hypot(pixel_to_device.c, pixel_to_device.d);
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx < std::ldexp(1.0, -150) || sy < std::ldexp(1.0, -150)) {
    return std::nullopt;
  }
  const bool down = sx < 1 - std::ldexp(1.0, -25) || sy < 1 - std::ldexp(1.0, -25);
  // Images inside Type 3 glyphs are area-averaged too: taking nearest
  // samples instead aliases small pictures (flags drawn as glyphs) well
  // below what the other renderers show.
  const bool box_ok = down && !interpolate && std::max(w, h) <= 1048576;
  const bool too_big = w > raster::max_side || h > raster::max_side;
  std::uint32_t fw = w;
  std::uint32_t fh = h;
  raster::Quality quality = interpolate ? raster::Quality::Best : raster::Quality::Bilinear;
  const bool enlarged = sx > 1.0100000500679016 || sy > 1.0100000500679016;
  if (!interpolate && enlarged) quality = std::min(w, h) >= 512 ? raster::Quality::Bilinear : raster::Quality::Nearest;

  if (down && !box_ok && !too_big) {
    // The target in f32, as the device size is measured elsewhere.
    auto side = [](double scale, std::uint32_t n) {
      const float v = std::ceil(static_cast<float>(scale) * static_cast<float>(n));
      return static_cast<std::uint32_t>(std::clamp(v, 1.0F, static_cast<float>(raster::max_side)));
    };
    const std::uint32_t tw = side(sx, w);
    const std::uint32_t th = side(sy, h);
    if (tw != w || th != h) {
      const std::uint32_t channels = opaque ? 3 : 4;
      std::vector<std::uint8_t> packed;
      if (channels == 3) {
        packed.resize(std::size_t{w} * h * 3);
        for (std::size_t k = 0; k < std::size_t{w} * h; ++k) std::copy_n(&rgba[k * 4], 3, &packed[k * 3]);
      }
      const std::span<const std::uint8_t> data = channels == 3 ? std::span<const std::uint8_t>(packed) : rgba;
      // Outside the resampler's limits the image is drawn at its own size.
      if (auto resampled = resample_image(data, w, h, tw, th, channels, ResampleKernel::CatmullRom)) {
        if (channels == 3) {
          rgba.assign(std::size_t{tw} * th * 4, 255);
          for (std::size_t k = 0; k < std::size_t{tw} * th; ++k) std::copy_n(&(*resampled)[k * 3], 3, &rgba[k * 4]);
        } else {
          rgba = std::move(*resampled);
        }
        fw = tw;
        fh = th;
      }
    }
  } else if (box_ok || too_big) {
    // The area average only reduces; sides past the surface limit are
    // reduced whatever the image asks.
    auto [tw, th] = device_size(pixel_to_device, w, h);
    const std::uint32_t nw = std::min({tw, w, raster::max_side});
    const std::uint32_t nh = std::min({th, h, raster::max_side});
    if (nw != w || nh != h) {
      // Premultiply before averaging; the average of opaque pixels is opaque.
      if (!opaque) premultiply_all(rgba);
      auto reduced = box_downscale(rgba, w, h, nw, nh, 4);
      if (!reduced) return std::nullopt;
      fw = nw;
      fh = nh;
      Matrix back = Matrix::scale(static_cast<double>(w) / fw, static_cast<double>(h) / fh) * pixel_to_device;
      std::shared_ptr<raster::Pixmap> pixmap = pixmap_of(*reduced, fw, fh, opaque);
      if (type3) {
        pixmap = with_border(*pixmap, 2);
        if (!pixmap) return std::nullopt;
        back = Matrix::translate(-2, -2) * back;
      }
      return PlacedPixmap{std::move(pixmap), back, raster::Quality::Bilinear};
    }
  }
  if (fw > raster::max_side || fh > raster::max_side) return std::nullopt;
  premultiply_all(rgba);
  std::shared_ptr<raster::Pixmap> pixmap = pixmap_of(rgba, fw, fh, opaque);
  Matrix back = Matrix::scale(static_cast<double>(w) / fw, static_cast<double>(h) / fh) * pixel_to_device;
  if (type3) {
    pixmap = with_border(*pixmap, 2);
    if (!pixmap) return std::nullopt;
    back = Matrix::translate(-2, -2) * back;
  }
  return PlacedPixmap{std::move(pixmap), back, quality};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> box_downscale(const std::vector<std::uint8_t>& pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels) {
  if (w == 0 || h == 0 || tw == 0 || th == 0 || tw > w || th > h || channels == 0 || channels > 4 ||
      pixels.size() != std::size_t{w} * h * channels) {
    return std::nullopt;
  }
  // Horizontal pass into 16.16 sums per column span, then vertical.
  // Each output pixel averages the source area it covers, with partial
  // weights at the edges.
  std::vector<float> row_sums(std::size_t{tw} * h * channels, 0);
  const double fx = static_cast<double>(w) / tw;
  for (std::uint32_t x = 0; x < tw; ++x) {
    const double x0 = x * fx;
    const double x1 = (x + 1) * fx;
    for (auto sx = static_cast<std::uint32_t>(x0); sx < w && sx < x1; ++sx) {
      const double weight = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) / fx;
      if (weight <= 0) continue;
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = &pixels[(std::size_t{y} * w + sx) * channels];
        float* out = &row_sums[(std::size_t{y} * tw + x) * channels];
        for (std::uint32_t c = 0; c < channels; ++c) out[c] += static_cast<float>(in[c] * weight);
      }
    }
  }
  std::vector<std::uint8_t> out(std::size_t{tw} * th * channels);
  std::vector<float> acc(std::size_t{tw} * channels);
  const double fy = static_cast<double>(h) / th;
  for (std::uint32_t y = 0; y < th; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0F);
    const double y0 = y * fy;
    const double y1 = (y + 1) * fy;
    for (auto sy = static_cast<std::uint32_t>(y0); sy < h && sy < y1; ++sy) {
      const auto weight = static_cast<float>((std::min<double>(sy + 1, y1) - std::max<double>(sy, y0)) / fy);
      if (weight <= 0) continue;
      const float* in = &row_sums[std::size_t{sy} * tw * channels];
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += in[k] * weight;
    }
    for (std::size_t k = 0; k < acc.size(); ++k) {
      out[std::size_t{y} * tw * channels + k] = static_cast<std::uint8_t>(std::clamp(acc[k] + 0.5F, 0.0F, 255.0F));
    }
  }
  return out;
}

std::optional<PlacedPixmap> place_image(const interpret::InterpDecodedImage& decoded,
                                        const interpret::InterpImage& image, const Matrix& m, bool type3_glyph_fill) {
  const std::uint32_t w = decoded.width;
  const std::uint32_t h = decoded.height;
  if (w == 0 || h == 0 || std::uint64_t{w} * h > max_pixels) return std::nullopt;
  auto rgb = rgb_of(decoded);
  if (!rgb) return std::nullopt;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  bool opaque = true;
  std::vector<std::uint8_t> alpha;
  if (decoded.alpha) alpha = alpha_at(*decoded.alpha, w, h);
  for (std::size_t k = 0; k < std::size_t{w} * h; ++k) {
    rgba[k * 4] = (*rgb)[k * 3];
    rgba[k * 4 + 1] = (*rgb)[k * 3 + 1];
    rgba[k * 4 + 2] = (*rgb)[k * 3 + 2];
    const std::uint8_t a = alpha.empty() ? 255 : alpha[k];
    rgba[k * 4 + 3] = a;
    if (a != 255) opaque = false;
  }
  const double scale_x = decoded.scale_x > 0 && std::isfinite(decoded.scale_x) ? decoded.scale_x : 1;
  const double scale_y = decoded.scale_y > 0 && std::isfinite(decoded.scale_y) ? decoded.scale_y : 1;
  const Matrix to_device = Matrix::scale(scale_x, scale_y) * m;
  return make_pixmap(std::move(rgba), w, h, opaque, image.interpolate, type3_glyph_fill, to_device);
}

std::optional<PlacedPixmap> place_stencil(const interpret::InterpDecodedMask& mask, const interpret::InterpImage& image,
                                          const Matrix& m, bool type3_glyph_fill) {
  const std::uint32_t w = mask.width;
  const std::uint32_t h = mask.height;
  if (w == 0 || h == 0 || std::uint64_t{w} * h > max_pixels || mask.alpha.size() < std::size_t{w} * h) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
  for (std::size_t k = 0; k < std::size_t{w} * h; ++k) {
    rgba[k * 4] = rgba[k * 4 + 1] = rgba[k * 4 + 2] = 255;
    rgba[k * 4 + 3] = mask.alpha[k];
  }
  const double scale_x = mask.scale_x > 0 && std::isfinite(mask.scale_x) ? mask.scale_x : 1;
  const double scale_y = mask.scale_y > 0 && std::isfinite(mask.scale_y) ? mask.scale_y : 1;
  return make_pixmap(std::move(rgba), w, h, false, image.interpolate, type3_glyph_fill,
                     Matrix::scale(scale_x, scale_y) * m);
}

namespace {

// Premultiplied RGBA of shading components, or transparent when they do
// not convert.
std::uint32_t rgba_word(const interpret::Rgba& rgba) {
  const std::uint8_t a = interpret::to_byte(rgba[3]);
  return raster::pack_premultiplied(premultiply(interpret::to_byte(rgba[0]), a), premultiply(interpret::to_byte(rgba[1]), a),
                                    premultiply(interpret::to_byte(rgba[2]), a), a);
}

std::uint32_t shade_word(const interpret::InterpEncodedShading& encoded, std::span<const float> components,
                         float opacity) {
  if (!encoded.color_space) return 0;
  auto rgba = interpret::convert_color_components(*encoded.color_space, components, opacity);
  if (!rgba) return 0;
  if (encoded.transfer && !encoded.transfer->functions.empty()) *rgba = interpret::apply_transfer(*encoded.transfer, *rgba);
  const std::uint8_t a = interpret::to_byte((*rgba)[3]);
  return raster::pack_premultiplied(premultiply(interpret::to_byte((*rgba)[0]), a),
                                    premultiply(interpret::to_byte((*rgba)[1]), a),
                                    premultiply(interpret::to_byte((*rgba)[2]), a), a);
}

std::optional<std::vector<float>> function_components(const interpret::InterpShadingFunction& function,
                                                      std::span<const float> inputs) {
  std::vector<float> components;
  for (const interpret::InterpFunction& f : function.functions) {
    auto values = interpret::evaluate_function(f, inputs);
    if (!values || values->empty()) return std::nullopt;
    if (function.per_component) {
      components.push_back((*values)[0]);
    } else {
      components.assign(values->begin(), values->end());
    }
  }
  if (components.empty()) return std::nullopt;
  return components;
}

// The parameter of a two-circle gradient at point p (relative to the first
// centre), or none where no circle passes.
std::optional<double> radial_parameter(double px, double py, const std::array<double, 4>& v,
                                       const std::array<bool, 2>& extend) {
  const double dx = v[0];
  const double dy = v[1];
  const double r0 = v[2];
  const double dr = v[3] - v[2];
  const double a = dx * dx + dy * dy - dr * dr;
  const double b = px * dx + py * dy + r0 * dr;
  const double c = px * px + py * py - r0 * r0;
  auto usable = [&](double s) {
    if (!std::isfinite(s) || r0 + s * dr < 0) return false;
    if (s < 0 && !extend[0]) return false;
    if (s > 1 && !extend[1]) return false;
    return true;
  };
  if (std::abs(a) < 1e-12) {
    if (b == 0) return std::nullopt;
    const double s = c / (2 * b);
    if (usable(s)) return s;
    return std::nullopt;
  }
  const double disc = b * b - a * c;
  if (disc < 0) return std::nullopt;
  const double root = std::sqrt(disc);
  const double s1 = (b + root) / a;
  const double s2 = (b - root) / a;
  const double hi = std::max(s1, s2);
  const double lo = std::min(s1, s2);
  if (usable(hi)) return hi;
  if (usable(lo)) return lo;
  return std::nullopt;
}

}  // namespace

std::optional<PlacedPixmap> shading_pixmap(const interpret::InterpShading& shading, const Matrix& paint_transform,
                                           const std::shared_ptr<const interpret::InterpTransferFunction>& transfer,
                                           float opacity, const Rect& device_box, std::uint32_t canvas_width,
                                           std::uint32_t canvas_height) {
  // The area painted, in whole device pixels on the canvas.
  const double x0 = std::max(0.0, std::floor(device_box.x0));
  const double y0 = std::max(0.0, std::floor(device_box.y0));
  const double x1 = std::min<double>(canvas_width, std::ceil(device_box.x1));
  const double y1 = std::min<double>(canvas_height, std::ceil(device_box.y1));
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  const auto bw = static_cast<std::uint32_t>(x1 - x0);
  const auto bh = static_cast<std::uint32_t>(y1 - y0);
  const Rect area{x0, y0, x1, y1};
  const interpret::InterpEncodedShading encoded = interpret::encode_shading(shading, paint_transform, transfer, opacity, area);
  auto pixmap = std::make_shared<raster::Pixmap>();
  pixmap->opaque = false;
  Matrix to_device = Matrix::translate(x0, y0);
  std::uint32_t step = 1;
  auto size_for = [&](std::uint32_t s) {
    pixmap->width = (bw + s - 1) / s;
    pixmap->height = (bh + s - 1) / s;
    pixmap->words.assign(std::size_t{pixmap->width} * pixmap->height, 0);
    to_device = Matrix::scale(s, s) * Matrix::translate(x0, y0);
  };
  // The converted Background (transparent when there is none) under the
  // transfer and the opacity.
  std::optional<std::uint32_t> background;
  if (encoded.background[3] > 0) {
    interpret::Rgba rgba = encoded.background;
    if (encoded.transfer && !encoded.transfer->functions.empty()) rgba = interpret::apply_transfer(*encoded.transfer, rgba);
    rgba[3] *= opacity;
    background = rgba_word(rgba);
  }
  auto at = [&](std::uint32_t px, std::uint32_t py) {
    return encoded.transform.apply({x0 + (px + 0.5) * step, y0 + (py + 0.5) * step});
  };
  if (const auto* r = std::get_if<interpret::EncodedRadialAxial>(&encoded.kind)) {
    size_for(1);
    // A table of the gradient along its parameter.
    constexpr std::size_t table_size = 1024;
    std::vector<std::uint32_t> table(table_size, 0);
    for (std::size_t k = 0; k < table_size; ++k) {
      const float x = static_cast<float>(k) / (table_size - 1);
      // The opacity and the transfer are applied already.
      table[k] = rgba_word(interpret::gradient_color_at(encoded, x));
    }
    auto lookup = [&](double s) {
      const double clamped = std::clamp(s, 0.0, 1.0);
      return table[static_cast<std::size_t>(clamped * (table_size - 1) + 0.5)];
    };
    for (std::uint32_t py = 0; py < pixmap->height; ++py) {
      for (std::uint32_t px = 0; px < pixmap->width; ++px) {
        const interpret::Point p = at(px, py);
        std::uint32_t word = background.value_or(0);
        if (!r->radial) {
          const double s = p.x;
          if (std::isfinite(s) && (s >= 0 || r->extend[0]) && (s <= 1 || r->extend[1])) word = lookup(s);
        } else if (auto s = radial_parameter(p.x, p.y, r->radial_values, r->extend)) {
          word = lookup(*s);
        }
        pixmap->words[std::size_t{py} * pixmap->width + px] = word;
      }
    }
  } else if (const auto* f = std::get_if<interpret::EncodedFunctionBased>(&encoded.kind)) {
    // A function per pixel: sampled on a coarser grid past a million pixels.
    while (std::uint64_t{bw / step} * (bh / step) > 1048576) step *= 2;
    size_for(step);
    for (std::uint32_t py = 0; py < pixmap->height; ++py) {
      for (std::uint32_t px = 0; px < pixmap->width; ++px) {
        const interpret::Point p = at(px, py);
        std::uint32_t word = background.value_or(0);
        if (p.x >= f->domain.x0 && p.x <= f->domain.x1 && p.y >= f->domain.y0 && p.y <= f->domain.y1) {
          const float inputs[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
          if (auto components = function_components(f->function, inputs)) word = shade_word(encoded, *components, opacity);
        }
        pixmap->words[std::size_t{py} * pixmap->width + px] = word;
      }
    }
  } else if (const auto* mesh = std::get_if<interpret::EncodedMesh>(&encoded.kind)) {
    size_for(1);
    if (background) std::fill(pixmap->words.begin(), pixmap->words.end(), *background);
    if (mesh->pixels) {
      for (const auto& [key, color] : mesh->pixels->pixels) {
        const std::uint32_t x = key & 0xFFFF;
        const std::uint32_t y = key >> 16;
        if (x < x0 || y < y0 || x >= x1 || y >= y1) continue;
        std::uint32_t word = 0;
        if (mesh->function) {
          const float t = color.empty() ? 0.0F : color[0];
          if (auto components = function_components(*mesh->function, std::span<const float>(&t, 1))) {
            word = shade_word(encoded, *components, opacity);
          }
        } else {
          word = shade_word(encoded, std::span<const float>(color.data(), color.size()), opacity);
        }
        pixmap->words[std::size_t{y - static_cast<std::uint32_t>(y0)} * pixmap->width + (x - static_cast<std::uint32_t>(x0))] = word;
      }
    }
  } else {
    return std::nullopt;
  }
  return PlacedPixmap{std::move(pixmap), to_device, raster::Quality::Bilinear};
}

}  // namespace tovrin
