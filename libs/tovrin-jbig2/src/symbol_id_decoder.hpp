#pragma once

#include <cstdint>
#include <vector>

#include "arithmetic_decoder.hpp"

// The symbol ID arithmetic decoding procedure of T.88 Annex A.3 (IAID).
namespace tovrin::jbig2 {

// One ID below 2^code_length from the 2^code_length contexts of `iaid`;
// with code_length 0 it reads nothing and gives 0.
std::uint32_t decode_symbol_id(ArithmeticDecoder& decoder, std::vector<std::uint8_t>& iaid,
                               std::uint32_t code_length);

// The bit length of n - 1 (0 for n of 0 or 1): ceil(log2(n)).
inline std::uint32_t symbol_code_length(std::uint64_t n) {
  std::uint32_t len = 0;
  while (n > 1 && (std::uint64_t{1} << len) < n) ++len;
  return len;
}

}  // namespace tovrin::jbig2
