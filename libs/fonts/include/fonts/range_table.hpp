#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A lookup over closed intervals of unsigned 32-bit keys that may overlap:
// breakpoints in ascending order, each saying which interval (by its
// position in the list it was built from) holds the keys from there on.
namespace varnosta::fonts {

struct RangeBreak {
  std::uint64_t start = 0;
  bool inside = false;
  std::uint32_t position = 0;
  friend bool operator==(const RangeBreak&, const RangeBreak&) = default;
};

struct RangeTable {
  std::vector<RangeBreak> breaks;

  // The position of the interval that holds the key, or none.
  std::optional<std::uint32_t> find(std::uint32_t key) const;
  bool empty() const { return breaks.empty(); }
};

// Builds the table over (low, high) intervals; where intervals overlap the
// first listed wins, or with `latest_wins` the last listed. An interval
// whose high is below its low covers nothing.
RangeTable build_range_table(std::span<const std::pair<std::uint32_t, std::uint32_t>> intervals,
                             bool latest_wins);

// Values over ranges with their table: `find` gives the value of the range
// that holds a key.
template <typename T>
struct RangedValues {
  std::vector<T> values;
  RangeTable table;

  const T* find(std::uint32_t key) const {
    const auto position = table.find(key);
    return position && *position < values.size() ? &values[*position] : nullptr;
  }
  bool empty() const { return values.empty(); }
};

}  // namespace varnosta::fonts
