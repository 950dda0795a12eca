/*
 * Collects runs of equal pixels into packed one-bit rows. sink_push_run moves position along the
 * current row and sets bits in it; sink_end_row appends the row to output and clears it for the
 * next, so a row that is never ended does not reach output.
 */
#include "pdf/image_data.hpp"

#include "base/checked.hpp"

#include <algorithm>

namespace varnosta::pdf {
namespace {

// Sets the bits [start, end) of a row, most significant bit first.
void set_bits(ByteBuffer& row, std::uint64_t start, std::uint64_t end) {
  // Single bits are set up to a byte boundary, whole bytes are filled, then the tail is set. For 3
  // to 20, bits 3-7 give 0x1F, byte 1 becomes 0xFF and bits 16-19 give 0xF0.
  while (start < end && start % 8 != 0) {
    row[start / 8] = static_cast<std::uint8_t>(row[start / 8] | (0x80u >> (start % 8)));
    ++start;
  }
  const std::uint64_t whole_end = end - end % 8;
  if (start < whole_end) {
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(start / 8),
              row.begin() + static_cast<std::ptrdiff_t>(whole_end / 8), std::uint8_t{0xFF});
    start = whole_end;
  }
  while (start < end) {
    row[start / 8] = static_cast<std::uint8_t>(row[start / 8] | (0x80u >> (start % 8)));
    ++start;
  }
}

}  // namespace

BilevelRowSink new_bilevel_row_sink(std::uint64_t width, std::uint64_t rows, bool invert) {
  BilevelRowSink sink;
  sink.width = width;
  sink.rows = rows;
  sink.invert = invert;
  // A partly used last byte counts in full: a width of 10 takes 2 bytes.
  sink.row.assign(static_cast<std::size_t>(width / 8 + (width % 8 != 0 ? 1 : 0)), 0);
  return sink;
}

void sink_push_run(BilevelRowSink& sink, bool value, std::uint64_t count) {
  const std::uint64_t start = sink.position;
  const std::uint64_t end = std::min(base::saturating_add(start, count), sink.width);
  // Only ones are written, because the row starts out zeroed. The clamp to width keeps set_bits
  // inside the row.
  if (value != sink.invert && start < end) set_bits(sink.row, start, end);
  sink.position = base::saturating_add(start, count);
}

void sink_end_row(BilevelRowSink& sink) {
  // Rows beyond the requested number are dropped, but the row is still reset below.
  if (sink.rows_kept < sink.rows) {
    sink.output.insert(sink.output.end(), sink.row.begin(), sink.row.end());
    ++sink.rows_kept;
  }
  std::fill(sink.row.begin(), sink.row.end(), std::uint8_t{0});
  sink.position = 0;
}

}  // namespace varnosta::pdf
