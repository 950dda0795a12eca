/*
 * Reads one CFF INDEX by checking its count, offset size and offset table against the data before
 * it cuts an entry.
 */
#include "cff_index.hpp"

namespace varnosta::fonts {

std::optional<CffIndex> read_cff_index(std::span<const std::uint8_t> data, std::size_t at, std::uint64_t max_items) {
  if (at > data.size() || data.size() - at < 2) return std::nullopt;
  const std::uint32_t count = std::uint32_t{data[at]} << 8 | data[at + 1];
  CffIndex index;
  if (count == 0) {
    index.end = at + 2;
    return index;
  }
  if (count > max_items || data.size() - at < 3) return std::nullopt;
  const std::size_t size = data[at + 2];
  if (size < 1 || size > 4) return std::nullopt;
  const std::size_t offsets = at + 3;
  // There is one offset more than there are entries, the last marking the end. Offsets 1, 4, 9
  // give entries of 3 and 5 bytes.
  const std::size_t table = (std::size_t{count} + 1) * size;
  if (table > data.size() - offsets) return std::nullopt;
  const std::size_t base = offsets + table - 1;  // offsets count from 1
  std::size_t previous = 0;
  index.items.reserve(count);
  for (std::size_t i = 0; i <= count; ++i) {
    std::size_t offset = 0;
    for (std::size_t k = 0; k < size; ++k) offset = offset << 8 | data[offsets + i * size + k];
    // Rising offsets keep the subtraction below from wrapping; equal ones make an empty entry.
    if (i == 0 ? offset != 1 : offset < previous) return std::nullopt;
    // Checked before the entry is cut, because subspan checks nothing itself.
    if (offset > data.size() - base) return std::nullopt;
    if (i > 0) index.items.push_back(data.subspan(base + previous, offset - previous));
    previous = offset;
  }
  index.end = base + previous;
  return index;
}

}  // namespace varnosta::fonts
