#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bitmap.hpp"
#include "decode/generic.hpp"
#include "huffman_table.hpp"

// Symbol dictionaries (T.88 6.5 and 7.4.2).
namespace tovrin::jbig2 {

struct SymbolDictionaryHeader {
  bool sdhuff = false;
  bool sdrefagg = false;
  std::uint8_t dh_selection = 0;      // 0 B.4, 1 B.5, 3 user
  std::uint8_t dw_selection = 0;      // 0 B.2, 1 B.3, 3 user
  bool bmsize_user = false;           // else B.1
  bool agginst_user = false;          // else B.1
  bool context_used = false;
  bool context_retained = false;
  std::uint8_t sdtemplate = 0;
  std::uint8_t sdrtemplate = 0;
  std::array<AdaptivePixel, 4> sdat{};
  std::array<AdaptivePixel, 2> sdrat{};
  std::uint32_t sdnumexsyms = 0;
  std::uint32_t sdnumnewsyms = 0;
  std::span<const std::uint8_t> data;
};

// The coding contexts a dictionary keeps for a later one.
struct RetainedContexts {
  std::vector<std::uint8_t> generic;
  std::vector<std::uint8_t> refinement;
};

struct SymbolDictionary {
  std::vector<Jbig2Bitmap> exported;
  std::optional<RetainedContexts> contexts;

  // What keeping it costs, in words (before the +32 of a kept result).
  std::uint64_t retained_words() const;
};

Result<SymbolDictionaryHeader> parse_symbol_dictionary_header(std::span<const std::uint8_t> data);

// Decodes the dictionary: its new symbols height class by height class,
// then the export flags. `retained_room` bounds what its symbols may keep.
Result<SymbolDictionary> decode_symbol_dictionary(const SymbolDictionaryHeader& header,
                                                  std::span<const Jbig2Bitmap* const> input,
                                                  std::span<const SharedHuffmanTable> user_tables,
                                                  Jbig2StandardTables& standard,
                                                  const RetainedContexts* retained,
                                                  std::uint64_t retained_room,
                                                  std::uint64_t& allowance);

}  // namespace tovrin::jbig2
