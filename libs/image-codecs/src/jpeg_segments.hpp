#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The segments of a JPEG file before its first scan, in order: every
// segment with a length, from after SOI up to SOS, EOI, a byte that is not a
// marker, or a length that does not fit. Fill bytes and the markers without
// a length (TEM, RSTn, SOI) are stepped over.
namespace varnosta::image::jpeg_segments {

struct Segment {
  std::uint8_t code = 0;
  std::size_t at = 0;      // position of the 0xFF of the marker
  std::size_t length = 0;  // of the whole segment, marker included
  std::span<const std::uint8_t> payload;
};

// Calls `visit(segment)` for each segment; a visit that answers false ends
// the walk.
template <class Visit>
void walk(std::span<const std::uint8_t> file, Visit visit) {
  std::size_t pos = 2;
  while (file.size() >= pos + 4 && file[pos] == 0xFF) {
    const std::uint8_t code = file[pos + 1];
    if (code == 0xD9 || code == 0xDA) return;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (code == 0xFF) {
      pos += 1;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(file[pos + 2]) << 8 | file[pos + 3];
    if (length < 2 || length > file.size() - pos - 2) return;
    if (!visit(Segment{code, pos, length + 2, file.subspan(pos + 4, length - 2)})) return;
    pos += 2 + length;
  }
}

}  // namespace varnosta::image::jpeg_segments
