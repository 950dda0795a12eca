#pragma once

// The order in which a scan visits its blocks (T.81 A.2), shared by the
// Huffman and the arithmetic decoder.

#include "decoder_state.hpp"

namespace varnosta::jpeg::detail {

// Calls `restart()` before every MCU that starts a restart interval and
// `block(coefficients, position)` for every block of every MCU, position
// being the component's place in the scan. Counts each finished MCU in
// input.mcus_completed; the first error ends the walk.
template <typename Restart, typename Block>
Status walk_mcus(ScanInput& input, Restart&& restart, Block&& block) {
  const ScanHeader& scan = input.scan;
  const std::uint32_t interval = input.tables.restart_interval;
  if (scan.components.size() == 1) {
    ComponentState& c = input.components[scan.components[0].component];
    const std::uint64_t columns = (c.cw + 7) / 8;
    const std::uint64_t rows = (c.ch + 7) / 8;
    const std::uint64_t total = columns * rows;
    for (std::uint64_t m = 0; m < total; ++m) {
      if (interval != 0 && m > 0 && m % interval == 0) restart();
      const std::uint64_t index = (m % columns) + (m / columns) * c.bw;
      if (index >= c.block_count()) return malformed("block out of range");
      if (Status s = block(std::span<std::int32_t, 64>(c.blocks.data() + index * 64, 64), std::size_t{0}); !s) {
        return s;
      }
      ++input.mcus_completed;
    }
    return {};
  }
  const std::uint64_t columns = input.frame.mcux;
  const std::uint64_t total = columns * input.frame.mcuy;
  for (std::uint64_t m = 0; m < total; ++m) {
    if (interval != 0 && m > 0 && m % interval == 0) restart();
    const std::uint64_t mcu_row = m / columns;
    const std::uint64_t mcu_column = m % columns;
    for (std::size_t position = 0; position < scan.components.size(); ++position) {
      ComponentState& c = input.components[scan.components[position].component];
      for (std::uint64_t r = 0; r < c.v; ++r) {
        for (std::uint64_t col = 0; col < c.h; ++col) {
          const std::uint64_t index = (mcu_column * c.h + col) + (mcu_row * c.v + r) * c.bw;
          if (index >= c.block_count()) return malformed("block out of range");
          if (Status s = block(std::span<std::int32_t, 64>(c.blocks.data() + index * 64, 64), position); !s) {
            return s;
          }
        }
      }
    }
    ++input.mcus_completed;
  }
  return {};
}

// Finds the next RSTn marker from `pos` within the segment, passing over
// data bytes, stuffed 0xFF 0x00 pairs and fill bytes. Returns the position
// just past it, or nothing when the search meets another marker or the end
// of the segment (and then leaves `pos` there).
inline bool skip_to_restart(std::span<const std::uint8_t> segment, std::size_t& pos) {
  std::size_t i = pos;
  while (i < segment.size()) {
    if (segment[i] != 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= segment.size()) break;
    const std::uint8_t code = segment[i + 1];
    if (code >= 0xD0 && code <= 0xD7) {
      pos = i + 2;
      return true;
    }
    if (code == 0x00) {
      i += 2;
    } else if (code == 0xFF) {
      i += 1;
    } else {
      break;
    }
  }
  pos = i;
  return false;
}

}  // namespace varnosta::jpeg::detail
