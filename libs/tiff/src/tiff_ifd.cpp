/*
 * Gives directory trees deep copies: children behind unique_ptr, which cannot be copied itself,
 * are cloned recursively.
 */
#include "tiff/tiff_ifd.hpp"

namespace varnosta::tiff {

namespace {

std::unique_ptr<TiffIfd> copy_of(const std::unique_ptr<TiffIfd>& ifd) {
  return ifd ? std::make_unique<TiffIfd>(*ifd) : nullptr;
}

}  // namespace

TiffIfd::TiffIfd(const TiffIfd& other)
    : entries(other.entries),
      sub_ifds(other.sub_ifds),
      offset(other.offset),
      exif(copy_of(other.exif)),
      gps(copy_of(other.gps)),
      interop(copy_of(other.interop)) {}

TiffIfd& TiffIfd::operator=(const TiffIfd& other) {
  if (this != &other) {
    // Copying first leaves this directory unchanged if an allocation throws, and lets other be one
    // of its own children.
    TiffIfd copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TiffIfd::~TiffIfd() = default;

}  // namespace varnosta::tiff
