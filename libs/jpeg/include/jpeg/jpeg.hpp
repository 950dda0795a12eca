#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The library's own JPEG decoder (ITU-T T.81).
namespace varnosta::jpeg {

struct JpegLimits {
  std::uint64_t max_pixels = 0;  // largest width x height
  std::uint64_t max_alloc = 0;   // largest output in bytes; caps the working memory too
};

// Interleaved samples, rows top to bottom, components in frame order:
// u8 at precision 8, u16 at precision 12.
struct JpegImage {
  std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>> samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool incomplete = false;
  std::uint8_t components = 0;  // 1, 3 or 4
};

enum class JpegErrorKind { Malformed, Unsupported, LimitExceeded };

struct JpegError {
  JpegErrorKind kind = JpegErrorKind::Malformed;
  std::string message;
};

// Decodes a JPEG stream. `adobe_present` and `adobe_transform` (read from
// the stream's Adobe segment by the metadata reader) only steer the colour
// transform. A pure function of its inputs.
std::expected<JpegImage, JpegError> decode_jpeg(std::span<const std::uint8_t> data, const JpegLimits& limits,
                                                bool adobe_present, std::uint8_t adobe_transform);

// The marker code of the first frame header and its precision byte, or
// nothing when the stream has no readable frame header before its scans.
std::optional<std::pair<std::uint8_t, std::uint8_t>> probe_jpeg_frame(std::span<const std::uint8_t> data);

}  // namespace varnosta::jpeg
