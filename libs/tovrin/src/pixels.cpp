/*
 * Turns decoded images, stencils and shadings into premultiplied pixmaps with a matrix to the
 * device. Images and stencils meet in prepare, which joins colour and alpha, reduces the picture
 * to about its size on the device, picks the sampling quality and corrects the matrix for the
 * pixels it changed. An alpha plane that cannot be joined takes a detour through
 * draw_with_mask_layer, which calls prepare again for the plane and the image separately. Shadings
 * are sampled per device pixel, or on a coarser grid, by shading_pixmap. Failures come back as an
 * empty optional, and several steps inside prepare treat that as a cue to keep the pixels as they
 * are.
 */
#include "pixels.hpp"

#include "resample.hpp"
#include "snap.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/mesh.hpp"
#include "tovrin-interpret/shading.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace tovrin {

using interpret::Matrix;
using interpret::Rect;

namespace {

constexpr std::uint64_t max_pixels = std::uint64_t{1} << 28;
// The area average and the reductions around it take sides up to 2^20.
constexpr std::uint32_t box_side_limit = 1048576;

// Divides by 255 with rounding to the nearest, so the result does not exceed the alpha: a colour
// of 200 under alpha 128 gives 25727 / 255 = 100, and 255 gives the alpha itself.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127) / 255);
}

bool finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// A decoded picture: grey (1 byte) or RGB (3 bytes) a pixel, or with
// `coverage` grey bytes that are the coverage of a white picture (a
// stencil, or an alpha plane drawn as a mask).
struct Picture {
  std::vector<std::uint8_t> bytes;
  std::uint32_t channels = 3;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool interpolate = false;
  bool coverage = false;
  // Pixels the picture reads without holding them (a decoded image's, say,
  // which outlive the picture) when `bytes` is empty.
  std::span<const std::uint8_t> view;
  // Held bytes win over the view. Code that empties `bytes` must therefore clear or replace the
  // view too, or stale pixels would show through.
  std::span<const std::uint8_t> pixels() const { return bytes.empty() ? view : std::span<const std::uint8_t>(bytes); }
};

struct Alpha {
  std::vector<std::uint8_t> bytes;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool interpolate = false;
};

// Two 32-bit sides multiply without overflow in 64 bits, so the product can be compared directly
// with the limit.
bool fits(std::uint64_t w, std::uint64_t h) { return w >= 1 && h >= 1 && w * h <= max_pixels; }

// Pixel k of the picture as premultiplied RGBA under alpha a.
void premultiplied_pixel(std::span<const std::uint8_t> colour, std::uint32_t channels, std::size_t k, std::uint8_t a,
                         std::uint8_t* out) {
  for (std::uint32_t c = 0; c < 3; ++c) out[c] = premultiply(colour[k * channels + (channels == 3 ? c : 0)], a);
  out[3] = a;
}

// One axis of the area average from n source pixels to m ≤ n: output g
// covers [g·n, (g+1)·n) and source j covers [j·m, (j+1)·m) on a common
// grid; each weight is the difference of two rounded cumulative positions
// in 1/65536 of the output pixel, so the weights of one output add up to
// exactly 65536.
struct BoxAxis {
  std::vector<std::uint32_t> first;  // m + 1 offsets into index/weight
  std::vector<std::uint32_t> index;
  std::vector<std::uint32_t> weight;
};

BoxAxis box_axis(std::uint64_t n, std::uint64_t m) {
  BoxAxis axis;
  axis.first.reserve(m + 1);
  // Reducing 3 pixels to 2, output 0 covers 0 to 3 on the common grid and source 0 covers 0 to 2.
  // The cumulative positions of 2 and 3 are 43691 and 65536, so sources 0 and 1 weigh 43691 and
  // 21845. Rounding positions instead of weights is what keeps the sum exact.
  auto cumulative = [n](std::uint64_t offset) { return (offset * 65536 + n / 2) / n; };
  for (std::uint64_t g = 0; g < m; ++g) {
    axis.first.push_back(static_cast<std::uint32_t>(axis.index.size()));
    const std::uint64_t lo = g * n;
    const std::uint64_t hi = lo + n;
    // Starts at the source pixel that contains the output's left edge and stops at the first one
    // beyond its right edge, so the work follows the overlap and not the whole axis.
    for (std::uint64_t j = lo / m; j * m < hi && j < n; ++j) {
      const std::uint64_t start = std::max(j * m, lo);
      const std::uint64_t end = std::min((j + 1) * m, hi);
      if (end <= start) continue;
      const std::uint64_t weight = cumulative(end - lo) - cumulative(start - lo);
      // On axes longer than 65536 a source pixel's share can round to nothing. Dropping it leaves
      // the sum as it was.
      if (weight == 0) continue;
      axis.index.push_back(static_cast<std::uint32_t>(j));
      axis.weight.push_back(static_cast<std::uint32_t>(weight));
    }
  }
  // The closing offset lets a reader take the entries of output g as first[g] up to first[g + 1],
  // the last output included.
  axis.first.push_back(static_cast<std::uint32_t>(axis.index.size()));
  return axis;
}

// With weights adding up to 65536 the largest sum is 255 × 65536 = 16711680, which leaves ample
// room in 32 bits for the half added here.
std::uint8_t box_round(std::uint32_t sum) { return static_cast<std::uint8_t>(std::min<std::uint32_t>((sum + 32768) >> 16, 255)); }

// The pixels as the rasteriser's words, premultiplying straight RGBA;
// grey and RGB are opaque, coverage is white of that alpha.
std::shared_ptr<raster::Pixmap> pixmap_of(const std::vector<std::uint8_t>& data, std::uint32_t channels, bool coverage,
                                          bool premultiplied, std::uint32_t w, std::uint32_t h) {
  auto pixmap = std::make_shared<raster::Pixmap>();
  pixmap->width = w;
  pixmap->height = h;
  pixmap->words.resize(std::size_t{w} * h);
  // Grey and RGB keep this flag, RGBA loses it at the first alpha other than 255, and coverage
  // starts without it even if its bytes are all 255.
  bool opaque = !coverage;
  for (std::size_t k = 0; k < pixmap->words.size(); ++k) {
    const std::uint8_t* p = &data[k * channels];
    std::uint32_t word = 0;
    if (coverage) {
      word = raster::pack_premultiplied(p[0], p[0], p[0], p[0]);
    } else if (channels == 1) {
      word = raster::pack_premultiplied(p[0], p[0], p[0], 255);
    } else if (channels == 3) {
      word = raster::pack_premultiplied(p[0], p[1], p[2], 255);
    } else {
      const std::uint8_t a = p[3];
      if (a != 255) opaque = false;
      // The flag says that an earlier reduction has multiplied the colours by alpha already; doing
      // it twice would darken translucent pixels.
      word = premultiplied ? raster::pack_premultiplied(p[0], p[1], p[2], a)
                           : raster::pack_premultiplied(premultiply(p[0], a), premultiply(p[1], a),
                                                        premultiply(p[2], a), a);
    }
    pixmap->words[k] = word;
  }
  pixmap->opaque = opaque;
  return pixmap;
}

// The pixmap surrounded by `border` transparent pixels on every side, or
// none past the surface limit.
std::shared_ptr<raster::Pixmap> with_border(const raster::Pixmap& inner, std::uint32_t border) {
  const std::uint64_t pw = std::uint64_t{inner.width} + 2 * border;
  const std::uint64_t ph = std::uint64_t{inner.height} + 2 * border;
  // Checked in 64 bits before the sides are narrowed and the words allocated.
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

void premultiply_rgba(std::vector<std::uint8_t>& rgba) {
  for (std::size_t k = 0; k + 3 < rgba.size(); k += 4) {
    for (std::size_t c = 0; c < 3; ++c) rgba[k + c] = premultiply(rgba[k + c], rgba[k + 3]);
  }
}

// Declared ahead because it and draw_with_mask_layer call each other. The recursion ends after one
// turn, as the inner calls pass no alpha plane.
std::optional<PlacedPixmap> prepare(Picture pic, std::optional<Alpha> alpha, const Matrix& t, bool type3);

// An alpha plane of another size than its image that cannot be brought to
// it cheaply: the plane is placed as a coverage pixmap over the image's
// area (reduced, resampled or snapped like any image) and the image,
// without alpha, is painted through it. The rasteriser masks by a placed
// pixmap directly, so no off-screen surface is drawn for it.
std::optional<PlacedPixmap> draw_with_mask_layer(Picture pic, Alpha alpha, const Matrix& t, bool type3) {
  if (!fits(alpha.w, alpha.h)) return std::nullopt;
  // Stretches the plane over the image's pixels before the image's own matrix applies. For an
  // image 400 wide with a plane 100 wide, a plane pixel covers 4 image pixels.
  const Matrix over =
      Matrix::scale(static_cast<double>(pic.w) / alpha.w, static_cast<double>(pic.h) / alpha.h) * t;
  // A plane that shrinks on either axis is marked as interpolated, which sends it through the
  // smooth resampling kernel in prepare instead of the area average.
  if (std::hypot(over.a, over.b) < 1 || std::hypot(over.c, over.d) < 1) alpha.interpolate = true;
  Picture plane{std::move(alpha.bytes), 1, alpha.w, alpha.h, alpha.interpolate, true};
  // The plane is prepared as an ordinary picture outside a glyph, so it gets no transparent
  // border. Its pixmap and matrix can differ in size and scale from the image's, and so both are
  // stored beside it.
  auto mask = prepare(std::move(plane), std::nullopt, over, false);
  if (!mask) return std::nullopt;
  auto image = prepare(std::move(pic), std::nullopt, t, type3);
  if (!image) return std::nullopt;
  image->mask = std::move(mask->pixels);
  image->mask_to_device = mask->to_device;
  image->mask_quality = mask->quality;
  return image;
}

// Steps from a decoded picture (and its alpha plane) to the pixmap the
// image paint fills: combined, resampled to about the device pixels the
// picture covers (on whole device pixels when the snap plan allows),
// premultiplied, and bordered inside a filled Type 3 glyph.
std::optional<PlacedPixmap> prepare(Picture pic, std::optional<Alpha> alpha, const Matrix& t, bool type3) {
  const double sx_dev = std::hypot(t.a, t.b);
  const double sy_dev = std::hypot(t.c, t.d);
  const auto sx_f = static_cast<float>(sx_dev);
  const auto sy_f = static_cast<float>(sy_dev);
  // Half of the smallest positive float. A scale at or below it would become zero once narrowed to
  // float, so such a picture is given up.
  const double tiny = std::ldexp(1.0, -150);
  if (!finite(t) || !std::isfinite(sx_f) || !std::isfinite(sy_f) || !(sx_dev > tiny) || !(sy_dev > tiny)) {
    return std::nullopt;
  }
  const std::uint32_t w = pic.w;
  const std::uint32_t h = pic.h;
  // The byte count must match exactly, because the loops below index by width, height and channels
  // without further checks.
  if (!fits(w, h) || pic.pixels().size() != std::size_t{pic.channels} * w * h) return std::nullopt;
  // Doubles from this value up to 1 round to 1 as a float, so a scale off by rounding noise does
  // not count as a reduction.
  const double nearly_one = 1 - std::ldexp(1.0, -25);
  const bool down = sx_dev < nearly_one || sy_dev < nearly_one;
  const bool interpolate = pic.interpolate;
  // Inside Type 3 glyphs the area average is kept too: nearest samples
  // alias small pictures (flags drawn as glyphs) well below what other
  // renderers show.
  const bool box_ok = down && !interpolate && std::max(w, h) <= box_side_limit;

  if (alpha) {
    if (!fits(alpha->w, alpha->h) || alpha->bytes.size() != std::size_t{alpha->w} * alpha->h) return std::nullopt;
    if (alpha->w != w || alpha->h != h) {
      std::optional<std::vector<std::uint8_t>> upscaled;
      // The plane is enlarged to the image's size when an area average follows, since the joined
      // picture is then reduced in one go. In other cases of unequal size it goes to a mask of its
      // own.
      if (alpha->w <= w && alpha->h <= h && box_ok) {
        upscaled = upscale_alpha_plane(alpha->bytes, alpha->w, alpha->h, w, h, alpha->interpolate);
      }
      if (!upscaled) return draw_with_mask_layer(std::move(pic), std::move(*alpha), t, type3);
      alpha = Alpha{std::move(*upscaled), w, h, interpolate};
    }
  }

  std::uint32_t tw = w;
  std::uint32_t th = h;
  if (down) {
    // Rounds up, so a partly covered pixel still counts: 10 pixels at scale 0.25 become 3. The
    // lower bound keeps a very thin picture at one pixel. An axis that is enlarged can come out
    // longer than its source here.
    auto side = [](float scale, std::uint32_t n) {
      const float v = std::ceil(scale * static_cast<float>(n));
      return static_cast<std::uint32_t>(std::clamp(v, 1.0F, static_cast<float>(raster::max_side)));
    };
    tw = side(sx_f, w);
    th = side(sy_f, h);
    if (!scaler_limits_ok(w, h, tw, th, pic.channels, pic.pixels().size(), interpolate)) {
      // When the target size is turned down the picture stays at its own size and the device
      // matrix does the shrinking, except that sides beyond 65535 are given up.
      if (w > 65535 || h > 65535) return std::nullopt;
      tw = w;
      th = h;
    }
  }

  raster::Quality quality = interpolate ? raster::Quality::Bilinear : raster::Quality::Nearest;
  // Inside a glyph a reduced picture is sampled smoothly even when it does not ask for
  // interpolation, and more finely when it does.
  if (down && type3) {
    quality = interpolate ? raster::Quality::Best : raster::Quality::Bilinear;
  } else if (!interpolate && !type3 && (sx_dev > 1.0100000500679016 || sy_dev > 1.0100000500679016)) {
    // Small enlarged images keep hard pixel edges; large ones are smoothed.
    quality = std::min(w, h) >= 512 ? raster::Quality::Bilinear : raster::Quality::Nearest;
  }

  std::optional<SnapPlan> plan;
  // Snapping is tried for reduced pictures outside glyphs whose target size differs from their
  // own. The plan's size replaces the target, so that the resampling below lands on exactly its
  // pixels.
  if (down && !type3 && (interpolate || box_ok) && (tw != w || th != h)) {
    plan = snap_plan(t, w, h, tw, th);
    if (plan) {
      tw = plan->width;
      th = plan->height;
    }
  }
  if (box_ok) {
    // The area average can only reduce. With x at scale 2 and y at 0.5, a picture 100 × 100 aims
    // at 200 × 50 and is made 100 × 50; the device matrix supplies the stretch along x.
    tw = std::min(tw, w);
    th = std::min(th, h);
  }
  const bool resize = tw != w || th != h;

  std::vector<std::uint8_t> data;
  std::uint32_t channels = pic.channels;
  std::uint32_t fw = w;
  std::uint32_t fh = h;
  bool premultiplied = false;
  // Colour and alpha are joined and reduced together, with the colour weighted by its alpha. If
  // the merge declines, `data` stays empty and the slower path below takes over.
  if (alpha && resize && !interpolate) {
    auto merged = box_ok ? merge_box(pic.pixels(), pic.channels, alpha->bytes, w, h, tw, th)
                         : merge_nearest(pic.pixels(), pic.channels, alpha->bytes, w, h, tw, th);
    if (merged) {
      data = std::move(*merged);
      channels = 4;
      premultiplied = true;
      fw = tw;
      fh = th;
    }
  }
  if (data.empty()) {
    if (alpha) {
      const std::span<const std::uint8_t> colour = pic.pixels();
      // Joins the two as straight RGBA at full size, grey repeated over the three colours.
      // Multiplication by alpha waits until a reduction or the final packing.
      data.resize(std::size_t{w} * h * 4);
      for (std::size_t k = 0; k < std::size_t{w} * h; ++k) {
        for (std::size_t c = 0; c < 3; ++c) data[k * 4 + c] = colour[k * pic.channels + (pic.channels == 3 ? c : 0)];
        data[k * 4 + 3] = alpha->bytes[k];
      }
      channels = 4;
      // Frees the source once it has been copied, so that large pictures are not held twice. It
      // must follow the loop, because `colour` may point into these bytes.
      std::vector<std::uint8_t>().swap(pic.bytes);
      pic.view = {};
    } else {
      // A picture that only views its pixels has nothing to move, so `data` remains empty here;
      // the code below relies on that to tell the two cases apart.
      data = std::move(pic.bytes);
    }
    // A picture that only views its pixels is read in place by a
    // reduction, and copied only when it is drawn at its own size.
    const std::span<const std::uint8_t> current = data.empty() ? pic.view : std::span<const std::uint8_t>(data);
    if (resize && !box_ok) {
      const ResampleKernel kernel = interpolate ? ResampleKernel::CatmullRom : ResampleKernel::Nearest;
      // A failed resampling leaves `data`, fw and fh untouched, so the picture is drawn at its own
      // size with a matrix that still fits.
      if (auto resampled = resample_image(current, w, h, tw, th, channels, kernel)) {
        data = std::move(*resampled);
        fw = tw;
        fh = th;
      }
    } else if (resize) {
      std::optional<std::vector<std::uint8_t>> reduced;
      if (channels == 4) {
        if (data.empty()) data.assign(current.begin(), current.end());
        // Averaging straight colours would let the hidden colour of transparent pixels seep into
        // their neighbours, so the multiplication comes first and is recorded for the packing.
        premultiply_rgba(data);
        premultiplied = true;
        reduced = box_downscale(data, w, h, tw, th, channels);
      } else {
        reduced = box_downscale(current, w, h, tw, th, channels);
      }
      if (reduced) {
        data = std::move(*reduced);
        fw = tw;
        fh = th;
      }
    }
    // Reached with empty data when a viewed picture was not reduced, or its reduction failed. The
    // packing needs real bytes, so they are copied now.
    if (fw == w && fh == h && data.empty()) data.assign(pic.view.begin(), pic.view.end());
  }
  // The rasteriser's surfaces stop at max_side a side: what is still wider
  // or taller is reduced by the area average to fit.
  if (fw > raster::max_side || fh > raster::max_side) {
    if (channels == 4 && !premultiplied) {
      premultiply_rgba(data);
      premultiplied = true;
    }
    // The sides are limited separately: one that already fits keeps its pixels, and the matrix
    // below makes up for the changed proportions.
    const std::uint32_t nw = std::min(fw, raster::max_side);
    const std::uint32_t nh = std::min(fh, raster::max_side);
    auto reduced = box_downscale(data, fw, fh, nw, nh, channels);
    if (!reduced) return std::nullopt;
    data = std::move(*reduced);
    fw = nw;
    fh = nh;
  }
  if (!fits(fw, fh)) return std::nullopt;

  std::shared_ptr<raster::Pixmap> pixmap = pixmap_of(data, channels, pic.coverage, premultiplied, fw, fh);
  std::vector<std::uint8_t>().swap(data);
  // Maps final pixels back to source pixels before the image matrix applies. A width of 1000
  // reduced to 250 gets a factor of 4, so the picture covers the same area whatever rounding its
  // target size went through.
  Matrix to_device = Matrix::scale(static_cast<double>(w) / fw, static_cast<double>(h) / fh) * t;
  if (type3) {
    // A transparent border, so that the glyph image's edges fade rather
    // than stretch.
    pixmap = with_border(*pixmap, 2);
    if (!pixmap) return std::nullopt;
    // Undoes the shift that the border caused: the picture's first pixel now sits at 2, 2 and must
    // still land where 0, 0 did.
    to_device = Matrix::translate(-2, -2) * to_device;
  }
  PlacedPixmap placed{std::move(pixmap), to_device, quality};
  // The plan's matrix is right only for the plan's pixel count. If a step above kept or chose
  // another size, the ordinary matrix stays in place.
  if (plan && plan->width == fw && plan->height == fh) {
    placed.to_device = plan->to_device;
    placed.snapped = interpret::transform_rect(Rect{0, 0, static_cast<double>(fw), static_cast<double>(fh)},
                                               plan->to_device);
  }
  return placed;
}

// The scale factors of a decoder that returned fewer pixels than the
// image holds; 1 when they are unusable.
double decoded_scale(float s) { return s > 0 && std::isfinite(s) ? s : 1; }

}  // namespace

std::optional<std::vector<std::uint8_t>> box_downscale(const std::vector<std::uint8_t>& pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels) {
  return box_downscale(std::span<const std::uint8_t>(pixels), w, h, tw, th, channels);
}

std::optional<std::vector<std::uint8_t>> box_downscale(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels) {
  // An unchanged size is refused like an invalid one, so callers have to handle that case
  // themselves. One axis may stay as it is, but neither may grow.
  if (w == 0 || h == 0 || tw == 0 || th == 0 || tw > w || th > h || (tw == w && th == h) || w > box_side_limit ||
      h > box_side_limit || channels == 0 || channels > 4 || pixels.size() != std::size_t{w} * h * channels) {
    return std::nullopt;
  }
  const std::size_t row_bytes = std::size_t{w} * channels;
  // Down first, into one row of bytes; then across.
  const BoxAxis rows = th == h ? BoxAxis{} : box_axis(h, th);
  // An axis that keeps its length has an empty table, and the matching branch in the loop must
  // skip it.
  const BoxAxis columns = tw == w ? BoxAxis{} : box_axis(w, tw);
  std::vector<std::uint8_t> out(std::size_t{tw} * th * channels);
  std::vector<std::uint32_t> acc(row_bytes);
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t r = 0; r < th; ++r) {
    const std::uint8_t* line = nullptr;
    if (th == h) {
      // Without a vertical reduction the source row is used in place and the accumulator stays
      // idle.
      line = &pixels[r * row_bytes];
    } else {
      std::fill(acc.begin(), acc.end(), 0);
      for (std::uint32_t k = rows.first[r]; k < rows.first[r + 1]; ++k) {
        const std::uint8_t* in = &pixels[rows.index[k] * row_bytes];
        const std::uint32_t weight = rows.weight[k];
        // Whole source rows are added one after another, which reads memory in order. The totals
        // stay within 32 bits because the weights of an output row add up to 65536.
        for (std::size_t b = 0; b < row_bytes; ++b) acc[b] += weight * in[b];
      }
      // The row is rounded to bytes before the horizontal pass, so that pass can treat it just
      // like a source row.
      for (std::size_t b = 0; b < row_bytes; ++b) row[b] = box_round(acc[b]);
      line = row.data();
    }
    std::uint8_t* dest = &out[std::size_t{r} * tw * channels];
    if (tw == w) {
      std::copy_n(line, row_bytes, dest);
      continue;
    }
    if (channels == 3) {
      // All three channels of a column in one pass over its weights.
      for (std::uint32_t g = 0; g < tw; ++g) {
        std::uint32_t red = 0;
        std::uint32_t green = 0;
        std::uint32_t blue = 0;
        for (std::uint32_t k = columns.first[g]; k < columns.first[g + 1]; ++k) {
          const std::uint8_t* p = &line[std::size_t{columns.index[k]} * 3];
          const std::uint32_t weight = columns.weight[k];
          red += weight * p[0];
          green += weight * p[1];
          blue += weight * p[2];
        }
        dest[std::size_t{g} * 3] = box_round(red);
        dest[std::size_t{g} * 3 + 1] = box_round(green);
        dest[std::size_t{g} * 3 + 2] = box_round(blue);
      }
      continue;
    }
    for (std::uint32_t g = 0; g < tw; ++g) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint32_t sum = 0;
        for (std::uint32_t k = columns.first[g]; k < columns.first[g + 1]; ++k) {
          sum += columns.weight[k] * line[std::size_t{columns.index[k]} * channels + c];
        }
        dest[std::size_t{g} * channels + c] = box_round(sum);
      }
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> merge_box(std::span<const std::uint8_t> colour, std::uint32_t channels,
                                                   std::span<const std::uint8_t> alpha, std::uint32_t w,
                                                   std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
  const std::size_t count = std::size_t{w} * h;
  if ((channels != 1 && channels != 3) || colour.size() != count * channels || alpha.size() != count ||
      tw > w || th > h || (tw == w && th == h) || w > box_side_limit || h > box_side_limit) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> rgba(count * 4);
  // Multiplied by alpha before averaging. An opaque red pixel beside a transparent white one
  // averages to red 128 at alpha 128, which is half-covered red without a tinge of white.
  for (std::size_t k = 0; k < count; ++k) premultiplied_pixel(colour, channels, k, alpha[k], &rgba[k * 4]);
  return box_downscale(rgba, w, h, tw, th, 4);
}

std::optional<std::vector<std::uint8_t>> merge_nearest(std::span<const std::uint8_t> colour, std::uint32_t channels,
                                                       std::span<const std::uint8_t> alpha, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
  if ((channels != 1 && channels != 3) || w == 0 || h == 0 || tw == 0 || th == 0 ||
      std::uint64_t{tw} * th > max_pixels) {
    return std::nullopt;
  }
  // Centre samples in 32.32 fixed point.
  const std::uint64_t step_x = (std::uint64_t{w} << 32) / tw;
  const std::uint64_t step_y = (std::uint64_t{h} << 32) / th;
  std::vector<std::uint8_t> out(std::size_t{tw} * th * 4);
  for (std::uint32_t r = 0; r < th; ++r) {
    // Half a step puts the sample in the middle of the output pixel. Going from 10 pixels to 4 the
    // step is 2.5, and the samples at 1.25, 3.75, 6.25 and 8.75 take pixels 1, 3, 6 and 8.
    const std::uint64_t y = (r * step_y + step_y / 2) >> 32;
    for (std::uint32_t i = 0; i < tw; ++i) {
      const std::uint64_t x = (i * step_x + step_x / 2) >> 32;
      const std::uint64_t k = y * w + x;
      // Guards the reads that follow, as the lengths of the two spans are not compared with the
      // sides on entry.
      if (x >= w || y >= h || k >= alpha.size() || (k + 1) * channels > colour.size()) return std::nullopt;
      premultiplied_pixel(colour, channels, static_cast<std::size_t>(k), alpha[k],
                          &out[(std::size_t{r} * tw + i) * 4]);
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> upscale_alpha_plane(std::span<const std::uint8_t> alpha, std::uint32_t aw,
                                                             std::uint32_t ah, std::uint32_t w, std::uint32_t h,
                                                             bool interpolate) {
  if (aw == 0 || ah == 0 || aw > w || ah > h || std::uint64_t{w} * h > max_pixels ||
      alpha.size() != std::size_t{aw} * ah) {
    return std::nullopt;
  }
  struct Sample {
    std::uint32_t i0, i1, weight;
  };
  // Works out, for one axis, the two source samples of an output pixel and the second one's weight
  // in 1/65536. The columns' table is shared by all rows, so the divisions are not repeated per
  // pixel.
  auto table = [interpolate](std::uint64_t n, std::uint64_t m) {
    std::vector<Sample> out(m);
    const std::uint64_t step = (n << 32) / m;
    for (std::uint64_t j = 0; j < m; ++j) {
      if (!interpolate) {
        // Nearest sampling uses the same sample twice with weight 0, so the blending loop needs no
        // separate case.
        const auto i = static_cast<std::uint32_t>(std::min((j * step + step / 2) >> 32, n - 1));
        out[j] = {i, i, 0};
        continue;
      }
      // The output pixel's centre in 16.16 fixed point, less half a pixel.
      const std::uint64_t p = ((2 * j + 1) * n * 65536) / (2 * m);
      // Clamped to the first and last sample centres, so the edges repeat instead of reading
      // outside. From 2 samples to 4 the positions are 0, 0.25, 0.75 and 1: values 0 and 100
      // become 0, 25, 75 and 100.
      const std::uint64_t q = std::min(p >= 32768 ? p - 32768 : 0, (n - 1) * 65536);
      const auto i0 = static_cast<std::uint32_t>(q >> 16);
      out[j] = {i0, static_cast<std::uint32_t>(std::min<std::uint64_t>(i0 + 1, n - 1)),
                static_cast<std::uint32_t>(q & 65535)};
    }
    return out;
  };
  const std::vector<Sample> across = table(aw, w);
  const std::vector<Sample> down = table(ah, h);
  std::vector<std::uint8_t> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const Sample& sy = down[y];
    const std::uint8_t* r0 = &alpha[std::size_t{sy.i0} * aw];
    const std::uint8_t* r1 = &alpha[std::size_t{sy.i1} * aw];
    for (std::uint32_t x = 0; x < w; ++x) {
      const Sample& sx = across[x];
      const std::uint64_t fx = sx.weight;
      const std::uint64_t fy = sy.weight;
      const std::uint64_t top = r0[sx.i0] * (65536 - fx) + r0[sx.i1] * fx;
      const std::uint64_t bottom = r1[sx.i0] * (65536 - fx) + r1[sx.i1] * fx;
      // Two weights of 16 fraction bits leave 32 in the product; 2^31 is the half that rounds it,
      // and the sum fits in 64 bits.
      const std::uint64_t v = (top * (65536 - fy) + bottom * fy + (std::uint64_t{1} << 31)) >> 32;
      out[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
    }
  }
  return out;
}

interpret::ImageSize image_target_size(std::uint32_t width, std::uint32_t height, const Matrix& m) {
  const auto side = [](double scale, std::uint32_t n) {
    const double v = std::ceil(scale * static_cast<double>(n));
    if (!(v >= 1)) return 1u;  // NaN too
    // Saturates before the cast, since converting a double that is out of range to an integer is
    // undefined. A width of 600 at scale 0.25 gives 150.
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
  };
  return {side(std::hypot(m.a, m.b), width), side(std::hypot(m.c, m.d), height)};
}

std::optional<PlacedPixmap> place_image(const interpret::InterpDecodedImage& decoded,
                                        const interpret::InterpImage& image, const Matrix& m, bool type3_glyph_fill) {
  Picture pic;
  pic.w = decoded.width;
  pic.h = decoded.height;
  pic.interpolate = image.interpolate;
  pic.channels = decoded.kind == interpret::DecodedImageKind::Rgb8 ? 3 : 1;
  const std::size_t length = std::size_t{pic.channels} * pic.w * pic.h;
  // Extra bytes at the end are tolerated here and cut off by the view, while prepare insists on
  // the exact length.
  if (!fits(pic.w, pic.h) || decoded.pixels.size() < length) return std::nullopt;
  // The decoded image outlives the picture: its pixels are read in place.
  pic.view = std::span<const std::uint8_t>(decoded.pixels.data(), length);
  std::optional<Alpha> alpha;
  if (decoded.alpha) {
    const interpret::InterpDecodedMask& mask = *decoded.alpha;
    // The plane is copied because the steps in prepare take their alpha over and may move its
    // bytes away.
    alpha = Alpha{mask.alpha, mask.width, mask.height, mask.interpolate};
  }
  // A decoder may return fewer pixels than the image has, while `m` works in the image's own
  // pixels. At a scale of 2 a decoded pixel covers two of them.
  const Matrix t = Matrix::scale(decoded_scale(decoded.scale_x), decoded_scale(decoded.scale_y)) * m;
  return prepare(std::move(pic), std::move(alpha), t, type3_glyph_fill);
}

std::optional<PlacedPixmap> place_stencil(const interpret::InterpDecodedMask& mask, const interpret::InterpImage& image,
                                          const Matrix& m, bool type3_glyph_fill) {
  const std::size_t count = std::size_t{mask.width} * mask.height;
  if (!fits(mask.width, mask.height) || mask.alpha.size() < count) return std::nullopt;
  // The bytes become coverage of a white picture. Interpolation follows the image's setting here,
  // not the mask's.
  Picture pic{std::vector<std::uint8_t>(mask.alpha.begin(), mask.alpha.begin() + static_cast<std::ptrdiff_t>(count)),
              1, mask.width, mask.height, image.interpolate, true};
  const Matrix t = Matrix::scale(decoded_scale(mask.scale_x), decoded_scale(mask.scale_y)) * m;
  return prepare(std::move(pic), std::nullopt, t, type3_glyph_fill);
}

namespace {

// Premultiplied RGBA of shading components, or transparent when they do
// not convert.
std::uint32_t rgba_word(const interpret::Rgba& rgba) {
  const std::uint8_t a = interpret::to_byte(rgba[3]);
  return raster::pack_premultiplied(premultiply(interpret::to_byte(rgba[0]), a), premultiply(interpret::to_byte(rgba[1]), a),
                                    premultiply(interpret::to_byte(rgba[2]), a), a);
}

std::uint32_t shade_word(interpret::RunLimits& limits,
                         const interpret::InterpEncodedShading& encoded,
                         std::span<const float> components, float opacity) {
  // Zero is a fully transparent word, so a colour that cannot be converted paints nothing.
  if (!encoded.color_space) return 0;
  auto rgba =
      interpret::convert_color_components(limits, *encoded.color_space, components, opacity);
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
    // With one function per component each adds its first value. Otherwise a function's whole
    // output replaces what was there, so a single function can supply the full colour.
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
  // The circle at s has its centre at s·(dx, dy) and radius r0 + s·dr. Requiring the point to lie
  // on it gives a·s² - 2·b·s + c = 0, hence the halved b in the formulas below.
  const double a = dx * dx + dy * dy - dr * dr;
  const double b = px * dx + py * dy + r0 * dr;
  const double c = px * px + py * py - r0 * r0;
  auto usable = [&](double s) {
    // A circle of negative radius does not exist, even where the equation has a root. With radii 0
    // and 10 about one centre, a point 5 away has the roots 0.5 and -0.5, and the second has
    // radius -5.
    if (!std::isfinite(s) || r0 + s * dr < 0) return false;
    if (s < 0 && !extend[0]) return false;
    if (s > 1 && !extend[1]) return false;
    return true;
  };
  // With a at zero the equation is linear, and dividing by it below would blow up.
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
  // The larger parameter wins because later circles of the gradient are painted over earlier ones.
  if (usable(hi)) return hi;
  if (usable(lo)) return lo;
  return std::nullopt;
}

}  // namespace

std::optional<PlacedPixmap> shading_pixmap(
    interpret::RunLimits& limits, const interpret::InterpShading& shading,
    const Matrix& paint_transform,
    const std::shared_ptr<const interpret::InterpTransferFunction>& transfer, float opacity,
    const Rect& device_box, std::uint32_t canvas_width, std::uint32_t canvas_height,
    raster::Rows rows) {
  // The area painted, in whole device pixels on the canvas.
  const double x0 = std::max(0.0, std::floor(device_box.x0));
  const double y0 = std::max(0.0, std::floor(device_box.y0));
  const double x1 = std::min<double>(canvas_width, std::ceil(device_box.x1));
  const double y1 = std::min<double>(canvas_height, std::ceil(device_box.y1));
  // An area that is empty or lies off the canvas yields no pixmap.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  const auto bw = static_cast<std::uint32_t>(x1 - x0);
  const auto bh = static_cast<std::uint32_t>(y1 - y0);
  const Rect area{x0, y0, x1, y1};
  const interpret::InterpEncodedShading encoded =
      interpret::encode_shading(limits, shading, paint_transform, transfer, opacity, area);
  auto pixmap = std::make_shared<raster::Pixmap>();
  pixmap->opaque = false;
  Matrix to_device = Matrix::translate(x0, y0);
  std::uint32_t step = 1;
  // The grid rows sampled: those of the band the canvas holds and one more
  // on each side (a band's pixels sample the grid as the whole canvas's).
  std::uint32_t first_row = 0;
  // Sizes the pixmap for a grid of s device pixels and sets first_row and to_device to match. For
  // an area 100 high from y 0 with s = 4, a band of 20 rows from row 40 keeps grid rows 9 to 15,
  // which is 7 rows starting at device row 36. It must run before `at` is used.
  auto size_for = [&](std::uint32_t s) {
    const std::uint32_t grid_rows = (bh + s - 1) / s;
    const double band_top = static_cast<double>(rows.first) - y0;
    const double band_end = static_cast<double>(rows.first) + rows.count - y0;
    const double lo = std::clamp(std::floor(band_top / s) - 1, 0.0, static_cast<double>(grid_rows));
    const double hi = std::clamp(std::ceil(band_end / s) + 1, lo, static_cast<double>(grid_rows));
    first_row = static_cast<std::uint32_t>(lo);
    pixmap->width = (bw + s - 1) / s;
    // A band that misses the area would leave no rows; one is kept so that the pixmap is not
    // empty.
    pixmap->height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(hi) - first_row);
    pixmap->words.assign(std::size_t{pixmap->width} * pixmap->height, 0);
    to_device = Matrix::scale(s, s) * Matrix::translate(x0, y0 + static_cast<double>(first_row) * s);
  };
  // The converted Background (transparent when there is none) under the
  // transfer and the opacity.
  std::optional<std::uint32_t> background;
  if (encoded.background[3] > 0) {
    interpret::Rgba rgba = encoded.background;
    if (encoded.transfer && !encoded.transfer->functions.empty()) rgba = interpret::apply_transfer(*encoded.transfer, rgba);
    // The transfer sees the background before the opacity is applied, so the opacity scales just
    // the alpha.
    rgba[3] *= opacity;
    background = rgba_word(rgba);
  }
  auto at = [&](std::uint32_t px, std::uint32_t py) {
    const std::uint32_t row = py + first_row;
    // Samples the middle of a grid cell. Adding first_row gives a band the same sample points as
    // the full canvas, so neighbouring bands meet without a seam.
    return encoded.transform.apply({x0 + (px + 0.5) * step, y0 + (row + 0.5) * step});
  };
  if (const auto* r = std::get_if<interpret::EncodedRadialAxial>(&encoded.kind)) {
    size_for(1);
    // A table of the gradient along its parameter.
    constexpr std::size_t table_size = 1024;
    // Colours are worked out 1024 times whatever the size of the area; after that a pixel costs
    // one lookup.
    std::vector<std::uint32_t> table(table_size, 0);
    for (std::size_t k = 0; k < table_size; ++k) {
      const float x = static_cast<float>(k) / (table_size - 1);
      // The opacity and the transfer are applied already.
      table[k] = rgba_word(interpret::gradient_color_at(limits, encoded, x));
    }
    auto lookup = [&](double s) {
      const double clamped = std::clamp(s, 0.0, 1.0);
      // Takes the nearest entry: a parameter of 0.5 falls on 511.5 and picks entry 512. The clamp
      // gives points in an extended part the colour of that end.
      return table[static_cast<std::size_t>(clamped * (table_size - 1) + 0.5)];
    };
    for (std::uint32_t py = 0; py < pixmap->height; ++py) {
      for (std::uint32_t px = 0; px < pixmap->width; ++px) {
        const interpret::Point p = at(px, py);
        std::uint32_t word = background.value_or(0);
        if (!r->radial) {
          const double s = p.x;
          // A point beyond either end is coloured when that end extends; otherwise it keeps the
          // background.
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
    // For an area of 4096 × 4096 the step doubles twice, to 4, where 1024 × 1024 samples meet the
    // bound. The test uses the whole area and not the band, so that bands of one canvas share the
    // same step.
    size_for(step);
    for (std::uint32_t py = 0; py < pixmap->height; ++py) {
      for (std::uint32_t px = 0; px < pixmap->width; ++px) {
        const interpret::Point p = at(px, py);
        std::uint32_t word = background.value_or(0);
        // Points outside the domain keep the background, and so do points where the function gives
        // no value.
        if (p.x >= f->domain.x0 && p.x <= f->domain.x1 && p.y >= f->domain.y0 && p.y <= f->domain.y1) {
          const float inputs[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
          if (auto components = function_components(f->function, inputs))
            word = shade_word(limits, encoded, *components, opacity);
        }
        pixmap->words[std::size_t{py} * pixmap->width + px] = word;
      }
    }
  } else if (const auto* mesh = std::get_if<interpret::EncodedMesh>(&encoded.kind)) {
    size_for(1);
    // The background goes in first, since the mesh lists just the pixels it covers.
    if (background) std::fill(pixmap->words.begin(), pixmap->words.end(), *background);
    if (mesh->pixels) {
      for (const auto& [key, color] : mesh->pixels->pixels) {
        // The key holds x in its low 16 bits and y above them: 131075 is x 3, y 2. These are
        // device coordinates, so the area's origin and the first row are taken off when the word
        // is stored.
        const std::uint32_t x = key & 0xFFFF;
        const std::uint32_t y = key >> 16;
        // Drops pixels outside the area or the band, which would otherwise index outside the
        // pixmap.
        if (x < x0 || y < y0 + first_row || x >= x1 || y >= y1 || y - (y0 + first_row) >= pixmap->height) continue;
        std::uint32_t word = 0;
        if (mesh->function) {
          // When the mesh has a function, a pixel's first value is the function's input and not a
          // colour.
          const float t = color.empty() ? 0.0F : color[0];
          if (auto components = function_components(*mesh->function, std::span<const float>(&t, 1))) {
            word = shade_word(limits, encoded, *components, opacity);
          }
        } else {
          word = shade_word(limits, encoded, std::span<const float>(color.data(), color.size()),
                            opacity);
        }
        pixmap->words[std::size_t{y - static_cast<std::uint32_t>(y0) - first_row} * pixmap->width +
                      (x - static_cast<std::uint32_t>(x0))] = word;
      }
    }
  } else {
    return std::nullopt;
  }
  // Bilinear sampling smooths the steps of a coarse grid when it is enlarged to the device.
  return PlacedPixmap{std::move(pixmap), to_device, raster::Quality::Bilinear};
}

}  // namespace tovrin
