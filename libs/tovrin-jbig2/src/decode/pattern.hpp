#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bitmap.hpp"

// Pattern dictionaries (T.88 6.7 and 7.4.4).
namespace tovrin::jbig2 {

struct PatternDictionaryHeader {
  bool hdmmr = false;
  std::uint8_t hdtemplate = 0;
  std::uint8_t hdpw = 0;
  std::uint8_t hdph = 0;
  std::uint32_t graymax = 0;
  std::span<const std::uint8_t> data;  // the coded collective bitmap
};

struct PatternDictionary {
  std::vector<Jbig2Bitmap> patterns;  // GRAYMAX + 1 of HDPW × HDPH, in gray-value order
  // For every pattern, shift s (0 to 31) and row: the row word shifted
  // right by s and the bits shifted out, left by 32 - s. Empty when the
  // dictionary has no cache.
  std::vector<std::uint32_t> shifted;
  std::uint32_t hdpw = 0;
  std::uint32_t hdph = 0;

  bool has_cache() const { return !shifted.empty(); }
  // The two cached words of row r of pattern g at shift s.
  const std::uint32_t* cached(std::uint32_t g, std::uint32_t s, std::uint32_t r) const {
    return shifted.data() + ((std::size_t{g} * 32 + s) * hdph + r) * 2;
  }
  // What keeping the dictionary costs, in words (before the +32 of a kept result).
  std::uint64_t retained_words() const;
};

// Reads the data header: fewer than 7 bytes, or a zero HDPW or HDPH, is
// "unexpected end of input".
Result<PatternDictionaryHeader> parse_pattern_dictionary_header(std::span<const std::uint8_t> data);

// The work a dictionary costs.
std::uint64_t pattern_dictionary_cost(const PatternDictionaryHeader& header);

// Decodes the patterns (the caller has charged the work); builds the
// shifted cache when it fits in `retained_room` words.
Result<PatternDictionary> decode_pattern_dictionary(const PatternDictionaryHeader& header,
                                                    std::uint64_t retained_room,
                                                    std::vector<std::uint8_t>& contexts);

}  // namespace tovrin::jbig2
