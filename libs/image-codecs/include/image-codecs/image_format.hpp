#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnosta::image {

enum class SampleType : std::uint8_t;
enum class ChannelLayout : std::uint8_t;

// The raster formats recognised from their leading bytes. The enumerator
// names are the display names that errors print.
enum class ImageFormat : std::uint8_t {
  Png,
  Jpeg,
  Tiff,
  WebP,
  Gif,
  Bmp,
  Tga,
  Ico,
  Pnm,
  Pcx,
  Xpm,
  Dds,
  Qoi,
  OpenExr,
  Hdr,
  Avif,
  Heif,
  Fits,
  Dpx,
  Jxl,
  Cineon,
  Dicom,
  Iff,
};

inline constexpr std::size_t image_format_count = 23;

// "Png", "Jpeg", "OpenExr", ...
std::string_view format_name(ImageFormat format);

// What this build does with a format, and what its encoder takes as it is.
struct FormatCapabilities {
  std::span<const SampleType> sample_types;
  std::span<const ChannelLayout> layouts;
  bool decodable = false;
  bool encodable = false;
  // When false the encoding front drops alpha before it looks the layout up.
  bool keeps_alpha = false;
};

FormatCapabilities format_capabilities(ImageFormat format);

// The format named by the leading bytes, or nothing. Reads at most the first
// 132 bytes (and, for TGA, the last 18); never allocates.
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes);

// The signature tests that have no plain magic number.
bool is_avif_brand(std::span<const std::uint8_t> bytes);
bool is_heif_brand(std::span<const std::uint8_t> bytes);
bool is_iff_ilbm(std::span<const std::uint8_t> bytes);
bool is_pcx_header(std::span<const std::uint8_t> bytes);
bool is_tga_file(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::image
