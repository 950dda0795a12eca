/*
 * Decodes a sign, a prefix that selects a field width and offset, and then the field itself,
 * choosing the context of each bit from the bits already read in this call.
 */
#include "integer_decoder.hpp"

namespace tovrin::jbig2 {

std::optional<std::int32_t> decode_integer(ArithmeticDecoder& decoder, IntegerContexts& contexts) {
  std::uint32_t prev = 1;
  auto bit = [&]() {
    const std::uint32_t d = decoder.decode(contexts[prev]);
    // From the ninth bit on, bit 8 stays set and the last eight bits remain, so the index never
    // exceeds 511.
    prev = prev < 256 ? (prev << 1) | d : (((prev << 1) | d) & 511u) | 256u;
    return d;
  };
  const std::uint32_t sign = bit();
  unsigned n = 0;
  std::uint32_t offset = 0;
  if (bit() == 0) {
    n = 2;
  } else if (bit() == 0) {
    n = 4;
    offset = 4;
  } else if (bit() == 0) {
    n = 6;
    offset = 20;
  } else if (bit() == 0) {
    n = 8;
    offset = 84;
  } else if (bit() == 0) {
    n = 12;
    offset = 340;
  } else {
    n = 32;
    offset = 4436;
  }
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
  v += offset;  // wraps for the 32-bit field
  // Negative zero is the out-of-band signal.
  if (sign != 0 && v == 0) return std::nullopt;
  return static_cast<std::int32_t>(sign != 0 ? 0u - v : v);
}

}  // namespace tovrin::jbig2
