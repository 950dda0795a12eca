#pragma once

#include "image-codecs/decoded_image.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What image files carry besides their pixels: the JPEG metadata reader,
// resolutions from XMP and Exif, orientation in Exif and XMP, and the XMP
// packet the encoders embed. None of these readers fails: what cannot be
// read is absent.
namespace varnosta::image {

struct JpegMetadata {
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<std::vector<std::uint8_t>> exif;  // without the "Exif\0\0" header
  std::optional<std::string> xmp;
  std::optional<std::vector<std::uint8_t>> photoshop_resources;
  // The texts of the comment (COM) segments, those between the scans of a
  // progressive picture too, in order, and the bytes after the end (EOI).
  std::vector<std::string> comments;
  std::string trailing;
  bool frame_found = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
  Resolution resolution;
  bool adobe_present = false;
  std::uint8_t adobe_transform = 0;
};

JpegMetadata read_jpeg_metadata(std::span<const std::uint8_t> file);

Resolution xmp_resolution(std::string_view xmp);
Resolution exif_resolution(std::span<const std::uint8_t> exif);

// The byte ranges of the property's values, in text order.
std::vector<std::pair<std::size_t, std::size_t>> find_xmp_property(std::string_view xmp, std::string_view name);
std::optional<double> parse_xmp_number(std::string_view text);

// One IFD0 entry of an Exif block with tag 282, 283 or 296. Positions count
// from the start of the TIFF data.
struct ExifResolutionTag {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  std::size_t entry_at = 0;
  std::uint64_t value_at = 0;
  bool valid = false;  // SHORT or RATIONAL, with the value inside the data
};

struct ExifResolutionTags {
  bool little_endian = true;
  bool big_tiff = false;
  std::vector<ExifResolutionTag> tags;
};

// Over TIFF-structured bytes (an optional "Exif\0\0" is skipped, and the
// positions then count after it). Nothing when the header cannot be read.
std::optional<ExifResolutionTags> scan_exif_resolution_tags(std::span<const std::uint8_t> bytes);
// `tiff` is the TIFF data the entry was scanned from.
std::optional<double> read_exif_rational(const ExifResolutionTag& entry, bool little_endian,
                                         std::span<const std::uint8_t> tiff);

// The Orientation of IFD0, 1 to 8 (1 when absent or unreadable).
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif);

// The block with every IFD0 Orientation set to 1, or nothing when it needs no
// change (or cannot be read).
std::optional<std::vector<std::uint8_t>> reset_exif_orientation(std::span<const std::uint8_t> exif);
std::optional<std::string> reset_xmp_orientation(std::string_view xmp);
// reset_xmp_orientation with the text itself when nothing changed.
std::string reset_xmp_orientation_text(std::string_view xmp);

// The packet brought in line with the image it is written with: orientation
// 1 and the resolution properties it has set to `resolution`.
std::string prepare_xmp_for_export(std::string_view xmp, const Resolution& resolution);

// The 20 bytes of an ICC 'XYZ ' tag with one XYZ number.
std::array<std::uint8_t, 20> icc_xyz_tag(double x, double y, double z);

}  // namespace varnosta::image
