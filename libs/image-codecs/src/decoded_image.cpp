/*
 * Describes pixel formats by name and size, and checks image sizes before they are trusted.
 * check_image_size builds a DecodedImage only from a buffer of exactly the right length. The limit
 * checks build on each other: check_decode_limits works out the bytes per pixel for check_alloc,
 * which first runs check_dimensions. check_expansion stands apart and compares the wanted output
 * with the length of the file.
 */
#include "image-codecs/decoded_image.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace varnosta::image {

namespace {

// These tables are indexed by the numeric value of the enumerators, so names, channel counts and
// sizes must follow the order of the enums. Entry 5, for example, is CmykA with 5 channels.
constexpr std::array<std::string_view, 8> layout_names = {"Gray", "GrayA", "Rgb", "Rgba",
                                                          "Cmyk", "CmykA", "Lab", "LabA"};
constexpr std::array<std::uint32_t, 8> layout_channels = {1, 2, 3, 4, 4, 5, 3, 4};
constexpr std::array<std::string_view, 4> sample_names = {"U8", "U16", "F16", "F32"};
constexpr std::array<std::uint32_t, 4> sample_sizes = {1, 2, 2, 4};

}  // namespace

// The mask keeps the index inside the eight entries: an out-of-range value 9 would read entry 1
// rather than memory past the table. The four-entry tables use 3 in the same way.
std::string_view layout_name(ChannelLayout layout) { return layout_names[static_cast<std::size_t>(layout) & 7]; }
std::string_view sample_type_name(SampleType type) { return sample_names[static_cast<std::size_t>(type) & 3]; }
std::uint32_t channel_count(ChannelLayout layout) { return layout_channels[static_cast<std::size_t>(layout) & 7]; }
std::uint32_t sample_bytes(SampleType type) { return sample_sizes[static_cast<std::size_t>(type) & 3]; }

// Takes over the pixel buffer and puts it in the image without copying. The length must match
// exactly: a 4x2 Rgb U16 image needs 8 * 3 * 2 = 48 bytes, and 47 or 49 are refused. A zero-sized
// image with an empty buffer passes here; check_dimensions is what rejects it.
std::expected<DecodedImage, ImageError> check_image_size(std::uint32_t width, std::uint32_t height,
                                                         ChannelLayout layout, SampleType sample_type,
                                                         std::vector<std::uint8_t> pixels) {
  const auto overflow = [&] {
    return image_error_invalid(fmt::format("the size of a {}x{} {} {} image overflows the native size type", width,
                                           height, layout_name(layout), sample_type_name(sample_type)));
  };
  // The width is widened before multiplying. With a 64-bit size_t two 32-bit factors cannot
  // overflow, so checking starts with the channel count.
  const auto samples = base::checked_mul<std::size_t>(std::size_t{width} * height, channel_count(layout));
  if (!samples) return std::unexpected(overflow());
  const auto expected = base::checked_mul<std::size_t>(*samples, sample_bytes(sample_type));
  if (!expected) return std::unexpected(overflow());
  if (*expected != pixels.size()) {
    return std::unexpected(image_error_invalid(fmt::format("buffer has {} bytes, expected {} for {}x{} {} {}",
                                                           pixels.size(), *expected, width, height,
                                                           layout_name(layout), sample_type_name(sample_type))));
  }
  DecodedImage image;
  image.pixels_ = std::move(pixels);
  image.width_ = width;
  image.height_ = height;
  image.layout_ = layout;
  image.sample_type_ = sample_type;
  return image;
}

std::expected<void, ImageError> check_dimensions(const DecodeLimits& limits, std::uint32_t width,
                                                 std::uint32_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected(image_error_invalid(fmt::format("zero-sized image {}x{}", width, height)));
  }
  if (width > limits.max_width || height > limits.max_height) {
    return std::unexpected(image_error_limit(fmt::format("dimensions {}x{} exceed max {}x{}", width, height,
                                                         limits.max_width, limits.max_height)));
  }
  // The product of two 32-bit values fits in 64 bits, so this comparison is exact.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > limits.max_pixels) {
    return std::unexpected(image_error_limit(fmt::format("{} pixels exceed max {}", pixels, limits.max_pixels)));
  }
  return {};
}

std::expected<void, ImageError> check_alloc(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t bytes_per_pixel) {
  if (auto ok = check_dimensions(limits, width, height); !ok) return ok;
  // A product too large for 64 bits sticks at the maximum instead of wrapping to a small number
  // that would slip under max_alloc.
  const std::uint64_t bytes = base::saturating_mul(std::uint64_t{width} * height, bytes_per_pixel);
  if (bytes > limits.max_alloc) {
    return std::unexpected(image_error_limit(fmt::format("{} bytes exceed max_alloc {}", bytes, limits.max_alloc)));
  }
  return {};
}

std::expected<void, ImageError> check_decode_limits(const DecodeLimits& limits, std::uint32_t width,
                                                    std::uint32_t height, ChannelLayout layout,
                                                    SampleType sample_type) {
  return check_alloc(limits, width, height, bytes_per_pixel(layout, sample_type));
}

// Rejects files that claim far more image data than their length can hold. With 1000 bytes and a
// ratio of 100 the allowance is 100000 + 1048576 = 1148576 bytes.
std::expected<void, ImageError> check_expansion(std::uint64_t needed, std::uint64_t file_length,
                                                std::uint64_t ratio) {
  const auto product = base::checked_mul(file_length, ratio);
  // An overflowing product means the allowance is above any 64-bit need, so the check passes.
  if (!product) return {};
  // The flat extra 1048576 bytes let a very short file still hold a small image that compresses
  // well.
  const std::uint64_t allowed = base::saturating_add<std::uint64_t>(*product, 1048576);
  if (needed > allowed) {
    return std::unexpected(
        image_error_limit(fmt::format("a {} byte file cannot hold {} bytes of image data", file_length, needed)));
  }
  return {};
}

}  // namespace varnosta::image
