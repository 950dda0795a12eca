#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tiff/tiff_value.hpp"

namespace varnosta::tiff {

struct TiffIfdEntry {
  std::uint16_t tag = 0;
  TiffValue value;
  // Where the value's bytes are in the data: the entry's own value field
  // when the value is held inline.
  std::uint64_t value_offset = 0;

  friend bool operator==(const TiffIfdEntry&, const TiffIfdEntry&) = default;
};

// The entry of the tag in entries sorted by tag (binary search).
const TiffIfdEntry* find_ifd_entry(std::span<const TiffIfdEntry> entries, std::uint16_t tag);

// Element i as an unsigned number: signed elements only when not negative;
// none for text, rationals, floats and doubles and past the end.
std::optional<std::uint64_t> ifd_entry_unsigned(const TiffIfdEntry& entry, std::uint64_t i);

// Elements 0, 1, ... as unsigned numbers, up to the first that is none.
std::vector<std::uint64_t> ifd_entry_unsigned_list(const TiffIfdEntry& entry);

// Orientation (274): its first element, 65535 when larger; none when the
// tag is missing or its first element is no unsigned number.
std::optional<std::uint16_t> tiff_orientation(std::span<const TiffIfdEntry> entries);

// BitsPerSample (258) as unsigned numbers; none when the tag is missing.
std::optional<std::vector<std::uint64_t>> tiff_bits_per_sample(
    std::span<const TiffIfdEntry> entries);

}  // namespace varnosta::tiff
