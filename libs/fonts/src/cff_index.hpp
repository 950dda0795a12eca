#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnosta::fonts {

// One INDEX of CFF data: its entries as views into the data, and where the
// data after it starts.
struct CffIndex {
  std::vector<std::span<const std::uint8_t>> items;
  std::size_t end = 0;
};

// The INDEX at `at`; none when it does not read: its count or offsets cut
// off, an offset size other than 1 to 4, a first offset other than 1, an
// offset below the one before it or past the data, or more than `max_items`
// entries. An empty INDEX is its two count bytes.
std::optional<CffIndex> read_cff_index(std::span<const std::uint8_t> data, std::size_t at,
                                       std::uint64_t max_items = 65535);

}  // namespace varnosta::fonts
