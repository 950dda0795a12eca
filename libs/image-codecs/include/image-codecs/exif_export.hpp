#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The Exif block the encoders write, brought in line with the pixels:
// orientation 1, no link to a thumbnail directory, and the resolution tags of
// IFD0 set to the image's resolution. Nothing here fails: a block that cannot
// be read or changed is left as it came.
namespace varnosta::image {

// The 15-byte block a resolution is written into when the image has none.
std::span<const std::uint8_t> exif_template_block();

std::vector<std::uint8_t> prepare_exif_for_export(std::span<const std::uint8_t> block, const Resolution& resolution,
                                                  bool add_missing_tags);
std::optional<std::vector<std::uint8_t>> set_exif_resolution(std::span<const std::uint8_t> block,
                                                             bool add_missing_tags, float x, float y);
// The payload of an APP1 Exif segment ("Exif\0\0" and the prepared block),
// or nothing when it does not fit one segment.
std::optional<std::vector<std::uint8_t>> jpeg_exif_segment(std::span<const std::uint8_t> block,
                                                           const Resolution& resolution);

// What one new resolution entry carries: the ResolutionUnit value, a classic
// offset to a rational, or (BigTIFF) the rational itself.
struct IfdEntryValue {
  std::uint16_t unit = 2;
  std::uint64_t offset = 0;
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 1;
};

std::optional<std::vector<std::uint8_t>> make_ifd_entry(bool little_endian, bool big_tiff, std::uint16_t tag,
                                                        const IfdEntryValue& value);
// The TIFF data with the IFD0 entries at `remove` (positions in the data)
// taken out and the directory compacted.
std::vector<std::uint8_t> compact_ifd0(std::span<const std::uint8_t> tiff, bool little_endian, bool big_tiff,
                                       std::size_t ifd0, std::span<const std::size_t> remove);

// The rational numerator/denominator of a resolution value: denominator 1
// for values within 0.001 of a whole number, else 1000.
std::pair<std::uint32_t, std::uint32_t> resolution_rational(double value);

}  // namespace varnosta::image
