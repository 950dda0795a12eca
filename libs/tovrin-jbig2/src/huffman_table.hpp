#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "error_codes.hpp"
#include "reader.hpp"

// Huffman tables of T.88 Annex B: the fifteen standard tables and the
// custom tables of tables segments, held as binary code trees.
namespace tovrin::jbig2 {

// One line of a table.
struct HuffmanLine {
  std::int32_t range_low = 0;
  std::uint8_t prefix_length = 0;  // 0: the line has no code
  std::uint8_t range_length = 0;   // extra bits after the prefix
  bool is_lower = false;           // values count down from range_low
  bool is_oob = false;             // the out-of-band line
};

enum class HuffmanNodeKind : std::uint8_t { Internal = 0, Leaf = 1, Unused = 2 };

// A node of a code tree; node 0 is the root and is never anyone's child, so
// a child index of 0 means there is none.
struct Jbig2HuffmanNode {
  HuffmanNodeKind kind = HuffmanNodeKind::Unused;
  std::uint8_t range_length = 0;
  bool is_lower = false;
  bool is_oob = false;
  std::int32_t range_low = 0;
  std::uint32_t child[2] = {0, 0};
};

// A code tree, standard or custom. Shared by every segment that uses it
// within one decoding.
struct Jbig2HuffmanTable {
  std::vector<Jbig2HuffmanNode> nodes;
};
using SharedHuffmanTable = std::shared_ptr<const Jbig2HuffmanTable>;

// The fifteen standard tables of one decoding, each built on first use
// (slot k holds table B.(k + 1)).
struct Jbig2StandardTables {
  std::array<SharedHuffmanTable, 15> slots;
};

// Table B.n (n from 1 to 15).
SharedHuffmanTable standard_table(Jbig2StandardTables& cache, unsigned n);

// Adds the leaf of one code to a tree under construction, walking its
// `length` low bits from the most significant; fails with "conflicting
// Huffman codes" when the walk passes through an earlier leaf. A code that
// ends on an existing node replaces it.
Status huffman_insert_code(std::vector<Jbig2HuffmanNode>& nodes, std::uint32_t start,
                           std::uint32_t code, std::uint32_t length, const HuffmanLine& line);

// Assigns the prefix codes of T.88 B.3 and builds the tree.
Result<SharedHuffmanTable> build_huffman_table(std::span<const HuffmanLine> lines);

// The lines of a tables segment (T.88 B.2).
Result<std::vector<HuffmanLine>> read_table_segment(std::span<const std::uint8_t> data);

// One value through a table: the value, nothing for out-of-band, or an
// error ("unexpected end of input" inside a prefix, "invalid Huffman code"
// for a code the table lacks or data ending inside the range bits).
Result<std::optional<std::int32_t>> read_huffman_value(const Jbig2HuffmanTable& table,
                                                       Jbig2Reader& reader);

// The lines of the standard table B.n, for tests.
std::span<const HuffmanLine> standard_table_lines(unsigned n);

}  // namespace tovrin::jbig2
