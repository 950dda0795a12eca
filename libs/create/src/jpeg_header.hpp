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

}  // namespace varnosta::create::detail
