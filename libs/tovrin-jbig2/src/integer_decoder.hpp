#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "arithmetic_decoder.hpp"

// The integer arithmetic decoding procedure of T.88 Annex A.2 (the IAx
// decoders).
namespace tovrin::jbig2 {

// The 512 contexts of one IAx decoder, all zero when new.
using IntegerContexts = std::array<std::uint8_t, 512>;

inline IntegerContexts new_integer_decoder() { return IntegerContexts{}; }

// One value, or nothing for out-of-band. Never fails; values wrap in 32 bits.
std::optional<std::int32_t> decode_integer(ArithmeticDecoder& decoder, IntegerContexts& contexts);

}  // namespace tovrin::jbig2
