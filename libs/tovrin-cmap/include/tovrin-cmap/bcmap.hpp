#pragma once

#include "tovrin-cmap/cmap.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The binary CMap record format and its two shared Huffman tables: the
// reader, and the writer the archive builder uses.
namespace tovrin::cmap {

struct HuffmanNode {
  bool leaf = false;
  std::uint32_t slot[2] = {0, 0};  // children for bits 0 and 1; a leaf's symbol in slot 0
};

struct HuffmanTable {
  std::vector<HuffmanNode> nodes{HuffmanNode{}};
};

struct ByteCursor {
  ByteView data;
  std::size_t position = 0;
  std::size_t left() const { return data.size() - position; }
};

class BitReader {
 public:
  explicit BitReader(ByteView bytes) : bytes_(bytes) {}
  std::optional<int> next();

 private:
  ByteView bytes_;
  std::size_t bit_ = 0;
};

std::optional<HuffmanTable> build_huffman_table(ByteCursor& cursor, std::size_t symbol_width);
std::optional<std::uint32_t> huffman_decode(const HuffmanTable& table, BitReader& bits);

// Table A codes values (32-bit symbols), table B range lengths (8-bit).
struct BcmapTables {
  HuffmanTable values;
  HuffmanTable lengths;
};

// The reader with the tables given.
std::optional<CMap> read_binary_cmap_with(ByteView data, const BcmapTables& tables,
                                          const CMapResolver& resolver, std::uint32_t depth);

// Canonical codes for a set of symbols: code lengths from their frequencies,
// symbols of one length in increasing order.
class HuffmanEncoder {
 public:
  // `frequencies` may not be empty.
  explicit HuffmanEncoder(const std::map<std::uint32_t, std::uint64_t>& frequencies);
  // The table in the archive's format (symbol width 4 or 1).
  Bytes serialise(std::size_t symbol_width) const;
  // Appends the code of a symbol; false when the symbol has none.
  bool put(std::uint32_t symbol, std::vector<bool>& bits) const;

 private:
  std::vector<std::vector<std::uint32_t>> by_length_;  // index l-1: symbols of length l
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint8_t>> codes_;
};

// Writes a CMap as a binary record. In counting mode (no encoders) it only
// gathers the symbols the record codes; the bytes it gives are then
// meaningless. Ranges longer than 257 codes are split; a parent is written
// by its name; a Horizontal writing mode is left out.
struct BcmapSymbols {
  std::map<std::uint32_t, std::uint64_t> values;
  std::map<std::uint32_t, std::uint64_t> lengths;
};
std::optional<Bytes> write_binary_cmap(const CMap& cmap, const HuffmanEncoder* values,
                                       const HuffmanEncoder* lengths, BcmapSymbols* counts);

// The archive: u32 header length, the two tables, then the records.
Bytes assemble_archive(const HuffmanEncoder& values, const HuffmanEncoder& lengths,
                       const std::vector<Bytes>& records);

// Whether two CMaps map every code alike: ranges compared after joining
// neighbours that continue each other and cutting what can never map,
// Unicode entries whatever their code length, a Horizontal writing mode as
// NotGiven, and parents by name.
bool same_mappings(const CMap& a, const CMap& b);

// An opened archive (the built-in one, or one being built).
struct CMapArchive {
  ByteView data;
  BcmapTables tables;
  std::vector<std::pair<std::size_t, std::size_t>> records;
};
std::optional<CMapArchive> open_archive(ByteView data);

}  // namespace tovrin::cmap
