#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "tiff/tiff_ifd.hpp"
#include "tiff/tiff_read_limits.hpp"
#include "tiff/tiff_structure_error.hpp"

// Reads one image file directory of TIFF or BigTIFF data, with the
// directories hanging from it, into records of tagged values. The caller
// reads the header itself and walks the next-IFD chain itself.
namespace varnosta::tiff {

struct TiffIfdRead {
  TiffIfd ifd;
  // The offset stored after the directory's entries; 0 when it lies outside
  // the data or when not every declared entry was looked at.
  std::uint64_t next_offset = 0;
};

// data: the whole byte stream (offsets count from its start); offset: the
// directory's position; big_endian: "MM" data; bigtiff: 43 in the header.
// Offsets outside the data, unaccepted field types and values that do not
// fit skip their entry; loops, empty directories and limits fail the
// directory (a failed sub-directory is only left out).
std::expected<TiffIfdRead, TiffStructureError> read_tiff_ifd(std::span<const std::uint8_t> data,
                                                              std::uint64_t offset,
                                                              bool big_endian, bool bigtiff,
                                                              const TiffReadLimits& limits);

}  // namespace varnosta::tiff
