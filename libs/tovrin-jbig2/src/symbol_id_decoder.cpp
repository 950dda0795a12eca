/*
 * Follows decoded bits through the contexts from index 1: bits 1, 0 lead to 3, then 6, and 6 - 4
 * gives ID 2.
 */
#include "symbol_id_decoder.hpp"

namespace tovrin::jbig2 {

std::uint32_t decode_symbol_id(ArithmeticDecoder& decoder, std::vector<std::uint8_t>& iaid,
                               std::uint32_t code_length) {
  std::uint32_t prev = 1;
  for (std::uint32_t i = 0; i < code_length; ++i) prev = (prev << 1) | decoder.decode(iaid[prev]);
  return prev - (std::uint32_t{1} << code_length);
}

}  // namespace tovrin::jbig2
