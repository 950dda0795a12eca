#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The general image library: one interface over the decoders of GIF (giflib),
// BMP, ICO, TGA, QOI and Radiance HDR (our own). Opening reads the header
// only; the pixels are read into the caller's buffer afterwards.
namespace varnosta::image::backend {

enum class BackendFormat : std::uint8_t { Gif, Bmp, Tga, Ico, Qoi, Hdr };

enum class ColourType : std::uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

std::uint32_t colour_bytes_per_pixel(ColourType type);
ChannelLayout colour_layout(ColourType type);
SampleType colour_sample_type(ColourType type);

struct BackendError {
  enum class Kind : std::uint8_t { Limit, Unsupported, Other };
  Kind kind = Kind::Other;
  std::string message;
};

template <typename T>
using BackendResult = std::expected<T, BackendError>;

inline BackendError backend_other(std::string message) { return {BackendError::Kind::Other, std::move(message)}; }
inline BackendError backend_unsupported(std::string message) {
  return {BackendError::Kind::Unsupported, std::move(message)};
}
inline BackendError backend_limit(std::string message) { return {BackendError::Kind::Limit, std::move(message)}; }

struct BackendLimits {
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint64_t max_alloc = 0;
};

class BackendDecoder {
 public:
  virtual ~BackendDecoder() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual ColourType colour_type() const = 0;
  virtual BackendResult<std::optional<std::vector<std::uint8_t>>> icc_profile() { return std::nullopt; }
  virtual BackendResult<std::optional<std::vector<std::uint8_t>>> exif() { return std::nullopt; }
  // Fills `out`, width x height pixels of the colour type, rows top to
  // bottom; samples of 16 and 32 bits in native byte order.
  virtual BackendResult<void> read_pixels(std::span<std::uint8_t> out) = 0;
};

using DecoderPtr = std::unique_ptr<BackendDecoder>;

// Opens the decoder of the format on the bytes, which must outlive it.
BackendResult<DecoderPtr> open_decoder(BackendFormat format, std::span<const std::uint8_t> bytes,
                                       const BackendLimits& limits);

// The format decoders, each in its own file.
BackendResult<DecoderPtr> open_gif(std::span<const std::uint8_t> bytes, const BackendLimits& limits);
BackendResult<DecoderPtr> open_bmp(std::span<const std::uint8_t> bytes, const BackendLimits& limits);
BackendResult<DecoderPtr> open_ico(std::span<const std::uint8_t> bytes, const BackendLimits& limits);
BackendResult<DecoderPtr> open_tga(std::span<const std::uint8_t> bytes, const BackendLimits& limits);
BackendResult<DecoderPtr> open_qoi(std::span<const std::uint8_t> bytes, const BackendLimits& limits);
BackendResult<DecoderPtr> open_hdr(std::span<const std::uint8_t> bytes, const BackendLimits& limits);

// A bitmap without its file header (as BMP files hold it after their first
// 14 bytes, and icons hold it for each entry).
struct DibOptions {
  bool icon = false;  // height counts the image and its AND mask
  std::size_t pixel_offset = 0;  // from the start of the DIB; 0: right after the palette
  bool have_pixel_offset = false;
};
BackendResult<DecoderPtr> open_dib(std::span<const std::uint8_t> dib, const DibOptions& options,
                                   const BackendLimits& limits);

// Checks a declared size against the backend's limits.
BackendResult<void> check_backend_size(const BackendLimits& limits, std::uint64_t width, std::uint64_t height,
                                       std::uint32_t bytes_per_pixel);

}  // namespace varnosta::image::backend

namespace varnosta::image {

// What decode_with_image_backend hands the dispatcher and the size probe.
struct OpenedBackend {
  backend::DecoderPtr decoder;
  backend::ColourType colour_type = backend::ColourType::Rgba8;
};

std::expected<OpenedBackend, ImageError> decode_with_image_backend(ImageFormat format,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   const DecodeLimits& limits);
ImageError image_backend_error(ImageFormat format, const backend::BackendError& error);

}  // namespace varnosta::image
