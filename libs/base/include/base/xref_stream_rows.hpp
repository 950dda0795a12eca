#pragma once

#include "base/checked.hpp"

#include <cstdint>

// Whether the decoded data of a cross-reference stream fits the rows its
// dictionary calls for. Data short of them, or longer by a whole row or
// more, were written with other widths or other ranges than /W and /Index
// say: no row of them can be trusted, and the file is read from its object
// headers as for a broken table. Less than a row left over is an end of
// line kept by the stream's /Length. Every object layer reads its
// cross-reference streams by this one rule.
namespace base {

// `rows` rows (the counts of /Index, or /Size) of `row_width` bytes (the
// sum of /W) in `decoded_size` bytes.
constexpr bool xref_stream_data_fits(std::uint64_t decoded_size, std::uint64_t row_width, std::uint64_t rows) {
  if (row_width == 0) return false;
  const auto needed = checked_mul<std::uint64_t>(row_width, rows);
  if (!needed || decoded_size < *needed) return false;
  return decoded_size - *needed < row_width;
}

}  // namespace base
