/*
 * Brings decoded pixels into the order their orientation value asks for and finishes the decoded
 * image around them. finish_decoded_image checks the limits, sends the main pixels and the extra
 * sample planes through orient_pixels, resets the orientation held in EXIF and XMP, and rebuilds
 * the image with its output dimensions. orient_pixels picks a copy routine compiled for the pixel
 * size, which splits the output rows into jobs for the shared pool. Jobs write disjoint rows of
 * the output and only read the source, so they need no lock.
 */
#include "image-codecs/orientation.hpp"

#include "image-codecs/image_metadata.hpp"

#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "base/data_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace varnosta::image {

namespace {

constexpr std::uint64_t rows_per_job = 64;
constexpr std::uint64_t columns_per_block = 64;

// Orientations 5 to 8 exchange width and height; 2 to 4 mirror or half-turn within the same
// dimensions.
bool transposes(std::uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// One job: output rows [first, end), copied in blocks of 64 columns so that
// a quarter turn reads the source within cache.
template <std::size_t N>
void orient_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t orientation, std::uint64_t width,
                 std::uint64_t height, std::uint64_t output_width, std::uint64_t first, std::uint64_t end) {
  for (std::uint64_t column = 0; column < output_width; column += columns_per_block) {
    const std::uint64_t stop = std::min(output_width, column + columns_per_block);
    for (std::uint64_t r = first; r < end; ++r) {
      const auto [start, step] = orientation_source_index(orientation, width, height, r);
      std::uint8_t* out = dst + (r * output_width + column) * N;
      // The index is signed because the step can be negative, and it is worked out afresh for each
      // block from the row's start. After the last pixel of a row it may point outside the image,
      // but it is not read again.
      std::int64_t index = start + static_cast<std::int64_t>(column) * step;
      for (std::uint64_t k = column; k < stop; ++k, index += step, out += N) {
        std::memcpy(out, src + static_cast<std::uint64_t>(index) * N, N);
      }
    }
  }
}

template <std::size_t N>
void orient_all(std::span<const std::uint8_t> pixels, std::uint8_t* dst, std::uint16_t orientation,
                std::uint64_t width, std::uint64_t height, std::uint64_t output_width) {
  // The height follows from the buffer length, so pixels.size() must be a whole image;
  // orient_pixels checks that before calling.
  const std::uint64_t output_height = output_width == 0 ? 0 : pixels.size() / N / output_width;
  // Rounded up so that a short last job covers the remainder: 130 output rows give (130 + 63) / 64
  // = 3 jobs, for rows 0 to 63, 64 to 127 and 128 to 129.
  const std::uint64_t jobs = (output_height + rows_per_job - 1) / rows_per_job;
  base::DataPool::shared().run(static_cast<std::size_t>(jobs), [&](std::size_t job) {
    const std::uint64_t first = job * rows_per_job;
    orient_rows<N>(pixels.data(), dst, orientation, width, height, output_width, first,
                   std::min(output_height, first + rows_per_job));
  });
}

using OrientFn = void (*)(std::span<const std::uint8_t>, std::uint8_t*, std::uint16_t, std::uint64_t, std::uint64_t,
                          std::uint64_t);

// The eleven pixel sizes of the layouts and sample types.
OrientFn orient_for_size(std::uint32_t bytes) {
  // These are the products of one to five channels with samples of 1, 2 or 4 bytes. Any other size
  // gives null, which orient_pixels answers with a plain copy.
  switch (bytes) {
    case 1: return orient_all<1>;
    case 2: return orient_all<2>;
    case 3: return orient_all<3>;
    case 4: return orient_all<4>;
    case 5: return orient_all<5>;
    case 6: return orient_all<6>;
    case 8: return orient_all<8>;
    case 10: return orient_all<10>;
    case 12: return orient_all<12>;
    case 16: return orient_all<16>;
    case 20: return orient_all<20>;
    default: return nullptr;
  }
}

}  // namespace

// For one output row, the source index of its first pixel and the step to the next, both in
// pixels. With width 3, height 2 and orientation 6, row 0 gives 3 * 1 + 0 = 3 and step -3, so it
// reads pixels 3 and 0: the left column from the bottom up. Row must be below the output height,
// which is the width for orientations 5 to 8.
std::pair<std::int64_t, std::int64_t> orientation_source_index(std::uint16_t orientation, std::uint64_t width,
                                                               std::uint64_t height, std::uint64_t row) {
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height),
             r = static_cast<std::int64_t>(row);
  switch (orientation) {
    case 2: return {w * (r + 1) - 1, -1};
    case 3: return {w * (h - r) - 1, -1};
    case 4: return {w * (h - r - 1), 1};
    case 5: return {r, w};
    case 6: return {w * (h - 1) + r, -w};
    case 7: return {w * (h - 1) + (w - 1 - r), -w};
    case 8: return {w - 1 - r, w};
    // Orientation 1 and unknown values read the rows straight through.
    default: return {w * r, 1};
  }
}

std::expected<std::vector<std::uint8_t>, ImageError> alloc_orient_buffer(std::size_t length) {
  auto buffer = try_zeroed(length);
  if (!buffer) return std::unexpected(image_error_limit(fmt::format("cannot allocate {} bytes to orient the image", length)));
  return std::move(*buffer);
}

std::expected<std::vector<std::uint8_t>, ImageError> alloc_image_buffer(std::size_t length) {
  auto buffer = try_zeroed(length);
  if (!buffer) return std::unexpected(image_error_limit(fmt::format("cannot allocate {} elements for the image", length)));
  return std::move(*buffer);
}

std::expected<std::vector<std::uint8_t>, ImageError> orient_pixels(std::span<const std::uint8_t> pixels,
                                                                   std::uint32_t bytes_per_pixel,
                                                                   std::uint16_t orientation, std::uint32_t width,
                                                                   std::uint32_t height, std::uint32_t output_width) {
  auto out = alloc_orient_buffer(pixels.size());
  if (!out) return out;
  const OrientFn fn = orient_for_size(bytes_per_pixel);
  // Widened before multiplying, since the product of two 32-bit dimensions can pass 32 bits.
  const std::uint64_t expected = std::uint64_t{width} * height * bytes_per_pixel;
  // A buffer that does not hold the pixels it names is copied as it is.
  if (fn == nullptr || expected != pixels.size() || output_width == 0) {
    std::copy(pixels.begin(), pixels.end(), out->begin());
    return out;
  }
  fn(pixels, out->data(), orientation, width, height, output_width);
  return out;
}

std::expected<DecodedImage, ImageError> finish_decoded_image(DecodedImage image, std::uint16_t orientation,
                                                             const DecodeLimits& limits) {
  const std::uint32_t w = image.width(), h = image.height();
  if (auto ok = check_decode_limits(limits, w, h, image.layout(), image.sample_type()); !ok) {
    return std::unexpected(ok.error());
  }
  if (limits.keep_orientation) return image;
  const bool turn = transposes(orientation);
  if (turn) {
    // Checked again with the sides exchanged, as a limit on width may differ from one on height.
    // This comes before the output buffer is allocated.
    if (auto ok = check_decode_limits(limits, h, w, image.layout(), image.sample_type()); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (orientation < 2 || orientation > 8) return image;
  const std::uint32_t out_w = turn ? h : w, out_h = turn ? w : h;
  auto pixels = orient_pixels(image.pixels(), image.bytes_per_pixel(), orientation, w, h, out_w);
  if (!pixels) return std::unexpected(pixels.error());

  ImageMetadata metadata = std::move(image.metadata);
  const std::uint32_t sample = sample_bytes(image.sample_type());
  // A product that overflows saturates instead of wrapping round to a small size that a plane
  // could match by chance.
  const std::uint64_t plane_bytes = base::saturating_mul<std::uint64_t>(std::uint64_t{w} * h, sample);
  for (ExtraSamplePlane& plane : metadata.extra_planes) {
    // A plane whose length does not fit the image stays as it is.
    if (plane.samples.size() != plane_bytes) continue;
    auto turned = orient_pixels(plane.samples, sample, orientation, w, h, out_w);
    if (!turned) return std::unexpected(turned.error());
    plane.samples = std::move(*turned);
  }
  // The pixels are now turned, so a reader that still found the old orientation would turn them a
  // second time. Where the reset yields nothing, the block is left unchanged.
  if (metadata.exif) {
    if (auto reset = reset_exif_orientation(*metadata.exif)) metadata.exif = std::move(*reset);
  }
  if (metadata.xmp) {
    if (auto reset = reset_xmp_orientation(*metadata.xmp)) metadata.xmp = std::move(*reset);
  }
  // Horizontal density becomes vertical after a quarter turn.
  if (turn) std::swap(metadata.resolution.x, metadata.resolution.y);

  // This builds a new image from the pixels alone, so whatever else the old one carried has to be
  // moved or copied over below.
  auto out = check_image_size(out_w, out_h, image.layout(), image.sample_type(), std::move(*pixels));
  if (!out) return out;
  out->metadata = std::move(metadata);
  out->notes = std::move(image.notes);
  out->icc_profile = std::move(image.icc_profile);
  out->colour_description = image.colour_description;
  return out;
}

}  // namespace varnosta::image
