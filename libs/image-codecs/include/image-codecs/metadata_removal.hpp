#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Picture files without what they carry about who made them, where and
// with what: the camera's Exif block (its serial, the GPS position, a
// thumbnail of the original photo), XMP, Photoshop and IPTC records,
// comments, other programs' application segments and whatever follows
// the end of the picture. What decoding reads stays byte for byte: the
// frame, the tables, every scan, the ICC profile, the Adobe segment (it
// says how the colours are stored) and the JFIF header (without its
// thumbnail).
namespace varnosta::image {

struct PictureWithoutMetadata {
  std::vector<std::uint8_t> file;
  std::uint64_t pieces = 0;  // segments, boxes and trailing runs taken out
  // The file holds such pieces but cannot lose them: it places its data by
  // byte offsets (a JPEG 2000 fragment table), which taking anything out
  // would move. `pieces` counts them, and `file` is empty.
  bool left_as_is = false;
};

// A JPEG file (FF D8 ...) without those segments; none when it holds none
// or is not a JPEG. The walk stops at the first marker or length it cannot
// read, and the rest of the file is kept as it is.
std::optional<PictureWithoutMetadata> jpeg_without_metadata(std::span<const std::uint8_t> file);

// The count of those segments and pieces in a JPEG file, as
// jpeg_without_metadata gives it, read without writing anything: 0 when it
// holds none or is not a JPEG.
std::uint64_t jpeg_metadata_pieces(std::span<const std::uint8_t> file);

// A JPEG 2000 file without its XML, UUID, UUID-information and
// intellectual-property boxes and the comments of its codestream's main
// header; a bare codestream without those comments. None when it holds
// none or is not JPEG 2000. A file with a fragment table is left as it is.
std::optional<PictureWithoutMetadata> jpx_without_metadata(std::span<const std::uint8_t> file);

}  // namespace varnosta::image
