#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tiff/tiff_ifd_entry.hpp"

namespace varnosta::tiff {

// One image file directory with the directories hanging from it.
struct TiffIfd {
  std::vector<TiffIfdEntry> entries;  // sorted by tag, one entry per tag
  std::vector<TiffIfd> sub_ifds;      // named by SubIFDs (330), in its order
  std::uint64_t offset = 0;           // where this directory starts
  std::unique_ptr<TiffIfd> exif;      // Exif IFD (34665)
  std::unique_ptr<TiffIfd> gps;       // GPS IFD (34853)
  std::unique_ptr<TiffIfd> interop;   // Interoperability IFD (40965)

  TiffIfd() = default;
  TiffIfd(TiffIfd&&) noexcept = default;
  TiffIfd& operator=(TiffIfd&&) noexcept = default;
  TiffIfd(const TiffIfd& other);
  TiffIfd& operator=(const TiffIfd& other);
  ~TiffIfd();
};

}  // namespace varnosta::tiff
