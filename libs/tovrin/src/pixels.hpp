#pragma once

#include "raster/raster.hpp"

#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/image.hpp"

#include <cstdint>
#include <memory>
#include <optional>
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
};

// The image under `m` (image samples to device pixels): colours turned
// into RGB, its alpha joined, reduced to about the device pixels it covers
// (by an area average, or by the Catmull-Rom resampler when Interpolate is
// set); inside a filled Type 3 glyph (`type3_glyph_fill`) it gets a 2-pixel
// transparent border.
std::optional<PlacedPixmap> place_image(const interpret::InterpDecodedImage& decoded,
                                        const interpret::InterpImage& image, const interpret::Matrix& m,
                                        bool type3_glyph_fill = false);
// A stencil's coverage as an alpha-only pixmap, reduced as images are.
std::optional<PlacedPixmap> place_stencil(const interpret::InterpDecodedMask& mask, const interpret::InterpImage& image,
                                          const interpret::Matrix& m, bool type3_glyph_fill = false);

// A shading sampled over the device box it paints (cut to the canvas);
// none when nothing of it shows there.
std::optional<PlacedPixmap> shading_pixmap(const interpret::InterpShading& shading, const interpret::Matrix& paint_transform,
                                           const std::shared_ptr<const interpret::InterpTransferFunction>& transfer,
                                           float opacity, const interpret::Rect& device_box, std::uint32_t canvas_width,
                                           std::uint32_t canvas_height);

// Area-averaging reduction of `channels`-byte pixels from w × h to
// tw × th (tw ≤ w, th ≤ h); none when the sizes do not fit.
std::optional<std::vector<std::uint8_t>> box_downscale(const std::vector<std::uint8_t>& pixels, std::uint32_t w,
                                                       std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                                       std::uint32_t channels);

}  // namespace tovrin
