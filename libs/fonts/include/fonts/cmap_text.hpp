#pragma once

#include "fonts/pdf_font.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of PDF CMaps: its tokens and the fixed-size groups of its
// blocks, for editing the text in place, and the code space and CID ranges
// of a composite font's encoding CMap.
namespace varnosta::fonts {

struct CmapToken {
  enum Kind : std::uint8_t { HexString, BadHexString, ArrayStart, ArrayEnd, Word, End };
  Kind kind = End;
  // HexString: the bytes of the digits.
  std::string bytes;
  // Word: the token as written (a view into the text).
  std::string_view word;
};

// The next token at `pos`, which moves past it.
CmapToken next_cmap_token(std::string_view text, std::size_t& pos);

// The next group of `size` tokens of a block, or none at the end keyword
// or the end of the text (an unfinished group is dropped).
std::optional<std::vector<CmapToken>> read_cmap_group(std::string_view text, std::size_t& pos,
                                                      std::size_t size,
                                                      std::string_view end_keyword);

// A Word holding an unsigned decimal number (an optional "+" first) of at
// most 4294967295.
std::optional<std::uint32_t> cmap_cid_number(const CmapToken& token);

// A hexadecimal string's bytes as a big-endian number (the last 4 bytes).
std::uint32_t hex_code_value(std::string_view bytes);

// A code of `length` bytes, most significant first.
std::string cmap_code_bytes(std::uint32_t value, std::uint32_t length);

struct CidCmap {
  std::vector<CodeSpaceRange> code_space;
  std::vector<CidRange> cid_ranges;
  std::string parent;  // the CMap it uses (usecmap), when it names one
};

// The code-space ranges (sorted by byte count, stably), the CID ranges
// written with whole CIDs (in the order read) and the usecmap name of an
// encoding CMap's text, as the CMap text reader reads it.
CidCmap read_cid_cmap(std::string_view text);

}  // namespace varnosta::fonts
