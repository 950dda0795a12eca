#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/tiff.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a TIFF page carries besides its pixels: ICC profile, XMP, resolution,
// text tags, Photoshop and ImageSourceData blocks, and an Exif block rebuilt
// from the first directory and its Exif and GPS directories.
namespace varnosta::image {

// One entry kept for the rebuilt Exif block, its value bytes as stored.
struct ExifEntry {
  std::vector<std::uint8_t> value;
  std::uint32_t count = 0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
};

// Never fails: what cannot be read is left out. `icc_profile` is replaced.
ImageMetadata read_tiff_page_metadata(const TiffHeader& header, const TiffDirectory& page,
                                      std::optional<std::vector<std::uint8_t>>& icc_profile);

std::optional<std::vector<std::uint8_t>> entry_value_bytes(std::span<const std::uint8_t> bytes, const TiffEntry& entry);
std::optional<std::vector<std::uint8_t>> entry_byte_value(std::span<const std::uint8_t> bytes,
                                                          std::span<const TiffEntry> entries, std::uint16_t tag);
// The entries of the sub-directory that `pointer_tag` of the first
// directory points at, charged to the shared byte budget.
std::vector<ExifEntry> collect_sub_ifd_entries(const TiffHeader& header, const TiffDirectory& first,
                                               std::uint16_t pointer_tag, std::uint64_t& budget);
// Appends one directory (sorted by tag, long values after it).
void write_exif_ifd(bool little_endian, std::vector<std::uint8_t>& out, std::vector<ExifEntry> entries);

}  // namespace varnosta::image
