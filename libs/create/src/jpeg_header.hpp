#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The segments of a JPEG header, for the image helpers that read its
// markers without decoding.
namespace varnosta::create::detail {

struct JpegSegment {
  std::uint8_t marker = 0;
  std::span<const std::uint8_t> payload;
};

// The well-formed segments after the start marker, up to the first start of
// scan or end of image; a malformed one ends the list.
std::vector<JpegSegment> jpeg_header_segments(std::span<const std::uint8_t> data);

// Start-of-frame markers (C0 to CF but C4, C8 and CC).
inline bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The memory the decoder is allowed for a frame of that size: its working
// buffers beside the output, eight bytes for each coefficient of up to four
// components in blocks of up to 32 pixels (a frame's largest MCU), the
// output at up to 16 bits a sample and the upsampling maps. At most 2 GiB: a
// frame that would need more is not decoded.
inline std::uint64_t jpeg_decoder_bound(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t most = std::uint64_t{2} << 30;
  if (width > (std::uint64_t{1} << 32) || height > (std::uint64_t{1} << 32)) return most;
  const std::uint64_t padded = (width + 31) / 32 * 32 * ((height + 31) / 32 * 32);
  std::uint64_t bound = 0;
  if (__builtin_mul_overflow(padded, 40, &bound) || __builtin_add_overflow(bound, 96 * (width + height), &bound)) {
    return most;
  }
  return bound < most ? bound : most;
}

}  // namespace varnosta::create::detail
