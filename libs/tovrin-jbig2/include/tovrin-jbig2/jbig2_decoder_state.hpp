#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovrin::jbig2 {

// What decoding a page leaves behind: the page bitmap as rows of 32-bit
// words, most significant bit first, 1 for black.
struct Jbig2DecoderState {
  std::vector<std::uint32_t> bitmap;  // word_count words
  std::uint32_t width = 0;            // pixels per row
  std::uint32_t height = 0;           // rows
  std::uint64_t words_per_row = 0;
  std::uint64_t word_count = 0;

  // Row y of the bitmap (y < height).
  std::span<const std::uint32_t> row(std::uint32_t y) const {
    return std::span<const std::uint32_t>(bitmap).subspan(
        static_cast<std::size_t>(words_per_row * y), static_cast<std::size_t>(words_per_row));
  }
  // Pixel (x, y) is black.
  bool black(std::uint32_t x, std::uint32_t y) const {
    return ((row(y)[x / 32] >> (31 - x % 32)) & 1) != 0;
  }
};

}  // namespace tovrin::jbig2
