/*
 * Gives each default-built hasher its own random key, which its copies share.
 */
#include "cos_helpers.hpp"

#include "base/random.hpp"

#include <array>

namespace varnosta::redact::detail {

BytesHash::BytesHash() {
  std::array<std::uint8_t, 16> bytes{};
  base::os_random_bytes(bytes);
  for (int i = 0; i < 8; ++i) {
    // Little-endian: byte 1 of each half fills bits 8 to 15.
    key.k0 |= std::uint64_t{bytes[i]} << (8 * i);
    key.k1 |= std::uint64_t{bytes[8 + i]} << (8 * i);
  }
}

}  // namespace varnosta::redact::detail
