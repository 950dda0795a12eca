// The header-only size probe: the general codec, WebP and OpenEXR opened
// without decoding their pixels.
#include "image-codecs/probe_image_size.hpp"

#include "codecs/exr/exr.hpp"
#include "codecs/general/image_backend.hpp"
#include "codecs/webp/webp.hpp"
#include "image-codecs/image_metadata.hpp"

namespace varnosta::image {

// The probe takes no limits from its caller, so each backend below gets this one fixed set.
DecodeLimits probe_limits() {
  return DecodeLimits{std::uint64_t{1} << 30, std::uint64_t{1} << 33, 262144, 262144, false};
}

// Where an EXIF orientation is found, the result is the size as displayed, not as stored; OpenEXR
// returns early and is never turned.
std::expected<ImageSize, ImageError> probe_image_size(std::span<const std::uint8_t> bytes) {
  const auto format = detect_image_format(bytes);
  if (!format) return std::unexpected(image_error_unrecognized());
  if (!format_capabilities(*format).decodable) {
    return std::unexpected(image_error_unsupported(*format, "decoding is not available for this format"));
  }
  const DecodeLimits limits = probe_limits();
  ImageSize size;
  std::optional<std::vector<std::uint8_t>> exif;
  switch (*format) {
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Ico:
    case ImageFormat::Qoi:
    case ImageFormat::Hdr: {
      auto opened = decode_with_image_backend(*format, bytes, limits);
      if (!opened) return std::unexpected(opened.error());
      size = {opened->decoder->width(), opened->decoder->height()};
      // Missing EXIF data leaves exif empty, and the stored size is returned as it is.
      if (auto got = opened->decoder->exif()) exif = std::move(*got);
      break;
    }
    case ImageFormat::WebP: {
      auto opened = open_webp(bytes, limits);
      if (!opened) return std::unexpected(opened.error());
      size = {opened->width, opened->height};
      exif = webp_exif_chunk(bytes, limits.max_alloc);
      break;
    }
    case ImageFormat::OpenExr: {
      auto headers = read_exr_header(bytes, limits);
      if (!headers) return std::unexpected(headers.error());
      if (headers->deep) {
        return std::unexpected(image_error_unsupported(*format, "no header-only size probe for deep data"));
      }
      const std::size_t chosen = choose_exr_part(*headers);
      // Covers a file without parts as well, since any index is then out of range.
      if (chosen >= headers->parts.size()) return std::unexpected(image_error_new(*format, "no parts"));
      const ExrPartHeader& part = headers->parts[chosen];
      std::vector<std::string> names;
      for (const auto& c : part.channels) names.push_back(c.name);
      // A score of 0 marks a part without channels that can be shown, so its size is refused
      // rather than reported.
      if (exr_part_score(names) == 0) return std::unexpected(image_error_unsupported(*format, "no R/G/B or Y channels"));
      // read_exr_header has checked both against the limits.
      return ImageSize{static_cast<std::uint32_t>(part.data_window.width),
                       static_cast<std::uint32_t>(part.data_window.height)};
    }
    // A format can be decodable and still land here, because the capability check above does not
    // ask whether a probe exists.
    default: return std::unexpected(image_error_unsupported(*format, "no header-only size probe"));
  }
  if (exif) {
    const std::uint16_t o = exif_orientation(*exif);
    // Orientations 5 to 8 involve a quarter turn, so a stored 4000x3000 with orientation 6 is
    // reported as 3000x4000.
    if (o >= 5 && o <= 8) std::swap(size.width, size.height);
  }
  return size;
}

}  // namespace varnosta::image
