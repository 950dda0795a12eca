#pragma once

#include "image-codecs/tiff.hpp"

#include <cstdint>
#include <optional>

namespace varnosta::image {

// The index-th value of an entry as a number: RATIONAL (a zero denominator
// reads as nothing), FLOAT, DOUBLE, or an unsigned integer type read as
// tiff_entry_uint reads it; every other type reads as nothing.
std::optional<double> tiff_entry_real(const TiffHeader& header, const TiffEntry& entry, std::uint64_t index);

}  // namespace varnosta::image
