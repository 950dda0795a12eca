#pragma once

#include <cstdint>
#include <optional>

namespace varnosta::tiff {

// What one read of a directory structure may spend, set by the caller. The
// defaults are what document creation passes when it looks at the first
// directory of a TIFF file or at the TIFF data of a JPEG's Exif segment.
struct TiffReadLimits {
  // Value bytes that may be decoded in all; when absent, 8 times the length
  // of the data plus 1 MiB.
  std::optional<std::uint64_t> value_bytes;
  // Directories read in one call: the one asked for and all below it.
  std::uint64_t ifd_count = 1024;
  // The deepest level: the directory asked for is level 0. The reader goes
  // one call deeper per level, so this also bounds its stack.
  std::uint64_t nesting_depth = 10;
  // Entries of one directory looked at; the rest are ignored.
  std::uint64_t entries_per_ifd = 8192;
  // Entries looked at in one call.
  std::uint64_t total_entries = 65536;
  // Whether SubIFDs, Exif, GPS and Interoperability directories are read.
  bool follow_sub_ifds = true;
};

}  // namespace varnosta::tiff
