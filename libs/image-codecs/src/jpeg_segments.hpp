#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The pieces of a whole JPEG file from after SOI, in order and end to end:
// the segments with a length (those after the first scan too), the markers
// without one and fill bytes, each scan's entropy-coded data (which holds no
// 0xFF but before 0x00 or a restart marker), EOI and whatever follows it,
// and, where a byte that is not a marker or a length that does not fit
// stops the walk, the rest of the file unread.
enum class PieceKind { Segment, Marker, ScanData, End, Trailing, Unread };

struct Piece {
  PieceKind kind = PieceKind::Marker;
  std::span<const std::uint8_t> bytes;  // all of the piece
  Segment segment;                      // for a Segment
};

template <class Visit>
void walk_file(std::span<const std::uint8_t> file, Visit visit) {
  std::size_t pos = 2;
  while (pos + 1 < file.size() && file[pos] == 0xFF) {
    const std::uint8_t code = file[pos + 1];
    if (code == 0xFF) {
      visit(Piece{PieceKind::Marker, file.subspan(pos, 1), {}});
      pos += 1;
      continue;
    }
    if (code == 0xD9) {
      visit(Piece{PieceKind::End, file.subspan(pos, 2), {}});
      pos += 2;
      if (pos < file.size()) visit(Piece{PieceKind::Trailing, file.subspan(pos), {}});
      return;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      visit(Piece{PieceKind::Marker, file.subspan(pos, 2), {}});
      pos += 2;
      continue;
    }
    if (pos + 4 > file.size()) break;
    const std::size_t length = static_cast<std::size_t>(file[pos + 2]) << 8 | file[pos + 3];
    if (length < 2 || length > file.size() - pos - 2) break;
    visit(Piece{PieceKind::Segment, file.subspan(pos, length + 2),
                Segment{code, pos, length + 2, file.subspan(pos + 4, length - 2)}});
    pos += 2 + length;
    if (code != 0xDA) continue;
    // The entropy-coded data ends at the first 0xFF that is not followed by
    // a stuffed 0x00 or a restart marker: only the 0xFF bytes are looked at.
    const std::size_t data = pos;
    while (pos + 1 < file.size()) {
      const void* found = std::memchr(file.data() + pos, 0xFF, file.size() - 1 - pos);
      if (found == nullptr) {
        pos = file.size();
        break;
      }
      pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
      const std::uint8_t next = file[pos + 1];
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      pos += 2;
    }
    if (pos + 1 >= file.size()) pos = file.size();
    visit(Piece{PieceKind::ScanData, file.subspan(data, pos - data), {}});
  }
  if (pos < file.size()) visit(Piece{PieceKind::Unread, file.subspan(pos), {}});
}

}  // namespace varnosta::image::jpeg_segments
