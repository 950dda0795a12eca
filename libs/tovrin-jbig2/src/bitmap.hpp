#pragma once

#include <cstdint>
#include <vector>

#include "error_codes.hpp"

namespace tovrin::jbig2 {

// The combination operators of a region or of placed symbols and patterns.
enum class CombinationOperator : std::uint8_t { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

// A bilevel picture: rows of 32-bit words, the leftmost pixel of a word in
// its most significant bit, 1 for black. Bits after the last pixel of a row
// are kept 0.
struct Jbig2Bitmap {
  std::vector<std::uint32_t> words;  // height × stride
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // words per row, ceil(width / 32)
  std::uint32_t x = 0;       // where a region is placed
  std::uint32_t y = 0;

  std::uint32_t* row(std::uint32_t r) { return words.data() + std::size_t{r} * stride; }
  const std::uint32_t* row(std::uint32_t r) const { return words.data() + std::size_t{r} * stride; }

  // Pixel (col, r); outside the bitmap reads 0.
  std::uint32_t pixel(std::int64_t col, std::int64_t r) const {
    if (col < 0 || r < 0 || col >= width || r >= height) return 0;
    return (words[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(col >> 5)] >>
            (31 - (col & 31))) &
           1u;
  }
  void set_pixel(std::uint32_t col, std::uint32_t r) {
    words[std::size_t{r} * stride + (col >> 5)] |= 0x80000000u >> (col & 31);
  }
};

// The largest bitmap: each side below 65536, at most 2^28 pixels.
inline constexpr std::uint64_t max_bitmap_pixels = 0x10000000;
inline bool bitmap_size_allowed(std::uint64_t width, std::uint64_t height) {
  return (width | height) < 0x10000 && width * height <= max_bitmap_pixels;
}

// Words per row of a bitmap `width` pixels wide.
inline std::uint32_t stride_of(std::uint32_t width) {
  return static_cast<std::uint32_t>((std::uint64_t{width} + 31) / 32);
}

// A bitmap of width × height at (x, y), every pixel `fill`.
Result<Jbig2Bitmap> new_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                               std::uint32_t y, bool fill);

// Clears the bits after the last pixel of every row.
void clear_row_padding(Jbig2Bitmap& bitmap);

// The word T of a target after combining the aligned source word S.
inline std::uint32_t combine_words(CombinationOperator op, std::uint32_t s, std::uint32_t t) {
  switch (op) {
    case CombinationOperator::Or:
      return s | t;
    case CombinationOperator::And:
      return s & t;
    case CombinationOperator::Xor:
      return s ^ t;
    case CombinationOperator::Xnor:
      return ~(s ^ t);
    case CombinationOperator::Replace:
      return s;
  }
  return t;
}

// Combines `source` onto `target` with its top-left corner at column x,
// row y of the target; only the overlap changes.
void combine_bitmap(Jbig2Bitmap& target, const Jbig2Bitmap& source, std::int32_t x,
                    std::int32_t y, CombinationOperator op);

// The 32 pixels of a row starting at column `col` (which may be negative or
// past the end): pixels outside [0, width) read 0.
inline std::uint32_t row_bits_at(const std::uint32_t* row, std::uint32_t stride,
                                 std::int64_t col) {
  if (col <= -32 || col >= std::int64_t{stride} * 32) return 0;
  if (col < 0) return row[0] >> (-col);
  const auto k = static_cast<std::uint32_t>(col >> 5);
  const unsigned shift = static_cast<unsigned>(col & 31);
  std::uint32_t v = row[k] << shift;
  if (shift != 0 && k + 1 < stride) v |= row[k + 1] >> (32 - shift);
  return v;
}

// A bitmap of the given size and place holding the page pixels under it;
// pixels outside the page are 0.
Result<Jbig2Bitmap> extract_page_reference(const Jbig2Bitmap& page, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t x,
                                           std::uint32_t y);

// A word whose first `n` bits (0 to 32) are set.
inline std::uint32_t leading_mask(unsigned n) { return n == 0 ? 0u : ~0u << (32 - n); }

}  // namespace tovrin::jbig2
