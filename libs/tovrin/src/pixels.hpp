#pragma once

#include "raster/raster.hpp"

#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/image.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tovrin::interpret {
struct InterpShading;
struct InterpTransferFunction;
}  // namespace tovrin::interpret

// Pixmaps the renderer makes itself: decoded images placed at the size
// they cover, stencils, and shadings sampled over the area they paint.
namespace tovrin {

struct PlacedPixmap {
  std::shared_ptr<const raster::Pixmap> pixels;
  interpret::Matrix to_device;
  raster::Quality quality = raster::Quality::Bilinear;
  // The device pixels the pixmap covers exactly, when it was placed on
  // whole device pixels: the area to fill instead of the image's own.
  std::optional<interpret::Rect> snapped;
  // An alpha plane of another size than the image: the pixmap is painted
  // through this coverage, placed on its own.
  std::shared_ptr<const raster::Pixmap> mask;
  interpret::Matrix mask_to_device;
  raster::Quality mask_quality = raster::Quality::Nearest;
};

// The image under `m` (image samples to device pixels) with its alpha
// joined, reduced to about the device pixels it covers: by the area
// average without Interpolate, by the Catmull-Rom resampler with it, by
// nearest samples past the area average's sides. A reduced image that
// stays axis-aligned (or turned by quarters) is placed on whole device
// pixels. Inside a filled Type 3 glyph (`type3_glyph_fill`) it gets a
// 2-pixel transparent border and is never snapped. Enlarged images keep
// their pixels: nearest sampling for small ones, bilinear past 512 pixels
// or with Interpolate.
std::optional<PlacedPixmap> place_image(const interpret::InterpDecodedImage& decoded,
                                        const interpret::InterpImage& image, const interpret::Matrix& m,
                                        bool type3_glyph_fill = false);
// The device pixels an image of `width` × `height` samples spans under
// `m` in x and in y (each at least 1): the size its decoders are asked for,
// so that they may return fewer samples than the image holds.
interpret::ImageSize image_target_size(std::uint32_t width, std::uint32_t height, const interpret::Matrix& m);

// A stencil's coverage as an alpha-only pixmap, reduced as images are.
std::optional<PlacedPixmap> place_stencil(const interpret::InterpDecodedMask& mask, const interpret::InterpImage& image,
                                          const interpret::Matrix& m, bool type3_glyph_fill = false);

// A shading sampled over the device box it paints (cut to the canvas);
// none when nothing of it shows there. Only the grid rows about `rows` of
// the canvas are sampled (a band's); each as for the whole canvas.
std::optional<PlacedPixmap> shading_pixmap(
    interpret::RunLimits& limits, const interpret::InterpShading& shading,
    const interpret::Matrix& paint_transform,
    const std::shared_ptr<const interpret::InterpTransferFunction>& transfer, float opacity,
    const interpret::Rect& device_box, std::uint32_t canvas_width, std::uint32_t canvas_height,
    raster::Rows rows);

// Area-averaging reduction of `channels`-byte pixels from w × h to
// tw × th (tw ≤ w, th ≤ h, not both equal, sides up to 2^20): weights in
// 1/65536 of an output pixel, down first, then across; none when the
// sizes do not fit.
std::optional<std::vector<std::uint8_t>> box_downscale(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels);
std::optional<std::vector<std::uint8_t>> box_downscale(const std::vector<std::uint8_t>& pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels);

// Grey (1) or RGB (3 `channels`) pixels with an alpha plane of the same
// w × h size, as premultiplied RGBA at tw × th: area-averaged (reducing
// only), or from the nearest source pixel.
std::optional<std::vector<std::uint8_t>> merge_box(std::span<const std::uint8_t> colour, std::uint32_t channels,
                                                   std::span<const std::uint8_t> alpha, std::uint32_t w,
                                                   std::uint32_t h, std::uint32_t tw, std::uint32_t th);
std::optional<std::vector<std::uint8_t>> merge_nearest(std::span<const std::uint8_t> colour, std::uint32_t channels,
                                                       std::span<const std::uint8_t> alpha, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th);

// An aw × ah alpha plane brought up to w × h (aw ≤ w, ah ≤ h): bilinear
// with `interpolate`, nearest samples without.
std::optional<std::vector<std::uint8_t>> upscale_alpha_plane(std::span<const std::uint8_t> alpha, std::uint32_t aw,
                                                             std::uint32_t ah, std::uint32_t w, std::uint32_t h,
                                                             bool interpolate);

}  // namespace tovrin
