#pragma once

#include "funcoes/texto/registros.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The description of a text block for the editor page: its texts, boxes
// from the page's top left corner, style, runs, main style, line spacing,
// first baseline and alignment.
namespace tolvanesk::motor {

using Box = varnosta::edit::Box;  // x0 y0 x1 y1, page space

// The page box, single precision as the page table keeps it.
struct PageBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The union of the boxes of the listed lines (a value that is not a number
// loses to any number); none when no index is valid.
std::optional<Box> union_paragraph_box(std::span<const std::uint64_t> indices, std::span<const PageLine> lines);

// The boxes of the rows that have a valid member, in row order.
std::vector<Box> block_row_boxes(const TextBlock& block, std::span<const PageLine> lines);

// For each visible block, one extent per row box but the last, in block
// and row order; the block index counts every block.
std::vector<LineExtent> block_line_extents(std::span<const TextBlock> blocks, std::span<const PageLine> lines);

// The line ends of the page's blocks, held once for all descriptions:
// sorted by left margin, so that the look-up for one block does not walk
// the pairs of every other block.
class OtherLineEnds {
 public:
  OtherLineEnds() = default;
  explicit OtherLineEnds(std::span<const LineExtent> extents);

  // Whether blocks other than `block` give any pair.
  bool others_have_pairs(std::uint64_t block) const;
  // Whether a pair of another block has its left margin within 1.5 of
  // `left` and its line end within 1.5 of `right` (both strictly).
  bool matches(std::uint64_t block, double left, double right) const;

 private:
  std::vector<LineExtent> by_left_;  // pairs with a left margin that is a number
  std::vector<std::uint64_t> blocks_;  // the block of every pair, in page order
};

// "esquerda", "centro", "direita" or "justificado" from the rows' geometry.
std::string_view paragraph_alignment(std::span<const Box> rows, const OtherLineEnds& ends, std::uint64_t block,
                                     std::uint64_t hard_breaks);

// Whether the rows but the last end at a common right edge, allowing for
// an indented first row and the hard breaks.
bool right_edges_justified(std::span<const Box> rows, std::uint64_t hard_breaks);

// The alignment the block's description gives: its rows' geometry, with a
// first row that stands apart (an indent, a heading run) left out when the
// rows after it are justified.
std::string_view block_alignment(const TextBlock& block, std::span<const Box> rows,
                                 const OtherLineEnds& ends, std::uint64_t block_index);

// A number rounded to 2 decimals, null when not finite.
nlohmann::json rounded_number(double value);

// The block's description (seventeen keys).
nlohmann::json describe_text_block(const TextBlock& block, std::span<const PageLine> lines, const PageBox& page,
                                   const OtherLineEnds& ends, std::uint64_t block_index);

}  // namespace tolvanesk::motor
