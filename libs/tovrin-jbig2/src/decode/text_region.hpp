#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arithmetic_decoder.hpp"
#include "bitmap.hpp"
#include "decode/generic.hpp"
#include "huffman_table.hpp"
#include "integer_decoder.hpp"
#include "reader.hpp"
#include "region_info.hpp"

// Text regions (T.88 6.4 and 7.4.3): the segment header with its symbol ID
// table, the choice of Huffman tables, the integer decoders, and the
// decoding of the symbol instances with their refinement.
namespace tovrin::jbig2 {

enum class RefCorner : std::uint8_t { BottomLeft = 0, TopLeft = 1, BottomRight = 2, TopRight = 3 };

// The eight table selections of a Huffman-coded region, in the order of the
// Huffman flags.
enum TableSelection : std::uint8_t { Fs, Ds, Dt, Rdw, Rdh, Rdx, Rdy, Rsize };

struct TextRegionHeader {
  RegionSegmentInfo info;
  bool sbhuff = false;
  bool sbrefine = false;
  std::uint8_t logsbstrips = 0;
  RefCorner refcorner = RefCorner::BottomLeft;
  bool transposed = false;
  std::uint8_t sbcombop = 0;  // 0 OR, 1 AND, 2 XOR, 3 XNOR
  bool sbdefpixel = false;
  std::int8_t sbdsoffset = 0;
  std::uint8_t sbrtemplate = 0;
  // The Huffman selections, present only with SBHUFF.
  std::optional<std::array<std::uint8_t, 8>> selections;
  std::array<AdaptivePixel, 2> sbrat{};
  std::uint32_t sbnuminstances = 0;
  SharedHuffmanTable symbol_id_table;  // with SBHUFF
  std::span<const std::uint8_t> data;  // the coded data
};

// The tables of a Huffman-coded region, indexed by TableSelection, and its
// symbol ID table.
struct TextRegionTables {
  std::array<SharedHuffmanTable, 8> tables;
  SharedHuffmanTable symbol_ids;
};

// The integer decoders of an arithmetic-coded region.
struct TextRegionDecoders {
  IntegerContexts iadt{}, iafs{}, iads{}, iait{}, iari{}, iardw{}, iardh{}, iardx{}, iardy{};
  std::vector<std::uint8_t> iaid;
  std::uint32_t sbsymcodelen = 0;
};

TextRegionDecoders new_text_region_decoders(std::uint32_t sbsymcodelen);

// The coding of one region: a Huffman reader with its tables, or the MQ
// decoder with the integer decoders and the refinement contexts. The
// region reads on from what it is given; the caller continues after.
struct TextRegionCoders {
  bool huffman = false;
  Jbig2Reader* reader = nullptr;
  const TextRegionTables* tables = nullptr;
  ArithmeticDecoder* decoder = nullptr;
  TextRegionDecoders* decoders = nullptr;
  std::span<std::uint8_t> refinement_contexts;
};

// Reads the data header of a text region that may use `sbnumsyms` symbols.
Result<TextRegionHeader> parse_text_region_header(std::span<const std::uint8_t> data,
                                                  std::uint32_t sbnumsyms);

// Chooses the tables of a Huffman-coded region: standard ones by their
// selection, user ones in referral order.
Result<TextRegionTables> select_text_region_tables(const TextRegionHeader& header,
                                                   std::span<const SharedHuffmanTable> user_tables,
                                                   Jbig2StandardTables& standard);

// The text region decoding procedure into `region` (already filled with
// SBDEFPIXEL), charging the work allowance per instance.
Status decode_text_region(TextRegionCoders& coders, std::span<const Jbig2Bitmap* const> symbols,
                          const TextRegionHeader& header, Jbig2Bitmap& region,
                          std::uint64_t& allowance);

// Prepares the coding of a text region segment over its own data and runs
// decode_text_region into `region`.
Status set_up_text_region_decoding(const TextRegionHeader& header,
                                   std::span<const Jbig2Bitmap* const> symbols,
                                   std::span<const SharedHuffmanTable> user_tables,
                                   Jbig2StandardTables& standard, Jbig2Bitmap& region,
                                   std::vector<std::uint8_t>& refinement_contexts,
                                   std::uint64_t& allowance);

// A text region segment into a new bitmap at the region's place.
Result<Jbig2Bitmap> decode_text_region_segment(const TextRegionHeader& header,
                                               std::span<const Jbig2Bitmap* const> symbols,
                                               std::span<const SharedHuffmanTable> user_tables,
                                               Jbig2StandardTables& standard,
                                               std::vector<std::uint8_t>& refinement_contexts,
                                               std::uint64_t& allowance);

}  // namespace tovrin::jbig2
