#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tovrin::syntax {

enum class Sha512Variant : std::uint8_t { Sha384, Sha512 };

// The SHA-512 compression from the variant's initial value (FIPS 180-4):
// SHA-384 keeps the first 48 bytes of the digest, SHA-512 all 64.
std::vector<std::uint8_t> sha512_family_digest(ByteView data, Sha512Variant variant);

}  // namespace tovrin::syntax
