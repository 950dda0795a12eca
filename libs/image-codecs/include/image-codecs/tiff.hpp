#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/image_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace base {
class DataPool;
}

// TIFF and BigTIFF files: the directory skeleton (header, every directory of
// the main chain and of the SubIFDs trees), the main page, page orientation,
// and the decoding of one page. Everything works on the whole file in
// memory and bounds-checks every read against it.
namespace varnosta::image {

struct TiffHeader {
  std::span<const std::uint8_t> bytes;  // the whole file, borrowed
  std::uint64_t first_offset = 0;
  bool little_endian = true;
  std::uint8_t bigtiff = 2;  // 0 classic, 1 BigTIFF, 2 not a TIFF header

  bool is_tiff() const { return bigtiff < 2; }
  bool is_bigtiff() const { return bigtiff == 1; }
  std::uint64_t header_size() const { return bigtiff == 1 ? 16 : 8; }
};

struct TiffEntry {
  std::uint64_t count = 0;
  // Absolute position of the first value: the value field itself when the
  // values fit there, else the offset stored in it. Not checked against the
  // file here; every value read checks it.
  std::uint64_t position = 0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
};

struct TiffDirectory {
  // In file order. Entries of unknown field type are dropped, except
  // SubIFDs (330), kept so that the walk notices it.
  std::vector<TiffEntry> entries;
  std::uint64_t offset = 0;
  std::uint64_t next_offset = 0;
  std::uint64_t next_field_position = 0;

  // The first entry with this tag.
  const TiffEntry* find(std::uint16_t tag) const;
};

enum class SubfileKind : std::uint8_t { FullImage = 0, ReducedResolution = 1, TransparencyMask = 2 };

struct TiffPageInfo {
  std::optional<std::size_t> parent;  // the directory whose SubIFDs led here
  std::uint64_t offset = 0;
  std::optional<std::uint16_t> photometric;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples_per_pixel = 1;
  std::uint16_t bits_per_sample = 1;
  std::uint16_t sample_format = 1;
  std::uint16_t compression = 1;
  bool tiled = false;
  bool planar = false;
  SubfileKind kind = SubfileKind::FullImage;
};

struct TiffStructure {
  std::vector<TiffPageInfo> pages;  // pre-order: a directory, its SubIFDs trees, then its next directory
  bool bigtiff = false;
  bool little_endian = true;
  bool complete = true;  // false when the walk stopped early or left something out
};

// The header; its `bigtiff` byte is 2 when the bytes are no TIFF header.
TiffHeader parse_tiff_header(std::span<const std::uint8_t> bytes);
// Every directory reachable from the header, under an entry budget that
// grows with the file's length.
std::expected<TiffStructure, ImageError> probe_tiff_header(std::span<const std::uint8_t> bytes);
std::expected<TiffStructure, ImageError> walk_tiff_directories(const TiffHeader& header);
std::optional<TiffDirectory> read_tiff_directory(const TiffHeader& header, std::uint64_t offset);
// The index-th value of an integer entry (BYTE, SHORT, LONG, IFD, LONG8,
// IFD8), in the header's byte order.
std::optional<std::uint64_t> tiff_entry_uint(const TiffHeader& header, const TiffEntry& entry, std::uint64_t index);
std::optional<std::uint32_t> tiff_type_size(std::uint16_t type);
// The first full-image page of the main chain with a nonzero size; else 0
// when there are pages at all.
std::optional<std::size_t> find_main_tiff_page(std::span<const TiffPageInfo> pages);
// The Orientation (1 to 8) of a page, by its index in probe_tiff_header's
// pages or the main page; 1 whenever it cannot be read.
std::uint16_t tiff_page_orientation(std::span<const std::uint8_t> bytes, std::optional<std::size_t> page = std::nullopt);

// Decodes one page (by its index in probe_tiff_header's pages, or the main
// page) into an image as stored: the Orientation tag is not applied. Bands
// and colour conversion run on `pool`, the process-wide pool by default.
std::expected<DecodedImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::size_t> page, const DecodeLimits& limits);
std::expected<DecodedImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::size_t> page, const DecodeLimits& limits,
                                                    base::DataPool& pool);

}  // namespace varnosta::image
